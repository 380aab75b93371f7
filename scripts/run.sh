#!/usr/bin/env bash
# Installs and builds when needed, then runs zovane with the given words.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --target zovane >&2
exec "${ZOVANE_BUILD_DIR:-$root/build}/zovane" "$@"
