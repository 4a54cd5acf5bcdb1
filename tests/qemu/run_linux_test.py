#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The driver dispatched from the firmware's own volume, seen by Linux.

The firmware image (Debian's SMM build of OVMF with the setup test image
and the SSDT file in its DXE volume) boots QEMU's q35 machine with SMM, S3
and a 16550 at 0x3E8 (IRQ 4) whose output goes to a file. The firmware
dispatches the driver before its boot manager runs; the boot manager
signals ready-to-boot and starts the UEFI shell, whose startup.nsh starts
Debian's kernel through its EFI stub with an initramfs of ours. The test
image reports on the debug port (0x402): its entry status and the chip
model's register file at the end of the entry.

Boot 1 (a fresh variable store; the driver creates the default variable):
- the shell's dmpstore shows the variable the emulator creates for the
  same board;
- /sys/firmware/acpi/tables holds the SSDT with OEM table ID SIOACPI, with
  the bytes of the table the emulator publishes for the same board and
  variable (the checksum and the address of the logical-device buffer
  aside: the firmware allocates it, and it lies in ACPI NVS memory), and
  the guest reads the emulator's bytes in that buffer;
- \\_SB_.SIO0.UAR1 (PNP0501) reports status 15, and the tty whose device
  link leads to the PNP device of that firmware node is at I/O 0x3E8; a line
  written to it reaches the 16550's file. QEMU's own DSDT describes the
  16550 too, and both claim the port; the check follows the tty's device
  link to our firmware node (QEMU's entry is not hidden);
- the guest suspends to RAM (QMP's system_wakeup wakes it) and QEMU's write
  trace shows, between the suspend's sleep-enable write and the power-off's,
  exactly the writes to 0x4E and 0x4F that the emulator decodes from its
  boot script, in order (QEMU has no such chip: the replayed writes reach
  ports no device decodes);
- the shell then stores the variable with Serial Port A disabled (the
  emulator's default bytes with that record's mode 0).

Boot 2 (the same store): the driver switches logical device 0 off (its
register file is the emulator's for that variable), the SSDT and its
buffer are the emulator's for that variable, UAR1 reports status 0 and no
tty binds to it.

Each QEMU run has a hard time bound; on failure the consoles and the
debug-port logs are printed.
"""
import os
import re
import subprocess
import sys
import tempfile

import linux_guest
import qemu_harness
import run_setup_page_test as setup_page

# The setup variable's first record is Serial Port A's; its mode byte.
SERIAL_PORT_A_MODE = 5

OEM_TABLE_ID = b"SIOACPI"
UART_PATH = "\\_SB_.SIO0.UAR1"
UART_PORT = 0x3E8
STATUS_PRESENT = 15
CHECKSUM_OFFSET = 9
# OperationRegion (LGDN, SystemMemory, <DWord>, ...): the op, the name,
# region space 0, the DWord prefix; the address follows.
LGDN_REGION = b"\x5b\x80LGDN\x00\x0c"
# ICH9's PM1 control register: a write with SLP_EN (bit 13) puts the
# machine to sleep; QEMU names its region "acpi-cnt".
PM1_CONTROL_REGION = "acpi-cnt"
SLEEP_ENABLE = 1 << 13
CHIP_PORTS = (0x4E, 0x4F)

# The guest's /init: everything the test reads is a line starting "@@ ".
# For a table with the system-memory region LGDN it also prints the
# region's 16 bytes, read from /dev/mem (iomem=relaxed on the kernel's
# command line lets it read the firmware's ACPI NVS memory). It writes a
# line naming each tty with a firmware node to that tty, and with
# marlowbeck.s3=1 on the command line suspends to RAM (the harness wakes
# the machine through QMP, as the monitor's system_wakeup does) before
# powering off. The kernel's messages stay off the console while it
# prints, and its whole log follows at the end, for a failure's report.
GUEST_INIT = r"""
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
dmesg -n 1
echo "@@ BEGIN"
for t in /sys/firmware/acpi/tables/SSDT*; do
  [ -f "$t" ] || continue
  hex=$(od -An -v -tx1 "$t" | tr -d ' \n')
  echo "@@ TABLE ${t##*/} $hex"
  case "$hex" in
  *@LGDN@*)
    rest=${hex#*@LGDN@}
    a=$((0x${rest:6:2}${rest:4:2}${rest:2:2}${rest:0:2}))
    echo "@@ LGDN $a $(dd if=/dev/mem bs=1 count=16 skip=$a 2>/dev/null | od -An -v -tx1 | tr -d ' \n')";;
  esac
done
for m in /sys/firmware/memmap/*; do
  echo "@@ MEMMAP $(cat $m/start) $(cat $m/end) $(cat $m/type)"
done
for d in /sys/bus/acpi/devices/PNP0501:*; do
  [ -e "$d" ] && echo "@@ ACPI ${d##*/} status=$(cat $d/status 2>/dev/null) path=$(cat $d/path)"
done
for t in /sys/class/tty/ttyS*; do
  [ -e "$t/device/firmware_node/path" ] || continue
  echo "@@ TTY ${t##*/} port=$(cat $t/port) device=$(readlink -f $t/device) node=$(cat $t/device/firmware_node/path)"
done
for t in /sys/class/tty/ttyS*; do
  [ -e "$t/device/firmware_node/path" ] || continue
  echo "MARLOWBECK-LINE ${t##*/}" > /dev/${t##*/}
done
echo "@@ WRITTEN"
if grep -q marlowbeck.s3=1 /proc/cmdline; then
  echo "@@ SUSPENDING"
  echo mem > /sys/power/state
  echo "@@ RESUMED $?"
fi
echo "@@ END"
echo "---- the kernel's log ----"
dmesg
poweroff -f
""".replace("@LGDN@", LGDN_REGION.hex())

# ---- The emulator ------------------------------------------------------------------------


def emulated_chip_writes(report):
    """(port, value) of each byte the emulator's boot script writes to the
    chip's ports, in order, and a problem or None. The emulator decodes the
    driver's own table; where its platform replays its save-state writer's
    table instead, the two must be the same bytes."""
    problem = None
    replayed = (report.get("s3_resume") or {}).get("table")
    if replayed == "s3_save_state" and report.get("s3_save_state_hex") != report["boot_script_hex"]:
        problem = (f"the emulated platform replays its save-state table {report.get('s3_save_state_hex')}, which "
                   f"is not the driver's table {report['boot_script_hex']}")
    writes = []
    for record in report["boot_script"]["records"]:
        if record["port"] not in CHIP_PORTS:
            continue
        width = 1 << record["width"]
        data = bytes.fromhex(record["data"])
        for at in range(0, width * record["count"], width):
            writes.append((record["port"], int.from_bytes(data[at:at + width], "little")))
    return writes, problem


def emulated_table(report):
    """The emulator's published table with our OEM table ID, or None."""
    tables = [bytes.fromhex(t) for t in report["published_tables_hex"]]
    ours = [t for t in tables if t[16:24].rstrip(b"\0 ") == OEM_TABLE_ID]
    return ours[0] if len(ours) == 1 else None


# ---- Reading the guest ---------------------------------------------------------------------


def guest_facts(console):
    facts = {"tables": {}, "memmap": [], "acpi": [], "ttys": {}, "markers": set(), "resumed": None, "lgdn": []}
    for line in console.splitlines():
        line = line.strip()
        if not line.startswith("@@ "):
            continue
        words = line[3:].split(" ", 2)
        kind = words[0]
        if kind == "TABLE" and len(words) == 3:
            facts["tables"][words[1]] = bytes.fromhex(words[2])
        elif kind == "MEMMAP" and len(words) == 3:
            start, rest = words[1], words[2].split(" ", 1)
            facts["memmap"].append((int(start, 16), int(rest[0], 16), rest[1] if len(rest) > 1 else ""))
        elif kind == "ACPI":
            m = re.match(r"ACPI (\S+) status=(\d*) path=(.*)$", line[3:])
            if m:
                facts["acpi"].append((m.group(1), int(m.group(2)) if m.group(2) else None, m.group(3)))
        elif kind == "TTY":
            m = re.match(r"TTY (\S+) port=(0x[0-9A-Fa-f]+) device=(\S+) node=(.*)$", line[3:])
            if m:
                facts["ttys"][m.group(1)] = (int(m.group(2), 16), m.group(3), m.group(4))
        elif kind == "LGDN" and len(words) == 3:
            facts["lgdn"].append((int(words[1]), bytes.fromhex(words[2])))
        elif kind == "RESUMED":
            facts["resumed"] = words[1] if len(words) > 1 else ""
        else:
            facts["markers"].add(kind)
    return facts


def masked(table, emulated):
    """The table with its checksum and the logical-device buffer's address
    zeroed, the address taken where the emulator's table has it."""
    data = bytearray(table)
    data[CHECKSUM_OFFSET] = 0
    at = emulated.find(LGDN_REGION)
    if at >= 0:
        data[at + len(LGDN_REGION):at + len(LGDN_REGION) + 4] = bytes(4)
    return bytes(data)


def check_table(name, facts, emulated_report):
    problems = []
    ours = {n: t for n, t in facts["tables"].items() if t[16:24].rstrip(b"\0 ") == OEM_TABLE_ID}
    if len(ours) != 1:
        problems.append(f"{name}: /sys/firmware/acpi/tables holds {len(ours)} SSDTs with OEM table ID "
                        f"{OEM_TABLE_ID.decode()} (tables {sorted(facts['tables'])}), expected one")
    expected = emulated_table(emulated_report)
    if expected is None:
        problems.append(f"{name}: the emulator published no one table with OEM table ID {OEM_TABLE_ID.decode()}")
    if problems:
        return problems
    table_name, table = next(iter(ours.items()))
    if sum(table) & 0xFF:
        problems.append(f"{name}: {table_name}'s checksum does not make its bytes sum to zero")
    if masked(table, expected) != masked(expected, expected):
        problems.append(f"{name}: {table_name} is {table.hex()}, the emulator publishes {expected.hex()} "
                        "(compared without the checksum and the buffer address)")
    at = expected.find(LGDN_REGION)
    if at < 0:
        problems.append(f"{name}: the emulator's table has no LGDN system-memory region")
    else:
        address = int.from_bytes(table[at + len(LGDN_REGION):at + len(LGDN_REGION) + 4], "little")
        nvs = [(s, e) for s, e, kind in facts["memmap"] if kind == "ACPI Non-volatile Storage"]
        if not any(s <= address and address + 16 <= e + 1 for s, e in nvs):
            problems.append(f"{name}: the LGDN region at {address:#x} is not in ACPI NVS memory {nvs}")
        expected_buffer = bytes.fromhex(emulated_report["lgdn_hex"] or "")
        buffers = [data for at, data in facts["lgdn"] if at == address]
        if buffers != [expected_buffer]:
            problems.append(f"{name}: the guest reads {[d.hex() for d in buffers]} at the LGDN region {address:#x}, "
                            f"the emulator's buffer holds {expected_buffer.hex()}")
    return problems


def our_uart(facts):
    return [(device, status) for device, status, path in facts["acpi"] if path == UART_PATH]


def ttys_of_our_uart(facts):
    return {tty: value for tty, value in facts["ttys"].items() if value[2] == UART_PATH}


def check_variable(name, console, expected):
    found = setup_page.stored_variable(console, "MARLOWBECK-START", "MARLOWBECK-STORED")
    stored = found[1] if found else None
    if stored != expected:
        return [f"{name}: dmpstore shows {stored.hex() if stored else None} at the shell, the emulator's variable "
                f"is {expected.hex()}"]
    return []


def check_driver(name, run, facts, emulated_report):
    """What every boot holds against the emulator's boot of the same
    variable: the chip's registers, the variable, the SSDT and its buffer."""
    problems = qemu_harness.check_registers(name, qemu_harness.driver_reports(run.debug_log), emulated_report)
    problems += check_variable(name, run.console, bytes.fromhex(emulated_report["setup_variable_hex"]))
    return problems + check_table(name, facts, emulated_report)


def check_boot_1(run, facts, uart_bytes, emulated_report):
    problems = check_driver("boot 1", run, facts, emulated_report)
    uarts = our_uart(facts)
    if [status for _, status in uarts] != [STATUS_PRESENT]:
        problems.append(f"boot 1: the ACPI devices with path {UART_PATH} are {uarts}, expected one with status "
                        f"{STATUS_PRESENT} (PNP0501 devices {facts['acpi']})")
    ttys = ttys_of_our_uart(facts)
    if len(ttys) != 1:
        problems.append(f"boot 1: {len(ttys)} ttys lead to {UART_PATH} (ttys with firmware nodes {facts['ttys']})")
    else:
        tty, (port, device, _) = next(iter(ttys.items()))
        if port != UART_PORT:
            problems.append(f"boot 1: {tty} (device {device}) is at I/O {port:#x}, expected {UART_PORT:#x}")
        line = f"MARLOWBECK-LINE {tty}\r\n".encode("ascii")
        if uart_bytes.count(line) != 1 or uart_bytes.count(b"MARLOWBECK-LINE") != 1:
            problems.append(f"boot 1: the 16550 at 0x3E8 sent {uart_bytes!r}, expected the line {line!r} once")
    return problems


def check_resume(run, facts, emulated_report):
    if facts["resumed"] != "0":
        return [f"boot 1: the guest did not come back from suspend to RAM (it printed {facts['resumed']!r})"]
    writes = qemu_harness.traced_writes(run.trace_lines)
    sleeps = [i for i, (region, _, value, _) in enumerate(writes)
              if region == PM1_CONTROL_REGION and value & SLEEP_ENABLE]
    # The first sleep-enable write is the suspend, the next one the guest's
    # power-off: what lies between them is the wake.
    if len(sleeps) != 2:
        return [f"boot 1: the trace holds {len(sleeps)} sleep-enable writes to the PM1 control register, "
                "expected two (the suspend and the power-off)"]
    after = [(address, value) for region, address, value, size in writes[sleeps[0] + 1:sleeps[1]]
             if region == "io" and address in CHIP_PORTS and size == 1]
    expected, problem = emulated_chip_writes(emulated_report)
    problems = [] if problem is None else [f"boot 1: {problem}"]
    if not expected:
        return problems + ["boot 1: the emulator's boot script writes nothing to the chip"]
    if after != expected:
        def text(sequence):
            return " ".join(f"{port:02X}:{value:02X}" for port, value in sequence)
        problems.append(f"boot 1: after the wake the chip's ports got {len(after)} writes [{text(after)}], the "
                        f"emulator's boot script has {len(expected)} [{text(expected)}]")
    return problems


def check_boot_2(run, facts, emulated_report):
    problems = check_driver("boot 2", run, facts, emulated_report)
    uarts = our_uart(facts)
    if [status for _, status in uarts] != [0]:
        problems.append(f"boot 2: the ACPI devices with path {UART_PATH} are {uarts}, expected one with status 0")
    ttys = ttys_of_our_uart(facts)
    if ttys:
        problems.append(f"boot 2: Serial Port A is disabled, yet {sorted(ttys)} lead to {UART_PATH}")
    return problems


# ---- The boots -------------------------------------------------------------------------------


def startup_script(setvar, s3):
    lines = ["@echo -off", "fs0:", "echo MARLOWBECK-START", setup_page.SHOW_VARIABLE, "echo MARLOWBECK-STORED"]
    if setvar is not None:
        lines += [setup_page.store_variable(setvar), "echo MARLOWBECK-SET"]
    options = "console=ttyS0 quiet iomem=relaxed" + (" marlowbeck.s3=1" if s3 else "")
    lines += [f"fs0:\\vmlinuz initrd=\\initrd.img {options}"]
    return qemu_harness.shell_script(lines)


def main():
    parser = qemu_harness.argument_parser(
        __doc__, qemu_harness.STANDARD_INPUTS + (("--cache", "where the kernel and busybox are kept between runs"),),
        150.0, "each QEMU run", show=("console", "the consoles"), live=True)
    args = parser.parse_args()

    tools = qemu_harness.standard_firmware(args.firmware, args.qemu)
    if tools is None:
        return 1
    try:
        vmlinuz = linux_guest.kernel(args.cache)
        initrd = linux_guest.initramfs(linux_guest.busybox(args.cache), GUEST_INIT)
    except (linux_guest.GuestError, subprocess.TimeoutExpired) as e:
        print(f"could not get the guest: {e}")
        return 1

    runs = []
    problems = []
    with tempfile.TemporaryDirectory(prefix="marlowbeck-qemu-linux-") as work:
        emulator = qemu_harness.Emulator(args.emulator, args.setup_image, work)
        default_run = emulator.boot()
        disabled = bytearray.fromhex(default_run["setup_variable_hex"])
        disabled[SERIAL_PORT_A_MODE] = 0
        disabled_run = emulator.boot(bytes(disabled))

        volume, variables = qemu_harness.work_files(work, tools, {"vmlinuz": vmlinuz})
        with open(os.path.join(volume, "initrd.img"), "wb") as f:
            f.write(initrd)
        uart = qemu_harness.Uart3e8(work)

        for name, setvar, s3 in (("boot 1", bytes(disabled), True), ("boot 2", None, False)):
            qemu_harness.write_startup(volume, startup_script(setvar, s3))
            uart.clear()
            run = qemu_harness.run_standard(tools, volume, variables, work, args.timeout, uart.arguments, trace=s3,
                                            live=args.live, wake_after=b"@@ SUSPENDING" if s3 else None)
            uart_bytes = uart.sent()
            runs.append((name, run, uart_bytes))
            facts = guest_facts(run.console)
            run_problems = [f"{name}: {p}" for p in run.failures(args.timeout, "END" in facts["markers"],
                                                                 "the guest's /init did not finish")]
            if not run_problems:
                if name == "boot 1":
                    run_problems += check_boot_1(run, facts, uart_bytes, default_run)
                    run_problems += check_resume(run, facts, default_run)
                else:
                    run_problems += check_boot_2(run, facts, disabled_run)
            problems += run_problems
            if run.problems(args.timeout):
                break

    logs = []
    for name, run, uart_bytes in runs:
        logs += run.logs(name) + [(f"{name}: 16550 at 0x3E8", repr(uart_bytes))]
    times = ", ".join(f"{name} {run.elapsed:.1f} s" for name, run, _ in runs)
    options = emulator.options
    platform = f"emulator options {' '.join(options)}" if options else "the emulator's default platform"
    return qemu_harness.conclude(
        "Linux test", problems, logs, args.show_console,
        f"Linux test passed: the dispatched driver's SSDT and UART in Linux, the tty at 0x3E8 written, S3 resume "
        f"replayed the emulator's chip writes ({platform}), Serial Port A disabled on the next boot ({times})")


if __name__ == "__main__":
    sys.exit(main())
