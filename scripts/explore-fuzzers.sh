#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Random fuzzing for development: each target runs for the given number of seconds from a
# corpus kept in build-fuzz/corpus, with a new random seed each time. Inputs that fail are
# kept in build-fuzz/findings/<target>/; fix the fault, then copy the input into
# fuzz/regressions/<target>/ so the test command replays it for good.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
only="${2:-}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
status=0
for target in build-fuzz/fuzz/fuzz_*; do
  [[ -f "$target" && -x "$target" ]] || continue
  name=$(basename "$target")
  [[ -z "$only" || "$name" == "$only" ]] || continue
  corpus="build-fuzz/corpus/$name"
  findings="build-fuzz/findings/$name"
  mkdir -p "$corpus" "$findings"
  inputs=()
  for dir in fuzz/seeds/"$name" fuzz/regressions/"$name"; do
    [[ -d "$dir" ]] && inputs+=("$dir")
  done
  echo "== $name (${seconds}s)"
  if ! "$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=0 -artifact_prefix="$findings/" "$corpus" "${inputs[@]}" 2>&1 |
       tail -n 3; then
    status=1
  fi
done
exit $status
