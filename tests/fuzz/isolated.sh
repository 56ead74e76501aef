#!/bin/sh
# Runs the command in a network namespace of its own with only loopback up,
# so that nothing it starts can reach the network; where no namespace can be
# made (no unshare, no user namespaces, no ip), it runs as it is, with the
# fuzzer's own guards only. KESTROVA_FUZZ_NETNS tells the command which.
inside='ip link set lo up && KESTROVA_FUZZ_NETNS=1 exec "$@"'
for flags in -n -rn; do
    if command -v ip >/dev/null 2>&1 && unshare $flags sh -c 'ip link set lo up' 2>/dev/null; then
        exec unshare $flags sh -c "$inside" sh "$@"
    fi
done
echo "aviso: sem namespace de rede próprio; o fuzzer roda com as próprias proteções." >&2
exec "$@"
