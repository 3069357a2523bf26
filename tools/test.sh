#!/usr/bin/env bash
# Runs the project's test suites on a Debian machine, installing what is
# missing first.
#
#   bash tools/test.sh              every stage, in the order below
#   bash tools/test.sh STAGE...     only the named stages, in the order given
#   bash tools/test.sh --list       the stages, one a line
#
# Each stage builds what it needs itself (builds are incremental), so any
# one can run alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 4)

# name|what it runs
stages=(
  "linux|native suites, Linux (real layer, the layer's own suites, scripted platform)"
  "wine|native suites, Windows (mingw-w64, under Wine)"
  "adapters|first adapter address: the Linux layer and Wine on this machine"
  "js|module in the local host: the JS suites"
  "package|the package: npm pack in this tree, installed into a fresh project"
  "hosts|module in other hosts (16.20.2, newest 22 and 24)"
  "windows-module|module as a Windows DLL in Windows hosts under Wine (16.20.2, newest 22)"
  "asan|native suites, AddressSanitizer + UBSan (Linux)"
  "fuzz|fuzzing (libFuzzer, clang): each target for a bounded time from its seed corpus"
  "module-sanitizers|the module in node under ASan/UBSan/LSan (JS suites, call loop) and valgrind (call loop)"
)

build_linux() {
  cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/linux -j"$jobs" "$@"
}

stage_linux() {
  build_linux
  (cd build/linux && ctest --output-on-failure)
}

build_windows() {
  cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/windows -j"$jobs" "$@"
}

stage_wine() {
  build_windows
  (cd build/windows && ctest --output-on-failure)
}

stage_adapters() {
  build_linux --target print_first_adapter
  build_windows --target print_first_adapter
  local linux_first wine_first
  linux_first=$(build/linux/print_first_adapter)
  wine_first=$(build/windows/wine-run build/windows/print_first_adapter.exe | tr -d '\r')
  printf 'Linux: %s\nWine:  %s\n' "$linux_first" "$wine_first"
  if [ "$linux_first" != "$wine_first" ]; then
    echo "the first adapter address differs between the Linux layer and Wine" >&2
    return 1
  fi
}

stage_js() {
  echo "host: $(command -v node) $(node -v)"
  node tools/build-module.js
  node --test test/js/*.test.js
}

stage_package() {
  node --test test/package/*.test.js
}

stage_hosts() {
  bash tools/hosts.sh
}

stage_windows-module() {
  bash tools/windows-host-tests.sh
}

stage_asan() {
  cmake -S . -B build/asan -DKDE_SANITIZE=ON -DKDE_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/asan -j"$jobs"
  (cd build/asan && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --output-on-failure)
}

stage_fuzz() {
  KDE_JOBS=$jobs bash tools/fuzz.sh 25
}

stage_module-sanitizers() {
  KDE_JOBS=$jobs bash tools/check-module.sh 100000 2000
}

names=()
for entry in "${stages[@]}"; do names+=("${entry%%|*}"); done
if [ "${1:-}" = "--list" ]; then
  for entry in "${stages[@]}"; do printf '%-18s %s\n' "${entry%%|*}" "${entry#*|}"; done
  exit 0
fi
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${names[@]}")
for name in "${selected[@]}"; do
  if ! printf '%s\n' "${names[@]}" | grep -qx -- "$name"; then
    echo "test.sh: no stage '$name'; the stages: ${names[*]}" >&2
    exit 2
  fi
done

bash tools/install-deps.sh

# The last line says how many stages passed and whether one failed (set -e
# stops at the first failing command).
passed=0
current=""
finish() {
  status=$?
  if [ "$status" -eq 0 ]; then
    printf '\nstages: %d passed, 0 failed\n' "$passed"
  else
    printf '\nstage failed: %s\nstages: %d passed, 1 failed\n' "$current" "$passed"
  fi
}
trap finish EXIT

for name in "${selected[@]}"; do
  for entry in "${stages[@]}"; do
    [ "${entry%%|*}" = "$name" ] && current="$name: ${entry#*|}"
  done
  printf '\n==== %s\n' "$current"
  "stage_$name"
  passed=$((passed + 1))
done
