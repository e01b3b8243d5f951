#!/usr/bin/env bash
# Installs what the tests need, builds everything, runs the whole suite through ctest and
# gives each fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
cmake --preset default -DQP_BUILD_TESTS=ON -DQP_BUILD_BENCH=ON >/dev/null
cmake --build --preset default
ctest --preset default
./scripts/run-fuzzers.sh 20
