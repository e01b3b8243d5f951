#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzz stage of the test command: builds the libFuzzer targets with clang, replays every
# seed and every saved regression input, then fuzzes each target from its seeds with a fixed
# random seed and a fixed number of runs, so the same tree always gives the same verdict.
# Longer random runs, for finding new faults: scripts/explore-fuzzers.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-30000}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for target in build-fuzz/fuzz/fuzz_*; do
  [[ -f "$target" && -x "$target" ]] || continue
  name=$(basename "$target")
  inputs=()
  for dir in fuzz/seeds/"$name" fuzz/regressions/"$name"; do
    [[ -d "$dir" ]] && inputs+=("$dir")
  done
  # A fresh corpus each time: a corpus kept between runs would make the verdict depend on
  # what earlier runs found.
  corpus="$work/$name"
  mkdir -p "$corpus"
  echo "== $name ($runs runs, seed 1)"
  if ! "$target" -seed=1 -runs="$runs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=0 -artifact_prefix="$work/$name-" "$corpus" "${inputs[@]}" \
       >"$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log"
    for artifact in "$work/$name"-*; do
      [[ -f "$artifact" ]] || continue
      echo "-- input: $(basename "$artifact") (base64)"
      base64 -w 76 "$artifact"
    done
    failed+=("$name")
  else
    tail -n 1 "$work/$name.log"
  fi
done
if ((${#failed[@]})); then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  echo "add each input to fuzz/regressions/<target>/ once its fault is fixed" >&2
  exit 1
fi
