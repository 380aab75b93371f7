#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, and the npm packages the tests run
# (into the build folder, never globally). Quiet and quick when all are present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  libspdlog-dev libicu-dev libasio-dev libutf8proc-dev libvterm-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Tools the tests run as commands (the example MCP server, the terminal session tests): taken
# from Debian only when the command is absent, so a Node.js installed otherwise is left alone.
for pair in node:nodejs npm:npm tmux:tmux; do
  command -v "${pair%%:*}" >/dev/null || missing+=("${pair##*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The example MCP server the MCP tests talk to, and the JSON-RPC library the LSP tests drive the
# server with, run with the machine's Node.js. All are installed by one npm call: a later
# "--no-save" install would prune the packages an earlier one put there.
npm_packages=(
  "@modelcontextprotocol/server-everything@2026.8.31"
  "vscode-jsonrpc@10.0.0"
)
npm_dir="${ZOVANE_NPM_DIR:-$root/build/npm}"
if command -v node >/dev/null && command -v npm >/dev/null; then
  stale=0
  for spec in "${npm_packages[@]}"; do
    name="${spec%@*}"
    version="${spec##*@}"
    manifest="$npm_dir/node_modules/$name/package.json"
    if [ ! -f "$manifest" ] || ! grep -q "\"version\": \"$version\"" "$manifest"; then
      stale=1
    fi
  done
  if [ "$stale" -eq 1 ]; then
    echo "installing with npm into $npm_dir: ${npm_packages[*]}" >&2
    mkdir -p "$npm_dir"
    npm install --prefix "$npm_dir" --no-save --no-audit --no-fund --loglevel=error "${npm_packages[@]}" >/dev/null
  fi
fi
