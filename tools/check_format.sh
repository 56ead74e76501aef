#!/usr/bin/env bash
# Fails when a C++ line changed since the formatting baseline is not laid out
# as .clang-format says. Older lines are left as they were written.
# With --fix, lays the changed lines out instead. Paths after the option
# narrow either to those files.
set -euo pipefail
cd "$(dirname "$0")/.."
readonly baseline=91a9477f04bc819d7e0a3fd2ee100a5a5d7eddbb
if ! git cat-file -e "${baseline}^{commit}" 2>/dev/null; then
    echo "O commit de referência da formatação ($baseline) não está neste clone: rode git fetch --unshallow." >&2
    exit 1
fi
mode=${1:-}
[[ $mode == --fix ]] && shift
paths=("$@")
[[ ${#paths[@]} -eq 0 ]] && paths=('src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'tools/*.cpp')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One clang-format run per file is the slow part, so the files are dealt out
# to one clang-format-diff per core.
jobs=$(nproc)
git diff -U0 --no-color "$baseline" -- "${paths[@]}" |
    awk -v dir="$work" -v jobs="$jobs" '/^diff --git/ { part = (part + 1) % jobs } { print > (dir "/" part ".diff") }'
args=(-p1)
[[ $mode == --fix ]] && args+=(-i)
pids=()
for part in "$work"/*.diff; do
    [[ -e $part ]] || continue
    clang-format-diff "${args[@]}" <"$part" >"$part.out" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
[[ $mode == --fix ]] && exit 0
diff=$(cat "$work"/*.out 2>/dev/null || true)
[[ -z $diff ]] && exit 0
printf '%s\n' "$diff"
echo "Formate as linhas acima com: tools/check_format.sh --fix" >&2
exit 1
