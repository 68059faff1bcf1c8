#!/usr/bin/env bash
# Builds both presets and runs every test suite: natively, and under Wine for the
# Windows build. Installs whatever is missing first.
set -euo pipefail
cd "$(dirname "$0")"

scripts/build.sh

echo "== Native tests"
ctest --test-dir build/native --output-on-failure

echo "== Windows tests under Wine"
scripts/with-display.sh ctest --test-dir build/windows --output-on-failure

echo "== Release package"
scripts/package.sh 2>&1 | tee build/package.log
python3 tests/release_test.py --package-log build/package.log

echo "== The Windows programs built again in another folder: the same bytes as the release"
scripts/reproduce.sh

echo "== Fuzzing, a short bounded pass (scripts/fuzz.sh SECONDS for longer)"
scripts/fuzz.sh 10

echo "== Benchmarks, a quick pass to show they run (scripts/bench.sh for figures)"
scripts/bench.sh quick
scripts/bench-wine.sh quick

echo "== All tests passed"
