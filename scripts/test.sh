#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test through ctest. Extra words go to ctest
# (for example: scripts/test.sh -R Json).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
build="${ZOVANE_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
