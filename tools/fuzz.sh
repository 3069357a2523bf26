#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, own build directory) and runs each for
# a bounded time, starting from its committed seed corpus in fuzz/corpus/.
#
#   tools/fuzz.sh [seconds per target] [name...]
#
# Names are those of fuzz/<name>_fuzz.cc (md5, disk_serial, ...); without
# names every target is run. fuzz/<name>.dict, when
# present, is the target's dictionary, and fuzz/<name>.options holds extra
# libFuzzer flags for it. New inputs go to a scratch
# corpus under build/fuzz/work/ (the committed seeds are only read), and a
# failing input is kept as build/fuzz/artifacts/<name>-crash-*: rerun it with
#   build/fuzz/fuzz/<name>_fuzz build/fuzz/artifacts/<name>-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
jobs=${KDE_JOBS:-4}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DKDE_FUZZ=ON -DKDE_BUILD_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$jobs" --target fuzzers >/dev/null

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cc; do
    names+=("$(basename "$src" _fuzz.cc)")
  done
fi

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p build/fuzz/work build/fuzz/artifacts
failed=0
for n in "${names[@]}"; do
  exe=build/fuzz/fuzz/${n}_fuzz
  seeds=fuzz/corpus/$n
  work=build/fuzz/work/$n
  log=build/fuzz/work/$n.log
  mkdir -p "$work"
  [ -d "$seeds" ] || { echo "fuzz: no seed corpus $seeds" >&2; failed=1; continue; }
  extra=()
  [ -f "fuzz/$n.dict" ] && extra+=(-dict="fuzz/$n.dict")
  [ -f "fuzz/$n.options" ] && read -r -a more <"fuzz/$n.options" && extra+=("${more[@]}")
  start=$(date +%s)
  if "$exe" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 "${extra[@]}" \
      -artifact_prefix="build/fuzz/artifacts/$n-" "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz: $n passed: ${runs:-?} inputs in $(( $(date +%s) - start )) s, $cov"
  else
    echo "fuzz: $n FAILED after $(( $(date +%s) - start )) s; log $log" >&2
    grep -E 'ERROR|SUMMARY|md5_fuzz:|_fuzz:|#[0-9]+ 0x' "$log" | head -15 >&2 || tail -40 "$log" >&2
    failed=1
  fi
done
exit $failed
