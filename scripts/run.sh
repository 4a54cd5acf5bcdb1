#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the driver and the emulated platform, then boots the driver on the
# default emulated board and prints the report. Extra arguments go to
# marlowbeck-sim (for example --json, --no-chip, --chip-port 0x2E).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/ensure-packages.sh"
build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
jobs=$(nproc)
ninja -C "$build" -j "$jobs" marlowbeck-sim MarlowbeckHost MarlowbeckHostSetup MarlowbeckDxe MarlowbeckDxeSetup >/dev/null
exec "$build/bin/marlowbeck-sim" "$@"
