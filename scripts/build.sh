#!/usr/bin/env bash
# Installs what is missing, then builds both presets: native (Linux) and windows.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== Checking tools"
scripts/ensure-tools.sh
echo "== Building native (build/native)"
cmake --preset native >/dev/null
cmake --build --preset native -j2
echo "== Building Windows (build/windows)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j2
