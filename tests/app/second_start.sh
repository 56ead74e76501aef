#!/usr/bin/env bash
# A second start hands its command line to the running program and ends at
# once, leaving the first one serving.
set -euo pipefail
program=$1
home=$(mktemp -d)
first=
cleanup() {
  [[ -n $first ]] && kill "$first" 2>/dev/null && wait "$first" || true
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -m 0700 "$home/run"

mkfifo "$home/first.out"
"$program" --serve --port 0 >"$home/first.out" &
first=$!
exec 3<"$home/first.out"
read -r -t 60 url <&3
[[ $url == http://127.0.0.1:* ]] || { echo "first start printed: $url"; exit 1; }

second=$("$program" --serve --port 0 2>&1) || { echo "second start failed: $second"; exit 1; }
[[ $second == *"já está em execução"* ]] || { echo "second start said: $second"; exit 1; }
kill -0 "$first" || { echo "the first start ended"; exit 1; }
