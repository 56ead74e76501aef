#!/usr/bin/env bash
# tools/apt_lock_wait.sh, on a lock file of the test's own: it returns at once
# while nobody holds the lock; while another program holds it, it says so and
# waits, and it goes on once the lock is given up.
set -euo pipefail
script=$1
bound=60  # the suites' one generous bound, in seconds
dir=$(mktemp -d)
waiter=
cleanup() {
  if [[ -n $waiter ]]; then kill "$waiter" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
lock=$dir/lock-frontend
: >"$lock"

said=$(timeout "$bound" "$script" "$dir/absent" "$lock") || { echo "a free lock was waited for"; exit 1; }
[[ -z $said ]] || { echo "a free lock was talked about: $said"; exit 1; }

exec 4<"$lock"
flock 4  # the other program's hold
mkfifo "$dir/out"
"$script" "$dir/absent" "$lock" >"$dir/out" 4<&- &
waiter=$!
exec 5<"$dir/out"
read -r -t "$bound" line <&5 || { echo "nothing said while the lock was held"; exit 1; }
expected="Outro programa está instalando pacotes (a trava $lock está em uso); aguardando ele terminar para seguir…"
[[ $line == "$expected" ]] || { echo "said: $line"; exit 1; }
kill -0 "$waiter" || { echo "it went on while the lock was held"; exit 1; }

exec 4<&-  # the other program ends
status=0
timeout "$bound" tail --pid="$waiter" -f /dev/null || { echo "still waiting after the lock was given up"; exit 1; }
wait "$waiter" || status=$?
waiter=
[[ $status -eq 0 ]] || { echo "ended with $status"; exit 1; }
if read -r more <&5; then echo "said more: $more"; exit 1; fi
echo ok
