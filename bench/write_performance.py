#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes docs/PERFORMANCE.md from the results gathered by scripts/bench.sh.

usage: write_performance.py RESULTS_DIR OUTPUT_MD
"""
import json
import os
import platform
import subprocess
import sys

BOOTS_TARGET = 2000
DEFAULT_IMAGE_BUDGET = 12000
SETUP_IMAGE_BUDGET = 24 * 1024
FUZZ_TARGET = 10000
# The targets that boot the setup image whole for every input.
SETUP_BOOT_FUZZ_TARGET = 2000
SETUP_BOOT_FUZZ_TARGETS = ("setup_variable", "config_access")
OTHER_FORM_SET_COUNTS = (1, 10, 100)
CALLS_TARGET = 10000


def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def benchmark_rate(benchmarks, name):
    """Median items per second of a benchmark run with repetitions."""
    for entry in benchmarks["benchmarks"]:
        if entry.get("run_name") == name and entry.get("aggregate_name") == "median":
            return entry["items_per_second"]
    for entry in benchmarks["benchmarks"]:
        if entry.get("name") == name:
            return entry["items_per_second"]
    raise KeyError(name)


def first_line_number(path):
    with open(path, encoding="utf-8") as f:
        return int(f.readline().strip())


def top_functions(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip() for line in f.readlines()[1:]]


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def commit(root):
    try:
        return subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def met(ok):
    return "yes" if ok else "**no**"


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    results, output = argv[1], argv[2]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    benchmarks = load_json(os.path.join(results, "benchmarks.json"))
    metrics = load_json(os.path.join(results, "metrics.json"))
    boots = benchmark_rate(benchmarks, "BM_DefaultBoot")
    boots_preset = benchmark_rate(benchmarks, "BM_DefaultBootPresetFrequency")
    calls_100 = benchmark_rate(benchmarks, "BM_SerialCalls/100/manual_time")
    calls_1000 = benchmark_rate(benchmarks, "BM_SerialCalls/1000/manual_time")
    instructions = first_line_number(os.path.join(results, "instructions.preset.txt"))
    instructions_measured = first_line_number(os.path.join(results, "instructions.measured.txt"))
    instructions_cpuid = first_line_number(os.path.join(results, "instructions.cpuid.txt"))
    instructions_no_ssdt = first_line_number(os.path.join(results, "instructions.no-ssdt.txt"))
    setup_first = benchmark_rate(benchmarks, "BM_SetupBootFirst")
    setup_later = benchmark_rate(benchmarks, "BM_SetupBootLater")
    setup_others = {n: benchmark_rate(benchmarks, f"BM_SetupBootLaterOtherFormSets/{n}") for n in OTHER_FORM_SET_COUNTS}
    setup_instructions = {variant: first_line_number(os.path.join(results, f"instructions.setup-{variant}.txt"))
                          for variant in ["first", "later"] + [f"later-{n}" for n in OTHER_FORM_SET_COUNTS]}

    rows = []
    notes = []
    rows.append(("Simulated default boots per second, one core (as marlowbeck-sim boots: its default board, "
                 "the sample SSDT patched)", f"{boots:,.0f}", f"≥ {BOOTS_TARGET:,}", met(boots >= BOOTS_TARGET)))
    if boots < BOOTS_TARGET:
        notes.append("Boots per second: the boot's time goes mostly to the fresh load of the host image "
                     "(memory-file copy, dlopen and its relocation) and to the frequency measurement's "
                     "thousand emulated timer reads; see the callgrind profile of marlowbeck_bench.")
    rows.append(("… with the frequency preset (no 1 ms timer wait)", f"{boots_preset:,.0f}",
                 f"≥ {BOOTS_TARGET:,}", met(boots_preset >= BOOTS_TARGET)))

    rows.append(("Simulated setup-image boots per second, one core, frequency preset (marlowbeck-sim --setup): "
                 "first boot, the variable created", f"{setup_first:,.0f}", "measured, no target", "—"))
    rows.append(("… later boot, the variable found and validated", f"{setup_later:,.0f}", "measured, no target",
                 "—"))
    for n in OTHER_FORM_SET_COUNTS:
        rows.append((f"… later boot with {n} other form set{'s' if n > 1 else ''} registered (one buffer storage "
                     "and configuration-access handle each)", f"{setup_others[n]:,.0f}", "for comparison", "—"))

    for key, label in (("noBoardTable", "no board table (marlowbeck-sim --no-board)"),
                       ("toolDefaultBoard", "marlowbeck-sim's default board")):
        board = metrics[key]
        applied = board["comModeRecordsApplied"]
        ratio = board["accessRatio"]
        rows.append((f"Port accesses, {label}: measured / minimal (37 + 6 × {applied} COM-mode records)",
                     f"{board['configAccesses']} / {board['minimalAccesses']} = {ratio:.2f}", "exactly 1.00",
                     met(board["configAccesses"] == board["minimalAccesses"])))
        script = board["bootScript"]
        records = script["records"]
        ok = script["wellFormed"] and script["length"] == script["formulaLength"] and \
            records == script["expectedRecords"]
        state = "closed" if script["closed"] else "open, closing adds the 3-byte end record"
        rows.append((f"Boot-script size, {label} ({state}): measured vs 13 + 20 × {records} + 3",
                     f"{script['length']} vs {script['formulaLength']} ({records} records, "
                     f"{script['expectedRecords']} expected)", "exactly equal", met(ok)))
        if not script["wellFormed"]:
            notes.append(f"Boot script of the {label}: {script['error']}")

    images = metrics["images"]
    default_size = images["MarlowbeckDxe.efi"]
    setup_size = images["MarlowbeckDxeSetup.efi"]
    rows.append(("MarlowbeckDxe.efi size (bytes)", f"{default_size:,}", f"≤ {DEFAULT_IMAGE_BUDGET:,}",
                 met(0 < default_size <= DEFAULT_IMAGE_BUDGET)))
    if not 0 < default_size <= DEFAULT_IMAGE_BUDGET:
        notes.append("Default image over budget: merging .rdata into .text (/merge:.rdata=.text) saves one "
                     "section header and its padding to the 32-byte file alignment.")
    rows.append(("MarlowbeckDxeSetup.efi size (bytes)", f"{setup_size:,}", f"≤ {SETUP_IMAGE_BUDGET:,}",
                 met(0 < setup_size <= SETUP_IMAGE_BUDGET)))
    rows.append(("Driver instructions per default boot (callgrind, frequency preset: the wait excluded; "
                 "the sample SSDT patched)", f"{instructions:,}", "measured, no target", "—"))
    rows.append(("… with the frequency measurement and its 1 ms wait", f"{instructions_measured:,}",
                 "for comparison", "—"))
    rows.append(("… with the frequency from CPUID leaf 0x15 (no table preset, no wait)", f"{instructions_cpuid:,}",
                 "for comparison", "—"))
    rows.append(("… with an empty firmware volume (no SSDT to patch), frequency preset", f"{instructions_no_ssdt:,}",
                 "for comparison", "—"))
    rows.append(("Driver instructions per setup boot, first boot: the variable created (callgrind, frequency "
                 "preset)", f"{setup_instructions['first']:,}", "measured, no target", "—"))
    rows.append(("… later boot: the variable found and validated", f"{setup_instructions['later']:,}",
                 "measured, no target", "—"))
    for n in OTHER_FORM_SET_COUNTS:
        rows.append((f"… later boot with {n} other form set{'s' if n > 1 else ''} registered",
                     f"{setup_instructions[f'later-{n}']:,}", "for comparison", "—"))
    rows.append(("marlowbeck-sim --serial calls per second, 1,000 set-resources calls after one boot "
                 "(11 boot-script entries each)", f"{calls_1000:,.0f}", f"≥ {CALLS_TARGET:,}",
                 met(calls_1000 >= CALLS_TARGET)))
    rows.append(("… 100 calls", f"{calls_100:,.0f}", "for comparison", "—"))
    if calls_1000 < CALLS_TARGET:
        notes.append("Protocol calls: each call should read only the boot-script records it added; a rate that "
                     "falls with the number of calls shows a cost that grows with the table.")

    slow_fuzz = []
    fuzz_path = os.path.join(results, "fuzz-exec-rate.txt")
    if os.path.exists(fuzz_path):
        with open(fuzz_path, encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                if len(fields) != 2:
                    continue
                rate = float(fields[1])
                target = SETUP_BOOT_FUZZ_TARGET if fields[0] in SETUP_BOOT_FUZZ_TARGETS else FUZZ_TARGET
                rows.append((f"Fuzz executions per second: {fields[0]}", f"{rate:,.0f}", f"≥ {target:,}",
                             met(rate >= target)))
                if rate < target:
                    slow_fuzz.append(fields[0])
    else:
        rows.append(("Fuzz executions per second, per target", "run scripts/fuzz-exec-rate.sh",
                     f"≥ {FUZZ_TARGET:,}", "—"))

    slow_boots = [name for name in slow_fuzz if name in SETUP_BOOT_FUZZ_TARGETS]
    slow_fuzz = [name for name in slow_fuzz if name not in SETUP_BOOT_FUZZ_TARGETS]
    if slow_fuzz:
        notes.append("Fuzz rates (" + ", ".join(slow_fuzz) + "): measured on one core of a machine that may be "
                     "busy with other work; a rate below the target on an idle core would point at a cost per "
                     "input that grew (see the perf or callgrind profile of the target over its seeds).")
    if slow_boots:
        notes.append("Fuzz rates (" + ", ".join(slow_boots) + "): every input is a whole boot of the setup image "
                     "(the image's load is not: it is loaded once and its data put back before each boot). Under "
                     "the sanitizers the driver's own code is under a tenth of a boot's time; the rest is the "
                     "emulator's HII services, which allocate for every string and text they handle (the string "
                     "packages parsed at NewPackageList and again at UpdatePackageList, the routing's "
                     "ExtractConfig with its ALTCFG defaults, GetAltConfig), the S3 replay, and libFuzzer's own "
                     "bookkeeping of the features each boot hits.")

    lines = [
        "# Performance",
        "",
        "Written by `scripts/bench.sh` (release build in `build-bench`: host code at -O2 without sanitizers; "
        "the firmware images are built as always). Benchmarks run pinned to one core; the boot rate is the "
        "median of five repetitions; Debian's Google Benchmark library warns that it was built as DEBUG, which "
        "concerns only the library's own bookkeeping. Figures vary with the machine's load. Do not edit by "
        "hand: run the script again.",
        "",
        f"Commit {commit(root)}, {cpu_model()}.",
        "",
    ]
    if os.path.exists(os.path.join(results, "fuzz-exec-rate.kept")):
        lines += ["The fuzz rates are those of the previous table (MARLOWBECK_BENCH_FUZZ=keep), not measured at "
                  "this commit.", ""]
    lines += [
        "| Metric | Measured | Target | Met? |",
        "| --- | --- | --- | --- |",
    ]
    lines += [f"| {metric} | {measured} | {target} | {ok} |" for metric, measured, target, ok in rows]
    lines += ["", "## How each figure is taken", "",
              "- Every boot is the one `marlowbeck-sim` makes with no arguments (or with `--no-board`), its plan "
              "taken from the tool's own option parser: the default host image, the tool's default board (UART 0 "
              "with a selectable COM mode, RS485, and a DOS name) and the compiled sample SSDT "
              "(acpi/ssdt/SioSsdt.asl) in the driver's firmware volume, which the driver finds and patches at "
              "ready-to-boot.",
              "- Boots per second: `marlowbeck_bench` (Google Benchmark), one whole `SimulatedBoot` per "
              "iteration: a new platform, a fresh load of the image (every boot starts from the image's initial "
              "data), its entry point and the ready-to-boot signal; items per second.",
              "- Setup boots: `marlowbeck_bench`'s `BM_SetupBootFirst` (each boot from an empty variable store: "
              "the variable is created with the form's defaults through the configuration routing), "
              "`BM_SetupBootLater` (each boot from the store the first boot left: the variable is found and "
              "validated) and `BM_SetupBootLaterOtherFormSets/N`, the later boot with N other drivers' form sets "
              "registered before the driver's entry point (`bench/other_form_sets.cpp`: a package list each, "
              "with one form set declaring one 8-byte buffer storage and a numeric question with a default, on a "
              "handle of its own with a vendor device path and an EFI_HII_CONFIG_ACCESS_PROTOCOL that answers "
              "ExtractConfig and RouteConfig for that storage); all with the frequency preset, the plan of "
              "`marlowbeck-sim --setup`.",
              "- Protocol calls: `marlowbeck_bench`'s `BM_SerialCalls`, the tool's `--serial` calls "
              "(`sim::runProtocolCalls`, reports included) after initialization, alternating two "
              "`set-resources` calls; only the calls are timed; calls per second at 100 and at 1,000 calls in one "
              "boot, which stay close when a call costs what it adds and not what came before it.",
              "- Port accesses: every access to a port other than the PM timer's in a default boot; the minimal "
              "sequence is 6 detection accesses, 2 enter keys, the 12 register pairs of the init table, the hook "
              "pass's 2 pairs, the exit key, and 6 per applied COM-mode record (select 0x07, read and write 0xF0).",
              "- Boot-script size: the table the writer's DXE state points at, parsed record by record; the "
              "header's length field once the table is closed, otherwise its length in use plus the end record.",
              "- Driver instructions: `valgrind --tool=callgrind` on `marlowbeck_boot_metrics --boot-once` (with "
              "`--measure-frequency`, `--cpuid-tsc 24000000,200,2`, `--no-ssdt` for the other rows; `--setup` for the setup image, whose later "
              "boot is counted in a process of its own started from the variable store the first boot saved, "
              "`--nv-in`, with `--other-form-sets N` for the rows with other form sets); the self cost of every "
              "function of the driver's host image (`bench/driver_instructions.py`), so none of the emulator's "
              "services are counted.",
              "- Fuzz executions per second: `scripts/fuzz-exec-rate.sh`, each target for 20 s from its committed "
              "seeds with seed 1, pinned to one core, built as the test command builds it (in `build/`: the "
              "target and the driver and emulator code it runs at -O2 with AddressSanitizer and "
              "UndefinedBehaviorSanitizer); libFuzzer's average executions per second, its own bookkeeping "
              "included. The targets that boot the setup image whole for every input (setup_variable, "
              "config_access) have a target of 2,000 of their own.",
              ""]
    lines += ["## Tests in real firmware (QEMU under TCG)", "",
              "Not measured by this script: the QEMU tests print their boots' times when they pass, and these "
              "are such times on this machine kind (one virtual processor under TCG, no KVM). They are what the tests "
              "add to the test command; the CTest timeouts bound them.", "",
              "| Test | Boots | Time |",
              "| --- | --- | --- |",
              "| StandardFirmware.LinuxSeesPortsAndResumesChip | firmware to shell, Debian's kernel to its /init, "
              "suspend to RAM, wake (QMP), power-off | about 15 s |",
              "| | firmware to shell, Debian's kernel to its /init, power-off | about 13 s |",
              "| | the whole test, two emulated boots included | about 30 s |",
              "| | once per build tree: `apt-get download` of the kernel (about 71 MB) and its unpacking | a few "
              "seconds on a local mirror |",
              "",
              "With them, the test command's `ctest` on two cores (`taskset -c 2,3 ctest -j2`, the build "
              "done) took about 2 minutes; the QEMU tests run beside the others.",
              ""]
    lines += ["Costliest driver functions, frequency preset (instructions, self):", "", "```"]
    lines += top_functions(os.path.join(results, "instructions.preset.txt"))
    lines += ["```", ""]
    lines += ["Costliest driver functions, setup image, later boot (instructions, self):", "", "```"]
    lines += top_functions(os.path.join(results, "instructions.setup-later.txt"))
    lines += ["```", ""]
    if notes:
        lines += ["## Targets missed", ""] + [f"- {note}" for note in notes] + [""]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
