#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Prints "NAME EXECUTIONS_PER_SECOND" for every fuzz target, each run
# pinned to one core for 20 seconds from its seeds (those the build makes
# too) with a fixed seed, as the test command builds them (-O2 with
# AddressSanitizer and UndefinedBehaviorSanitizer, in build/). scripts/bench.sh reads this for
# docs/PERFORMANCE.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MARLOWBECK_TEST_BUILD:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
names=()
for target in "$root"/fuzz/*_fuzz.cpp; do
  names+=("$(basename "$target" _fuzz.cpp)")
done
ninja -C "$build" "${names[@]}" >/dev/null
pin=()
if command -v taskset >/dev/null && taskset -c 0 true 2>/dev/null; then
  pin=(taskset -c 0)
fi
for name in "${names[@]}"; do
  dictionary=()
  [ -f "$root/fuzz/$name.dict" ] && dictionary=(-dict="$root/fuzz/$name.dict")
  flags=()
  [ -f "$root/fuzz/$name.options" ] && mapfile -t flags <"$root/fuzz/$name.options"
  built=()
  [ -d "$build/fuzz/seeds/$name" ] && built=("$build/fuzz/seeds/$name")
  work=$(mktemp -d)
  rate=$("${pin[@]}" "$build/fuzz/$name" -seed=1 -max_total_time=20 -print_final_stats=1 "${dictionary[@]}" "${flags[@]}" \
    -artifact_prefix="$work/" "$work" "$root/fuzz/corpus/$name" "${built[@]}" 2>&1 | sed -n 's/^stat::average_exec_per_sec: *//p')
  rm -rf "$work"
  echo "$name ${rate:-0}"
done
