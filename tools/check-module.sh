#!/usr/bin/env bash
# The module in the real host under AddressSanitizer, UBSan and
# LeakSanitizer, and under valgrind:
#  1. builds the module with node-gyp (tools/build-module.js) and the
#     sanitizer flags, in a copy of the module's sources under
#     build/asan-module/, so the ordinary build/Release is left alone;
#  2. runs the JS suites against it in node with the sanitizer runtime
#     preloaded (every child node the suites start inherits it): any memory
#     error, undefined behaviour or leak fails the suite that caused it;
#  3. runs the call loop (test/js/support/call_loop.js: every method many
#     times, objects made and collected) with leak checking and no
#     suppressions;
#  4. builds the module without sanitizers (build/leak-module/) and runs a
#     shorter call loop under valgrind memcheck with --leak-check=full.
#
#   tools/check-module.sh [calls under LeakSanitizer] [calls under valgrind]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
lsan_calls=${1:-100000}
valgrind_calls=${2:-2000}
jobs=${KDE_JOBS:-4}

# A copy of what binding.gyp builds from, with timestamps kept so that an
# unchanged source is not rebuilt.
copy_tree() {
  mkdir -p "$1/tools"
  cp -a --update binding.gyp package.json extend "$1/"
  cp -a --update tools/build-module.js "$1/tools/"
}

build_module() {  # dir, flags
  copy_tree "$1"
  if ! (cd "$1" && CFLAGS="$2" CXXFLAGS="$2" LDFLAGS="$3" JOBS=$jobs node tools/build-module.js >build.log 2>&1); then
    tail -30 "$1/build.log" >&2
    exit 1
  fi
}

san_flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g"
build_module build/asan-module "$san_flags" "-fsanitize=address,undefined"
asan_module=$root/build/asan-module/build/Release/kest_drive_extension.node

libasan=$(gcc -print-file-name=libasan.so)
[ -f "$libasan" ] || { echo "check-module: gcc's libasan.so not found" >&2; exit 1; }
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "-- JS suites, module under ASan/UBSan/LSan"
# The runtime is preloaded into every process the suites start, node and
# the tools they run (cc, nm, unshare, ...) alike, and those tools leak
# freely. So a leak does not change a process's exit status here; each
# process writes its report to a file of its own, and the reports of node
# processes (their stacks run through node or the module) fail the stage
# (test/js/support/sanitizer_reports.js sorts them).
# A memory error or undefined behaviour aborts the process at once, which
# fails the test that started it.
reports=$root/build/asan-module/reports
rm -rf "$reports" && mkdir -p "$reports"
node_binary=$(readlink -f "$(command -v node)")
start=$(date +%s)
status=0
# Every process runs several times slower here: the tests' time limits
# stretch accordingly.
KDE_MODULE=$asan_module KDE_TIME_SCALE=4 LD_PRELOAD=$libasan \
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:exitcode=0:log_path=$reports/report \
  LSAN_OPTIONS=suppressions=$root/test/js/support/lsan-exit.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan \
  node --test test/js/ || status=$?
found=0
shopt -s nullglob
files=("$reports"/*)
if [ ${#files[@]} -gt 0 ]; then
  node test/js/support/sanitizer_reports.js "$node_binary" "${files[@]}" || found=1
fi
[ "$status" -eq 0 ] && [ "$found" -eq 0 ] || { echo "check-module: JS suites under sanitizers failed" >&2; exit 1; }
echo "JS suites under sanitizers: $(( $(date +%s) - start )) s"

echo "-- call loop, $lsan_calls calls of each method, LeakSanitizer without suppressions"
start=$(date +%s)
LD_PRELOAD=$libasan ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
  node --expose-gc test/js/support/call_loop.js "$lsan_calls" "$asan_module" >/dev/null
echo "call loop under LeakSanitizer: $(( $(date +%s) - start )) s"

echo "-- call loop, $valgrind_calls calls of each method, valgrind memcheck"
build_module build/leak-module "-g -O1" ""
start=$(date +%s)
log=build/leak-module/valgrind.log
if ! valgrind --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --error-exitcode=9 --num-callers=40 --suppressions=test/js/support/valgrind-node.supp --log-file="$log" \
    node --expose-gc test/js/support/call_loop.js "$valgrind_calls" \
    "$root/build/leak-module/build/Release/kest_drive_extension.node" >/dev/null; then
  grep -v '^==[0-9]*== *$' "$log" | tail -60 >&2
  echo "check-module: valgrind found errors or leaks (log $log)" >&2
  exit 1
fi
grep -E 'definitely lost|indirectly lost|ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== *//'
echo "call loop under valgrind: $(( $(date +%s) - start )) s"
