#!/usr/bin/env bash
# Each folder of src/ includes only itself and the folders before it in this
# order; the shell sees only the layers below the features. Inside the
# orchestrator its rooms follow the same rule, and the agent commands at its
# top see every room.
set -euo pipefail
cd "$(dirname "$0")/../src"
readonly layers=(base platform records app storage accounts git project_cards data_cards terminals orchestrator
                 assistant wiring)
readonly rooms=(adapters coordinator sessions tasks flows rounds turns workers worktrees consultation)
status=0
check() {  # folder, allowed folders beside it...
    local folder=$1
    shift
    local allowed=" $* "
    local parent
    parent=$(dirname "$folder")
    local prefix=${parent#.}
    prefix=${prefix:+$prefix/}
    while IFS=: read -r file line include; do
        local target=${include#*\"$prefix}
        target=${target%%[/\"]*}
        if [[ $allowed != *" $target "* ]]; then
            echo "src/$file:$line: $folder não pode incluir $prefix$target" >&2
            status=1
        fi
    done < <(grep -rn --include='*.cpp' --include='*.hpp' "^#include \"$prefix" "$folder" || true)
}
for i in "${!layers[@]}"; do
    check "${layers[$i]}" "${layers[@]:0:$((i + 1))}"
done
check shell base platform records app shell
for i in "${!rooms[@]}"; do
    check "orchestrator/${rooms[$i]}" "${rooms[@]:0:$((i + 1))}"
done
for room in orchestrator/*/; do
    room=$(basename "$room")
    if [[ " ${rooms[*]} " != *" $room "* ]]; then
        echo "src/orchestrator/$room: sala fora da ordem de tools/check_layers.sh; acrescente-a na lista rooms" >&2
        status=1
    fi
done
# The README's list of the folders names them in the same order.
readme=$(sed -n '/^Each folder of `src\/` is a library/,/^- `src\/shell\/`/p' ../README.md |
         grep -o '`src/[a-z_]*/`' | sed 's|`src/||; s|/`$||' | awk '$0 != "shell" && !seen[$0]++' | paste -sd' ')
if [[ $readme != "${layers[*]}" ]]; then
    echo "README.md: a lista de pastas de src/ deve seguir a ordem de tools/check_layers.sh (${layers[*]}); está: $readme" >&2
    status=1
fi
exit $status
