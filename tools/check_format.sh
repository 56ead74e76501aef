#!/usr/bin/env bash
# Fails when a C++ line changed since the formatting baseline is not laid out
# as .clang-format says. Older lines are left as they were written.
# With --fix, lays the changed lines out instead.
set -euo pipefail
cd "$(dirname "$0")/.."
readonly baseline=91a9477f04bc819d7e0a3fd2ee100a5a5d7eddbb
if ! git cat-file -e "${baseline}^{commit}" 2>/dev/null; then
    echo "O commit de referência da formatação ($baseline) não está neste clone: rode git fetch --unshallow." >&2
    exit 1
fi
changed() {
    git diff -U0 --no-color "$baseline" -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' \
        'tools/*.cpp'
}
if [[ ${1:-} == --fix ]]; then
    changed | clang-format-diff -p1 -i
    exit 0
fi
diff=$(changed | clang-format-diff -p1)
[[ -z $diff ]] && exit 0
printf '%s\n' "$diff"
echo "Formate as linhas acima com: tools/check_format.sh --fix" >&2
exit 1
