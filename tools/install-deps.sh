#!/usr/bin/env bash
# Installs what is missing on a Debian machine, and only that, so a second
# run costs nothing:
#
#   tools/install-deps.sh --module   building and running the module
#   tools/install-deps.sh            that, and what the test suites add
set -euo pipefail

# The module builds with node-gyp (which needs python3, a C++ compiler and
# make) against the headers of the host node: Debian's nodejs keeps them in
# libnode-dev.
module_packages=(g++ make python3)
command -v node >/dev/null 2>&1 || module_packages+=(nodejs)
command -v npm >/dev/null 2>&1 || module_packages+=(npm)
if ! command -v node >/dev/null 2>&1 ||
   [ ! -f "$(dirname "$(readlink -f "$(command -v node)")")/../include/node/node.h" ]; then
  module_packages+=(libnode-dev)
fi

# What the test suites add: the native suites, the cross build under Wine,
# the sanitizers, fuzzers and valgrind, the namespace tests' tools.
packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
  clang libclang-rt-14-dev valgrind
  iproute2 util-linux procps ethtool
  # The module as a Windows DLL (tools/build-windows-module.sh).
  clang-14 lld-14 llvm-14 libc++-14-dev libwine-dev
)

case "${1:-}" in
  --module) packages=("${module_packages[@]}") ;;
  "") packages=("${module_packages[@]}" "${packages[@]}") ;;
  *) echo "usage: $0 [--module]" >&2; exit 2 ;;
esac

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
