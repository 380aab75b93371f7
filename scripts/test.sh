#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test through ctest. Extra words go to ctest
# (for example: scripts/test.sh -R Json).
#
#   scripts/test.sh --sanitize [ctest words]
# builds into build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer (benchmarks off)
# and runs the same tests there; any report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--sanitize" ]; then
  shift
  "$root/scripts/install-deps.sh"
  build="${ZOVANE_ASAN_BUILD_DIR:-$root/build-asan}"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOVANE_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -Wno-maybe-uninitialized" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export ZOVANE_SANITIZED=1
  cd "$build"
  exec ctest --output-on-failure -j "$(nproc)" "$@"
fi

"$root/scripts/build.sh"
build="${ZOVANE_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
