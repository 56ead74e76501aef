#!/usr/bin/env bash
# Installs what a fresh Debian 12 lacks to build, run and test Kestrova.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # build
  cmake ninja-build ccache g++ make pkg-config git mold
  # habits checked by the tests: C++ layout
  clang-format
  # libraries
  nlohmann-json3-dev libfmt-dev libgtest-dev libgmock-dev
  libboost1.74-dev libssl-dev libcurl4-openssl-dev libsodium-dev
  libsecret-1-dev libicu-dev libgtk-3-dev libwebkit2gtk-4.1-dev libarchive-dev
  # PDF text, extracted in a child process with time and memory limits
  libpoppler-cpp-dev
  # the SQLite reader of the consulting sub-agents
  libsqlite3-dev
  # tests: a display, a session bus and a keyring for the window and vault suites
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  # tests: the updater's local HTTPS release server and its certificate
  python3 openssl
  # terminals
  zsh
  # the sandbox Codex runs agents' commands in
  bubblewrap
  # tests: the page in a real browser against the back end
  chromium
  # tests: pull requests through the real GitHub CLI against a loopback stand-in of its API
  gh
  # tests: git over ssh against a loopback remote that never answers
  openssh-client
  # tests: Docker cards against a private engine, a loopback registry and an image made from busybox
  docker.io docker-registry busybox-static
  # the Debian package: dependencies from the shared libraries, its desktop entry and
  # metainfo validated, lintian on the result
  dpkg-dev desktop-file-utils appstream lintian
  # releases: the update archive compressed and signed, and the published version read
  zstd minisign curl
  # benchmarks: the floors of the code search and the PDF text
  ripgrep poppler-utils
  # tests: database cards against real servers on loopback, through the engines' own clients
  postgresql mariadb-server mariadb-client redis-server redis-tools sqlite3
)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# apt-get once no other program holds the package locks; apt itself waits for
# one taken in between (its option does not cover `apt-get update`'s lock).
apt_get() {
  tools/apt_lock_wait.sh
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# One question to dpkg for all of them: every make target runs this first.
declare -A status
while read -r pkg state; do
  status[$pkg]=$state
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${DEBIAN_PACKAGES[@]}" 2>/dev/null || true)
missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  [[ ${status[$pkg]:-} == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "Instalando pacotes que faltam: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page is built with Node 20 or newer; machines without any Node get Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  apt_get install -y -qq nodejs npm >/dev/null
fi

# The web page's npm packages, and the agent tools and SDKs the adapters drive
# (pinned in scripts/package-lock.json; their install scripts place the tools'
# native binaries), each installed from its lock file when missing or stale.
# The two installs wait mostly on downloads: they run side by side.
installs=()
if [[ ! -f web/node_modules/.package-lock.json || web/package-lock.json -nt web/node_modules/.package-lock.json ]]; then
  echo "Instalando os pacotes npm da página (npm ci)"
  (cd web && npm ci --no-audit --no-fund --loglevel=error) &
  installs+=($!)
fi
if [[ ! -f scripts/node_modules/.package-lock.json || scripts/package-lock.json -nt scripts/node_modules/.package-lock.json ]]; then
  echo "Instalando os pacotes npm dos adaptadores (npm ci)"
  (cd scripts && npm ci --no-audit --no-fund --loglevel=error) &
  installs+=($!)
fi
for install in "${installs[@]}"; do wait "$install"; done
