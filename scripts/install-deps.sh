#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: installs only what is missing. Run as root (as CI is).
set -euo pipefail

packages=(
  g++ libtsan2 cmake ninja-build pkg-config make
  libace-dev libcurl4-openssl-dev libssl-dev libjsoncpp-dev uuid-dev
  libgtest-dev libgmock-dev
  python3 openssl ca-certificates util-linux procps tinyproxy curl time strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root to install packages." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The proxy package starts a system service; the tests run their own instances.
if command -v systemctl >/dev/null 2>&1; then systemctl disable --now tinyproxy >/dev/null 2>&1 || true; fi
pkill -x tinyproxy 2>/dev/null || true
