#!/usr/bin/env bash
# Builds a signed update of an already built tree (`make release` runs it,
# first with --checks-only before it builds the tree, then again to make it):
#   OUT/download/latest.json and its .minisig     the manifest, read at <endpoint>/download/latest.json
#   OUT/download/VERSION/kestrova-VERSION-linux-x86_64.tar.zst and its .minisig
# Upload the contents of OUT/ to the endpoint as they are. The key is checked
# first, and OUT/ changes only once everything is made and signed.
#
# --checks-only makes the checks below (the key, the notes table, the
# version) and ends there, having made nothing: a release refused for any of
# them is refused before the long build of the program.
#
# A release must be newer than the one published at the endpoint (and not
# older than the one already in OUT/): installed programs take only a newer
# version, so an older manifest would hide the newer release from all of
# them. The page's release notes table must open with this version.
# KESTROVA_RELEASE_SKIP_VERSION_CHECK=1 skips the comparison with the
# published and earlier releases (the table is always checked).
#
# The signing key comes from the environment and is never written to disk:
#   KESTROVA_MINISIGN_KEY        the text of the minisign secret key file
#   KESTROVA_MINISIGN_PASSWORD   its password (empty for a key made without one)
#   KESTROVA_RELEASE_NOTES       optional: the notes the update offer shows
set -euo pipefail

usage() {
  echo "uso: $0 [--checks-only] --build DIR --out DIR --version VERSÃO --endpoint URL --pubkey BASE64 --max-archive-mib N --notes-table ARQUIVO" >&2
  exit 2
}
fail() {
  echo "release: $*" >&2
  exit 1
}

build= out= version= endpoint= pubkey= max_archive_mib= notes_table= checks_only=
while (($#)); do
  case "$1" in
    --checks-only)
      checks_only=1
      shift
      continue
      ;;
    --notes-table) notes_table=${2:-} ;;
    --build) build=${2:-} ;;
    --out) out=${2:-} ;;
    --version) version=${2:-} ;;
    --endpoint) endpoint=${2:-} ;;
    --pubkey) pubkey=${2:-} ;;
    --max-archive-mib) max_archive_mib=${2:-} ;;
    *) usage ;;
  esac
  shift 2 || usage
done
[[ -n $build && -n $out && -n $version && -n $endpoint && -n $pubkey && $max_archive_mib =~ ^[0-9]+$ && -n $notes_table ]] || usage
shopt -s extglob
endpoint=${endpoint%%+(/)}

