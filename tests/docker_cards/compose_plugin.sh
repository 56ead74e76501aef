#!/bin/sh
# A stand-in for the compose CLI plugin: records its arguments and answers
# in compose v2's forms, as the file $HOME/compose-mode asks.
services() {
  echo '[{"Name":"shop-web-1","Service":"web","State":"running","Status":"Up 3 seconds","Ports":"127.0.0.1:8080->80/tcp"},{"Name":"shop-db-1","Service":"db","State":"exited","Status":"Exited (0)","Ports":""}]'
}
if [ "$1" = docker-cli-plugin-metadata ]; then
  echo '{"SchemaVersion":"0.1.0","Vendor":"Kestrova tests","Version":"v2.24.0","ShortDescription":"stand-in"}'
  exit 0
fi
# Help lists the global --progress as compose 2.24 does, unless
# $HOME/compose-old asks for a plugin from before that flag.
case " $* " in
  *" --help "*)
    echo 'Usage:  docker compose [OPTIONS] COMMAND'
    [ -e "$HOME/compose-old" ] || echo '      --progress string   Set type of progress output (auto, tty, plain, json, quiet)'
    exit 0 ;;
  *" --progress "*)
    if [ -e "$HOME/compose-old" ]; then echo 'unknown flag: --progress' >&2; exit 1; fi ;;
esac
printf '%s\n' "$@" > "$HOME/compose-argv"
case "$(cat "$HOME/compose-mode" 2>/dev/null)" in
  array)
    services ;;
  live)
    # Followed logs go on until stopped; anything else lists the services.
    case " $* " in
      *" logs "*)
        echo 'web-1  | servidor pronto'
        echo 'web-1  | GET /saude 200'
        sleep 300 &
        wait ;;
      *) services ;;
    esac ;;
  lines)
    echo '{"Name":"shop-web-1","Service":"web","State":"running","Status":"Up 3 seconds","Ports":""}'
    echo 'WARN[0000] the attribute `version` is obsolete' >&2
    echo '{"Name":"shop-db-1","State":"exited","Status":"","Ports":"5432/tcp"}' ;;
  config)
    echo 'WARN[0000] the attribute `version` is obsolete'
    printf '{"name":"shop","services":{"web":{"build":{"context":"."},"image":"%s/team/web:2"},"db":{"image":"postgres:16"},"api":{"build":{"context":"."}}}}\n' "$(cat "$HOME/registry")" ;;
  big)
    head -c 25000 /dev/zero | tr '\0' 'x' ;;
  huge)
    head -c 3000000 /dev/zero | tr '\0' 'y'
    printf 'fim' ;;
  sleep)
    sleep 300 &
    echo $! > "$HOME/sleep-pid"
    wait ;;
  *)
    echo "erro de teste" >&2
    exit 1 ;;
esac
