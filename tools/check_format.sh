#!/usr/bin/env bash
# Fails when a C++ file is not laid out as .clang-format says; with --fix, lays
# it out instead. Paths after the option narrow either to those files.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
[[ $mode == --fix ]] && shift
paths=("$@")
[[ ${#paths[@]} -eq 0 ]] && paths=(src tests bench tools)
args=(--dry-run -Werror)
[[ $mode == --fix ]] && args=(-i)
# Batches of files over every core: starting clang-format is most of its time.
if ! git ls-files -z -- "${paths[@]}" | { grep -zE '\.(cpp|hpp)$' || true; } | xargs -0 -r -n 40 -P "$(nproc)" clang-format "${args[@]}"; then
    echo "Formate os arquivos acima com: tools/check_format.sh --fix" >&2
    exit 1
fi