# The updater takes HTTPS only; the default build setting leads nowhere.
[[ $endpoint == https://* ]] || fail "o endereço de atualização $endpoint não usa HTTPS."
[[ $endpoint =~ ^https://[^/]*\.invalid(:[0-9]+)?(/|$) ]] &&
  fail "esta build usa o endereço de atualização padrão ($endpoint); configure-a com -DKESTROVA_UPDATE_ENDPOINT=https://... e -DKESTROVA_UPDATE_PUBKEY=\$(base64 -w0 sua-chave.pub)."
[[ -n ${KESTROVA_MINISIGN_KEY:-} ]] ||
  fail "defina KESTROVA_MINISIGN_KEY com o texto da chave secreta do minisign (e KESTROVA_MINISIGN_PASSWORD com a senha dela)."
command -v minisign >/dev/null || fail "o minisign não está instalado (apt install minisign)."
command -v zstd >/dev/null || fail "o zstd não está instalado (apt install zstd)."
command -v curl >/dev/null || fail "o curl não está instalado (apt install curl)."

name="kestrova-$version-linux-x86_64.tar.zst"
# Everything is made here, beside OUT on its file system, and moved in at
# the end: a failed run leaves OUT as it was.
mkdir -p "$(dirname "$out")"
work=$(mktemp -d "$(dirname "$out")/.kestrova-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
staged="$work/download"
mkdir -p "$staged/$version"

# sign FILE [minisign options]: with the key and password of the environment.
sign() {
  local file=$1
  shift
  # The password as input that no process writes: minisign reads none for
  # a key without one, and may end before a writer in a pipe would write it.
  minisign -S -s <(printf '%s\n' "$KESTROVA_MINISIGN_KEY") -m "$file" -x "$file.minisig" "$@" \
    <<<"${KESTROVA_MINISIGN_PASSWORD:-}" >"$work/minisign.log" 2>&1 || {
    # Its password prompt ends no line: what it says follows on the same one.
    sed 's/^Password: *//' "$work/minisign.log" >&2
    fail "o minisign não assinou (a chave ou a senha estão erradas?)."
  }
}
# A release the program cannot verify must not go out.
base64 -d <<<"$pubkey" >"$work/build.pub" 2>/dev/null || fail "KESTROVA_UPDATE_PUBKEY não é base64."
verify() {
  minisign -V -q -p "$work/build.pub" -m "$1" -x "$1.minisig" >/dev/null 2>&1 ||
    fail "a chave secreta não corresponde à chave pública desta build (KESTROVA_UPDATE_PUBKEY)."
}

echo "Conferindo a chave"
printf 'kestrova %s\n' "$version" >"$work/probe"
sign "$work/probe"
verify "$work/probe"

# The page's Changelog marks its first entry as the installed version.
echo "Conferindo as notas da versão"
first_note=$(grep -m1 -oP "^\s*version: '\Kv[^']*" "$notes_table" || true)
[[ $first_note == "v$version" ]] ||
  fail "a tabela de notas da versão ($notes_table) começa com ${first_note:-nada}, e não com v$version: escreva nela, no topo, o que mudou nesta versão."

# Whether version $1 comes after $2 (both numbers joined by dots, as
# CMakeLists.txt's VERSION is).
newer() {
  [[ $1 != "$2" && $(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n1) == "$1" ]]
}
# The version of manifest $1, or fail with $2 naming it.
manifest_version() {
  local found
  found=$(node -e 'const m = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); process.stdout.write(String(m.version))' "$1" 2>/dev/null) || found=
  [[ $found =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "$2 não é um manifesto com uma versão como 1.2.3."
  printf '%s' "$found"
}
skip_version="apague-o, ou defina KESTROVA_RELEASE_SKIP_VERSION_CHECK=1 para fazer a release mesmo assim."
if [[ ${KESTROVA_RELEASE_SKIP_VERSION_CHECK:-} != 1 ]]; then
  echo "Conferindo a versão publicada"
  # The one already made here may be made again, until it is published.
  if [[ -f $out/download/latest.json ]]; then
    made=$(manifest_version "$out/download/latest.json" "$out/download/latest.json")
    [[ $made == "$version" ]] || newer "$version" "$made" ||
      fail "$out/download/latest.json já traz a versão $made, mais nova que $version: a release não volta atrás. Para refazer uma versão mais antiga, $skip_version"
  fi
  published="$endpoint/download/latest.json"
  status=$(curl -sS --proto =https --connect-timeout 30 --max-time 120 -o "$work/published.json" -w '%{http_code}' "$published" 2>"$work/curl.log") ||
    fail "não foi possível ler o manifesto publicado em $published para conferir que $version é mais nova. Confira a rede, ou defina KESTROVA_RELEASE_SKIP_VERSION_CHECK=1 para fazer a release sem conferir. Mensagem do curl: $(sed 's/^curl: //' "$work/curl.log" | tr '\n' ' ')"
  # 404: nothing published yet.
  if [[ $status == 200 ]]; then
    curl -sS --proto =https --connect-timeout 30 --max-time 120 -f -o "$work/published.json.minisig" "$published.minisig" 2>"$work/curl.log" &&
      minisign -V -q -p "$work/build.pub" -m "$work/published.json" -x "$work/published.json.minisig" >/dev/null 2>&1 ||
      fail "o manifesto publicado em $published não tem uma assinatura da chave desta build: não dá para saber qual versão está publicada. Confira o endereço e a chave, ou defina KESTROVA_RELEASE_SKIP_VERSION_CHECK=1 para fazer a release mesmo assim."
    published_version=$(manifest_version "$work/published.json" "o manifesto publicado em $published")
    newer "$version" "$published_version" ||
      fail "a versão $published_version já está publicada em $endpoint, e os programas instalados só aceitam uma versão mais nova que a deles: a $version não é. Aumente VERSION em CMakeLists.txt."
  elif [[ $status != 404 ]]; then
    fail "o endereço de atualização respondeu $status para $published: não dá para saber qual versão está publicada. Confira o endereço, ou defina KESTROVA_RELEASE_SKIP_VERSION_CHECK=1 para fazer a release sem conferir."
  fi
fi

if [[ -n $checks_only ]]; then
  echo "A release $version passou nas conferências."
  exit 0
fi

# The tree exactly as `make install` lays it out.
echo "Instalando a árvore do programa"
tree="$work/tree"
mkdir -m 755 "$tree"
cmake --install "$build" --prefix "$tree" --strip >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "a instalação em $tree falhou."
}

echo "Compactando $name"
archive="$staged/$version/$name"
tar -C "$tree" --sort=name --owner=0 --group=0 --numeric-owner -cf - . | zstd -q -T0 -10 -f -o "$archive"
# Installed programs take at most max_archive_mib; half of it keeps room for
# the releases to come, which older programs must still take.
size=$(stat -c %s "$archive")
((size <= max_archive_mib * 1024 * 1024 / 2)) ||
  fail "o pacote tem $((size / 1024 / 1024)) MiB, mais da metade dos $max_archive_mib MiB que o programa instalado aceita baixar."

echo "Assinando"
# The trusted comment binds the archive to its version: the updater installs
# it only under a manifest of the same version.
sign "$archive" -t "kestrova $version linux-x86_64"
verify "$archive"

echo "Escrevendo o manifesto"
VERSION=$version URL="$endpoint/download/$version/$name" SIGNATURE=$(base64 -w0 "$archive.minisig") \
  PUB_DATE=$(date -u +%Y-%m-%dT%H:%M:%SZ) node -e '
    const env = process.env;
    const manifest = {
      version: env.VERSION,
      notes: env.KESTROVA_RELEASE_NOTES || null,
      pub_date: env.PUB_DATE,
      platforms: { "linux-x86_64": { url: env.URL, signature: env.SIGNATURE } },
    };
    process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
  ' >"$staged/latest.json"
sign "$staged/latest.json"
verify "$staged/latest.json"

mkdir -p "$out/download"
rm -rf "$out/download/$version"
mv "$staged/$version" "$out/download/$version"
mv "$staged/latest.json.minisig" "$staged/latest.json" "$out/download/"
echo "Pronto: envie o conteúdo de $out para $endpoint"
