#!/usr/bin/env bash
# Each folder of src/ includes only itself and the folders before it in this
# order; the shell sees only the layers below the features.
set -euo pipefail
cd "$(dirname "$0")/../src"
readonly layers=(base platform records app storage accounts git project_cards data_cards terminals orchestrator
                 assistant wiring)
status=0
check() {  # folder, allowed folders...
    local folder=$1
    shift
    local allowed=" $* "
    while IFS=: read -r file line include; do
        local target=${include#*\"}
        target=${target%%/*}
        if [[ $allowed != *" $target "* ]]; then
            echo "src/$file:$line: $folder não pode incluir $target" >&2
            status=1
        fi
    done < <(grep -rn --include='*.cpp' --include='*.hpp' '^#include "' "$folder" || true)
}
for i in "${!layers[@]}"; do
    check "${layers[$i]}" "${layers[@]:0:$((i + 1))}"
done
check shell base platform records app shell
exit $status
