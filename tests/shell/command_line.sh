#!/usr/bin/env bash
# The program's command line as a user meets it: what each start prints, on
# which stream, and its exit status. A start that only answers (help, version,
# a refused line) starts nothing: no data folder is made.
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -m 0700 "$home/run"
version=$2
failed=0

# arguments (split on spaces) | exit status | stream | a line the stream holds
rows=(
  "--help|0|out|Uso: kestrova [--serve [--port N]]"
  "-h|0|out|  \$XDG_DATA_HOME/com.kestrova.workspace"
  "--serve --help|0|out|Mais em: man kestrova"
  "--version|0|out|kestrova $version"
  "--ajuda|2|err|Argumento desconhecido: --ajuda"
  "-v|2|err|Veja kestrova --help ou man kestrova."
  "--port 80|2|err|--port só vale com --serve."
  "--serve --port x|2|err|Porta inválida: x"
)
for row in "${rows[@]}"; do
  IFS='|' read -r args want_status stream want_line <<<"$row"
  status=0
  # shellcheck disable=SC2086 # the arguments are split on purpose
  "$program" $args >"$home/out" 2>"$home/err" || status=$?
  other=err
  [[ $stream == err ]] && other=out
  if [[ $status != "$want_status" ]] || ! grep -qxF -- "$want_line" "$home/$stream" || [[ -s $home/$other ]]; then
    echo "kestrova $args: status $status (want $want_status), $stream should hold \"$want_line\" and $other nothing"
    echo "--- out:" && cat "$home/out"
    echo "--- err:" && cat "$home/err"
    failed=1
  fi
done
if [[ -e $home/data ]]; then
  echo "a start that only answered made $(find "$home/data")"
  failed=1
fi
exit $failed
