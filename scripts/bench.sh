#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds in release mode (-O2, no sanitizers) in build-bench, runs the boot
# and protocol-call benchmarks pinned to one core, counts the driver's
# instructions per default boot and per setup boot (the first, a later one,
# and a later one with 1, 10 and 100 other form sets registered) under
# callgrind, gathers the port-access, boot-script and image-size figures,
# and prints the table of docs/PERFORMANCE.md; with --write it replaces
# that file, so that a run without it leaves the checkout as it was. Every boot is the one
# marlowbeck-sim makes (its default board and the sample SSDT, with
# --setup for the setup image), its plan built by the tool's own option
# parser.
#
# When scripts/fuzz-exec-rate.sh exists it is run too; it prints one line
# per fuzz target, "NAME EXECS_PER_SECOND", and each becomes a table row.
# MARLOWBECK_BENCH_FUZZ=keep skips it and keeps the rates of the table as
# it stands (the table then says so).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
write=false
for argument in "$@"; do
  case "$argument" in
    --write) write=true ;;
    *)
      echo "usage: scripts/bench.sh [--write]" >&2
      exit 2
      ;;
  esac
done
"$root/scripts/ensure-packages.sh"

# What only the benchmarks need.
missing=()
for p in libbenchmark-dev valgrind python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build="${MARLOWBECK_BENCH_BUILD:-$root/build-bench}"
jobs=$(nproc)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DMARLOWBECK_SANITIZE=OFF -DMARLOWBECK_BENCHMARKS=ON \
  -DMARLOWBECK_TESTS=OFF >/dev/null
ninja -C "$build" -j "$jobs" >/dev/null

out="$build/bench-results"
mkdir -p "$out"
pin=()
if command -v taskset >/dev/null && taskset -c 0 true 2>/dev/null; then
  pin=(taskset -c 0)
fi

echo "Benchmarks (${pin[*]:-unpinned})"
"${pin[@]}" "$build/bin/marlowbeck_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/benchmarks.json" --benchmark_out_format=json

echo "Boot figures"
"$build/bin/marlowbeck_boot_metrics" >"$out/metrics.json"

# The driver's instructions in one boot: VARIANT IMAGE ARGS... runs
# marlowbeck_boot_metrics --boot-once ARGS under callgrind and counts the
# code of the host image IMAGE.
count_instructions() {
  local variant=$1 image=$2
  shift 2
  valgrind --tool=callgrind --dump-instr=no --callgrind-out-file="$out/callgrind.$variant.out" \
    "$build/bin/marlowbeck_boot_metrics" --boot-once "$@" >"$out/image-range.$variant.txt" 2>"$out/callgrind.$variant.log"
  read -r _ low high <"$out/image-range.$variant.txt"
  python3 "$root/bench/driver_instructions.py" "$out/callgrind.$variant.out" "$low" "$high" \
    "$build/$image" 10 >"$out/instructions.$variant.txt"
}

echo "Callgrind"
count_instructions preset MarlowbeckHost.so
count_instructions measured MarlowbeckHost.so --measure-frequency
count_instructions cpuid MarlowbeckHost.so --cpuid-tsc 24000000,200,2
count_instructions no-ssdt MarlowbeckHost.so --no-ssdt
# The setup image: the first boot creates the variable in an empty store;
# a later boot starts from the store the first one left and finds and
# validates it, alone and with other drivers' form sets registered.
"$build/bin/marlowbeck_boot_metrics" --boot-once --setup --nv-out "$out/setup-nv.json" >/dev/null
count_instructions setup-first MarlowbeckHostSetup.so --setup
count_instructions setup-later MarlowbeckHostSetup.so --setup --nv-in "$out/setup-nv.json"
for count in 1 10 100; do
  count_instructions "setup-later-$count" MarlowbeckHostSetup.so --setup --nv-in "$out/setup-nv.json" \
    --other-form-sets "$count"
done

fuzz="$out/fuzz-exec-rate.txt"
rm -f "$fuzz" "$out/fuzz-exec-rate.kept"
if [ "${MARLOWBECK_BENCH_FUZZ:-}" = keep ]; then
  echo "Fuzz execution rates: kept from docs/PERFORMANCE.md"
  sed -n 's/^| Fuzz executions per second: \([a-z_]*\) | \([0-9,]*\) |.*/\1 \2/p' "$root/docs/PERFORMANCE.md" |
    tr -d , >"$fuzz"
  if [ ! -s "$fuzz" ]; then
    echo "bench.sh: docs/PERFORMANCE.md has no fuzz rates to keep" >&2
    exit 1
  fi
  touch "$out/fuzz-exec-rate.kept"
elif [ -x "$root/scripts/fuzz-exec-rate.sh" ]; then
  echo "Fuzz execution rates"
  "$root/scripts/fuzz-exec-rate.sh" >"$fuzz"
fi

python3 "$root/bench/write_performance.py" "$out" "$out/PERFORMANCE.md"
if $write; then
  cp "$out/PERFORMANCE.md" "$root/docs/PERFORMANCE.md"
  echo "Wrote $root/docs/PERFORMANCE.md"
else
  cat "$out/PERFORMANCE.md"
  echo "Left docs/PERFORMANCE.md as it is (scripts/bench.sh --write replaces it)"
fi
