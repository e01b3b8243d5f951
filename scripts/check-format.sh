#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a C++ source file differs from what the project's .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard src tests bench fuzz | grep -E '\.(h|cpp)$')
else
  mapfile -t files < <(find src tests bench fuzz -name '*.h' -o -name '*.cpp')
fi
existing=()
for f in "${files[@]}"; do [[ -f "$f" ]] && existing+=("$f"); done
clang-format --dry-run --Werror "${existing[@]}"
echo "${#existing[@]} files formatted"
