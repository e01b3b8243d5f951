#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the tests need, builds everything, runs the whole suite through ctest and
# gives each fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
cmake --preset default -DQP_BUILD_TESTS=ON -DQP_BUILD_BENCH=ON >/dev/null
cmake --build --preset default
# The whole-corpus test runs when the corpus could be fetched; it is skipped otherwise.
if corpus=$(./scripts/fetch-corpus.sh); then
  export QP_CORPUS_DIR="$corpus"
fi
ctest --preset default
./scripts/run-fuzzers.sh
