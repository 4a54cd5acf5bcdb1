#!/usr/bin/env bash
# Prints "NAME EXECUTIONS_PER_SECOND" for every fuzz target, each run for
# 20 seconds from its seeds in the sanitized build (scripts/bench.sh reads
# this for docs/PERFORMANCE.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
ninja -C "$build" >/dev/null
for target in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "$target" _fuzz.cpp)
  dictionary=()
  [ -f "$root/fuzz/$name.dict" ] && dictionary=(-dict="$root/fuzz/$name.dict")
  work=$(mktemp -d)
  rate=$(taskset -c 0 "$build/fuzz/$name" -max_total_time=20 -print_final_stats=1 "${dictionary[@]}" -artifact_prefix="$work/" \
    "$work" "$root/fuzz/corpus/$name" 2>&1 | sed -n 's/^stat::average_exec_per_sec: *//p')
  rm -rf "$work"
  echo "$name ${rate:-0}"
done
