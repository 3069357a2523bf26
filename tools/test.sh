#!/usr/bin/env bash
# Runs every test suite of the project on a Debian machine, installing what
# is missing first: the native suites on Linux and, cross-built, under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 4)

bash tools/install-deps.sh

# Each stage is a group of suites; the last line says how many finished and
# whether one failed (set -e stops at the first failing command).
passed=0
current=""
stage() {
  [ -n "$current" ] && passed=$((passed + 1))
  current=$*
  printf '\n==== %s\n' "$*"
}
finish() {
  status=$?
  if [ "$status" -eq 0 ]; then
    [ -n "$current" ] && passed=$((passed + 1))
    printf '\nstages: %d passed, 0 failed\n' "$passed"
  else
    printf '\nstage failed: %s\nstages: %d passed, 1 failed\n' "$current" "$passed"
  fi
}
trap finish EXIT

stage "native suites, Linux"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/linux -j"$jobs"
(cd build/linux && ctest --output-on-failure)

stage "native suites, Windows (mingw-w64, under Wine)"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/windows -j"$jobs"
(cd build/windows && ctest --output-on-failure)

stage "first adapter address: the Linux layer and Wine on this machine"
linux_first=$(build/linux/print_first_adapter)
wine_first=$(build/windows/wine-run build/windows/print_first_adapter.exe | tr -d '\r')
printf 'Linux: %s\nWine:  %s\n' "$linux_first" "$wine_first"
if [ "$linux_first" != "$wine_first" ]; then
  echo "the first adapter address differs between the Linux layer and Wine" >&2
  exit 1
fi

stage "Windows host-import binding, compile check (mingw-w64)"
# Against mingw-w64's SDK headers; the module itself, this source included,
# is built as a Windows DLL in the Windows-host stage.
x86_64-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Werror -DUNICODE -D_UNICODE \
  -c extend/kest_drive_extension_win_host.cc -o build/windows/kest_drive_extension_win_host.o

stage "module in the local host ($(command -v node), $(node -v))"
node tools/build-module.js
node --test test/js/*.test.js

stage "module in other hosts (16.20.2, newest 22 and 24)"
bash tools/hosts.sh

stage "module as a Windows DLL in Windows hosts under Wine (16.20.2, newest 22)"
bash tools/windows-host-tests.sh

stage "native suites, AddressSanitizer + UBSan (Linux)"
cmake -S . -B build/asan -DKDE_SANITIZE=ON -DKDE_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/asan -j"$jobs"
(cd build/asan && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure)

stage "fuzzing (libFuzzer, clang): each target for a bounded time from its seed corpus"
KDE_JOBS=$jobs bash tools/fuzz.sh 25

stage "the module in node under ASan/UBSan/LSan (JS suites, call loop) and valgrind (call loop)"
KDE_JOBS=$jobs bash tools/check-module.sh 100000 2000
