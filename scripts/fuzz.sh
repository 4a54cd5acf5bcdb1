#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs every libFuzzer target for a long stretch (default 600 s each, or
# the number of seconds given) with a random seed, keeping what each finds
# under build/fuzz/work/<target>/explore (the test command's own short runs
# empty build/fuzz/work/<target>/corpus each time); a target's seeds made
# by the build (build/fuzz/seeds/<target>) are read too. A crash leaves its
# input in .../artifacts; the seed of each run is printed so that it can be
# repeated with -seed=N.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
"$root/scripts/ensure-packages.sh"
build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
names=()
for target in "$root"/fuzz/*_fuzz.cpp; do
  names+=("$(basename "$target" _fuzz.cpp)")
done
ninja -C "$build" "${names[@]}" >/dev/null
status=0
for name in "${names[@]}"; do
  dictionary=()
  [ -f "$root/fuzz/$name.dict" ] && dictionary=(-dict="$root/fuzz/$name.dict")
  flags=()
  [ -f "$root/fuzz/$name.options" ] && mapfile -t flags <"$root/fuzz/$name.options"
  built=()
  [ -d "$build/fuzz/seeds/$name" ] && built=("$build/fuzz/seeds/$name")
  work="$build/fuzz/work/$name"
  mkdir -p "$work/explore" "$work/artifacts"
  echo "== $name: $seconds s"
  "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 "${dictionary[@]}" "${flags[@]}" -artifact_prefix="$work/artifacts/" \
    "$work/explore" "$root/fuzz/corpus/$name" "${built[@]}" 2>&1 |
    grep -E '^INFO: Seed:|^stat::(number_of_executed_units|average_exec_per_sec)|ERROR|SUMMARY' || status=1
done
exit $status
