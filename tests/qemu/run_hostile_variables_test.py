#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Hostile setup variables in real firmware: the firmware image with the
setup test image in its volume, booted under QEMU's q35 machine with SMM,
one boot after another on one variable store.

Each boot's shell shows with dmpstore what the driver, dispatched by the
firmware on that boot, left of the variable, then stores the next hostile
variable with setvar (shown again with dmpstore) and powers off; the next
boot dispatches the driver on it. The variables: a 1-byte one, a 66-byte
one (port A disabled, the last COM type missing), a 68-byte and a 200-byte
one (too long for the layout), and one whose device count is 255 with
values no question of the form offers.

On every boot the driver must report success on the debug port, the boot
must reach the shell and power off in time, and the variable dmpstore
shows and the chip model's register file must be what the emulator gives
for the same board and the same stored bytes, booted in this run. The
variable must also be what the driver is documented to do with it: one no
longer than the layout's 67 bytes kept as stored, a longer one replaced by
the form's defaults (the variable the emulator creates on a first boot).
On failure the console and the debug-port log of each boot are printed.
"""
import sys
import tempfile

import qemu_harness
import run_setup_page_test as setup_page

# What the driver does with a stored variable: one no longer than the layout
# is found and kept as it is (bytes past its end read as zero); a longer
# one does not fit, is taken as missing and replaced by a new one with the
# form's defaults.
KEPT, REPLACED = "kept", "replaced"


def hostile_variables(defaults):
    """(name, bytes, what the driver does with them) of each variable
    stored, built from the variable the emulator creates on the board."""
    layout = setup_page
    disabled = bytearray(defaults)
    disabled[layout.MODE] = 0  # record 0, "Serial Port A": Disable
    wild = bytearray(defaults)
    wild[layout.MODE] = 7
    wild[layout.BASE:layout.BASE + 2] = (0x1234).to_bytes(2, "little")
    wild[layout.IRQ] = 15
    watchdog = 4 * layout.RECORD_SIZE
    wild[watchdog + layout.TYPE] = 0x12
    wild[watchdog + layout.MODE] = 9
    wild[watchdog + layout.COUNTER] = 3
    wild[watchdog + layout.IRQ] = 200
    wild[layout.DEVICE_COUNT] = 255
    wild[layout.COM_TYPE] = 7
    size = layout.VARIABLE_SIZE
    return [
        ("1 byte", b"\xFF", KEPT),
        (f"{size - 1} bytes", bytes(disabled[:size - 1]), KEPT),
        (f"{size + 1} bytes", bytes(disabled) + b"\x01", REPLACED),
        ("200 bytes", b"\xA5" * 200, REPLACED),
        ("device count 255", bytes(wild), KEPT),
    ]


def boot_script(variable):
    lines = ["@echo -off", "fs0:", "echo MARLOWBECK-FOUND", setup_page.SHOW_VARIABLE, "echo MARLOWBECK-SHOWN"]
    if variable is not None:
        lines += [setup_page.store_variable(variable), setup_page.SHOW_VARIABLE, "echo MARLOWBECK-SET"]
    return qemu_harness.shell_script(lines + [f"echo {qemu_harness.RESET_MARKER}", "reset -s"])


def hex_or_none(data):
    return data.hex() if data is not None else None


def check_boot(name, run, emulated, expected, stored_next):
    """The driver's report, the variable it left (against the emulator's boot
    of the same bytes and, when given, against what the driver does with
    them) and the next variable as setvar stored it."""
    problems = qemu_harness.check_registers(name, qemu_harness.driver_reports(run.debug_log), emulated)
    if emulated["entry_status"] != "EFI_SUCCESS":
        problems.append(f"{name}: the emulated entry returned {emulated['entry_status']}")
    predicted = None if emulated["setup_variable_hex"] is None else bytes.fromhex(emulated["setup_variable_hex"])
    found = setup_page.stored_variable(run.console, "MARLOWBECK-FOUND", "MARLOWBECK-SHOWN")
    data = found[1] if found else None
    if data != predicted:
        problems.append(f"{name}: the driver left {hex_or_none(data)}, the emulator {hex_or_none(predicted)}")
    if expected is not None and data != expected:
        problems.append(f"{name}: the driver left {hex_or_none(data)}, expected {expected.hex()}")
    if found is not None and set(found[0].split("+")) != {"NV", "RT", "BS"}:
        problems.append(f"{name}: the variable's attributes are {found[0]}, expected NV+RT+BS")
    if stored_next is not None:
        shown = setup_page.stored_variable(run.console, "MARLOWBECK-SHOWN", "MARLOWBECK-SET")
        if shown is None or shown[1] != stored_next:
            problems.append(f"{name}: setvar did not store {stored_next.hex()} (dmpstore shows "
                            f"{hex_or_none(shown[1] if shown else None)})")
    return problems


def main():
    parser = qemu_harness.argument_parser(__doc__, qemu_harness.STANDARD_INPUTS, 240.0, "all QEMU runs",
                                          show=("console", "the consoles"), live=True)
    args = parser.parse_args()

    tools = qemu_harness.standard_firmware(args.firmware, args.qemu, (args.emulator, args.setup_image))
    if tools is None:
        return 1

    deadline = qemu_harness.Deadline(args.timeout)
    runs = []
    problems = []
    with tempfile.TemporaryDirectory(prefix="marlowbeck-qemu-hostile-") as work:
        emulator = qemu_harness.Emulator(args.emulator, args.setup_image, work)
        created = emulator.boot()["setup_variable_hex"]
        if created is None or len(created) != 2 * setup_page.VARIABLE_SIZE:
            print(f"the emulated first boot left the variable {created}")
            return 1
        defaults = bytes.fromhex(created)
        variables = hostile_variables(defaults)
        volume, store = qemu_harness.work_files(work, tools)
        # Boot 0 finds no variable and creates it; boot n finds the n-th
        # hostile one and stores the next.
        found = [("no variable", None, None)] + variables
        stored = [variable for _, variable, _ in variables] + [None]
        for (name, before, fate), after in zip(found, stored):
            qemu_harness.write_startup(volume, boot_script(after))
            run = qemu_harness.run_standard(tools, volume, store, work, deadline.left(), live=args.live)
            label = f"boot {len(runs)} ({name})"
            runs.append((label, run))
            stopped = [f"{label}: {p}" for p in run.failures(args.timeout)]
            problems += stopped
            if stopped:
                break
            expected = {KEPT: before, REPLACED: defaults}.get(fate)
            problems += check_boot(label, run, emulator.boot(before), expected, after)

    logs = []
    for name, run in runs:
        logs += run.logs(name)
    times = ", ".join(f"{run.elapsed:.1f} s" for _, run in runs)
    return qemu_harness.conclude(
        "Hostile variable test", problems, logs, args.show_console,
        f"Hostile variable test passed: {len(variables)} hostile variables, each boot dispatched the driver, which "
        f"succeeded and left what the emulator predicts ({times})")


if __name__ == "__main__":
    sys.exit(main())
