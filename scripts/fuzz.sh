#!/usr/bin/env bash
# Runs every libFuzzer target for a long stretch (default 600 s each, or
# the number of seconds given), keeping what each finds under
# build/fuzz/work/<target>. A crash leaves its input in .../artifacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
"$root/scripts/ensure-packages.sh"
build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
ninja -C "$build" >/dev/null
status=0
for target in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "$target" _fuzz.cpp)
  dictionary=()
  [ -f "$root/fuzz/$name.dict" ] && dictionary=(-dict="$root/fuzz/$name.dict")
  work="$build/fuzz/work/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== $name: $seconds s"
  "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 "${dictionary[@]}" -artifact_prefix="$work/artifacts/" \
    "$work/corpus" "$root/fuzz/corpus/$name" 2>&1 | grep -E '^stat::(number_of_executed_units|average_exec_per_sec)|ERROR|SUMMARY' || status=1
done
exit $status
