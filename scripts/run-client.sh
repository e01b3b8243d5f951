#!/usr/bin/env bash
# Installs the dependencies, builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default -DQP_BUILD_TESTS=OFF -DQP_BUILD_BENCH=OFF >/dev/null
cmake --build --preset default --target quillpost
./scripts/install-desktop.sh
exec ./build/src/quillpost
