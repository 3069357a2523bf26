#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine: only the
# packages that are missing, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
  clang libclang-rt-14-dev valgrind
  iproute2 util-linux procps ethtool
  # The module as a Windows DLL (tools/build-windows-module.sh).
  clang-14 lld-14 llvm-14 libc++-14-dev libwine-dev
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The module builds against the headers of the host node (node-gyp, which
# needs python3): Debian's nodejs keeps them in libnode-dev.
packages+=(python3)
if ! command -v node >/dev/null 2>&1 ||
   [ ! -f "$(dirname "$(readlink -f "$(command -v node)")")/../include/node/node.h" ]; then
  packages+=(libnode-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
