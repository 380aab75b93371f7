#!/usr/bin/env bash
# Installs and builds when needed, then runs zovane with the given words. The build says
# nothing when there is nothing to rebuild; otherwise its output goes to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$root/scripts/build.sh" --target zovane >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
grep -qvE '^(ninja: no work to do\.|\[0/[0-9]+\] Re-checking globbed directories\.\.\.)$' "$log" && cat "$log" >&2
rm -f "$log"
trap - EXIT
exec "${ZOVANE_BUILD_DIR:-$root/build}/zovane" "$@"
