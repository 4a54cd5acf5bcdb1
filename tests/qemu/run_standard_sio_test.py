#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The standard Super I/O child in real firmware: QEMU's q35 machine under
OVMF, with a 16550 at 0x3E8 (IRQ 4) whose output goes to a file.

The test image MarlowbeckDxeSioTest.efi (the setup test image whose board
table also asks for UART 0's standard child under the LPC bridge 00:1F.0)
is loaded from the UEFI shell, the controllers are connected (connect -r),
and the shell's dh -d lists the handles with the Super I/O protocol and
those with the serial I/O protocol. Then MarlowbeckSerialWrite.efi writes a
line through the serial I/O protocol of the port made of that child.

Passing means: the child is there with the path PciRoot/Pci(0x1F,0x0)/
Serial(0x11), its parent the bridge; the firmware's own serial driver (the
driver that manages the firmware's own COM1 child, Serial(0x0)) manages it
and made a child of it with the serial I/O protocol and a UART node after
the child's path; the Super I/O protocol gives the UART's resources (I/O
0x3E8, 8 ports; IRQ 4); the line appears, once, on the file of the 16550 at
0x3E8 and not on the console. The run has a hard time bound; on failure
the console output and the file's bytes are printed.
"""
import re
import sys
import tempfile

import qemu_harness

IMAGE = "MarlowbeckDxeSioTest.efi"
WRITER = "MarlowbeckSerialWrite.efi"
# What MarlowbeckSerialWrite.efi writes.
LINE = b"MARLOWBECK-SERIAL-IO UART 0 through the firmware's serial stack\r\n"

BRIDGE_TEXT = "PciRoot(0x0)/Pci(0x1F,0x0)"
# The shell's text form of ACPI PNP0501 is Serial(UID); UART 0's UID is 0x11.
CHILD_TEXT = BRIDGE_TEXT + "/Serial(0x11)"
FIRMWARE_COM1_TEXT = BRIDGE_TEXT + "/Serial(0x0)"
# The child's path as bytes: ACPI PNP0A03 UID 0 (the root bridge), PCI
# function 0 device 0x1F, ACPI PNP0501 UID 0x11; a serial driver's port adds
# a UART node (type 3, subtype 14, 19 bytes) before the end node.
CHILD_PATH = bytes.fromhex("02010C00D041030A00000000 01010600 00 1F 02010C00D041010511000000")
UART_NODE_HEAD = bytes.fromhex("030E1300")
END_NODE = bytes.fromhex("7FFF0400")
# GetResources: an I/O port descriptor (16-bit decode, minimum and maximum
# 0x3E8, alignment 1, 8 ports), an IRQ descriptor with mask bit 4, an end tag
# whose checksum makes the list sum to zero.
RESOURCES = bytes.fromhex("4701E803E8030108" "221000" "79")
RESOURCES += bytes([(-sum(RESOURCES)) & 0xFF])
# The chip model after the driver: UART 0 active at 0x3E8, the 16550's base.
EXPECTED_BASE = {"0.30": "01", "0.60": "03", "0.61": "E8"}


def parse_dh(text):
    """dh -d records: {handle: {"path", "managed", "parents", "children"}},
    the last three {handle: name} as the shell lists them."""
    records = {}
    current = None
    listing = None
    for line in text.splitlines():
        head = re.match(r"^([0-9A-F]+): ", line)
        if head:
            current = records.setdefault(head.group(1), {"path": None, "managed": {}, "parents": {}, "children": {}})
            listing = None
            continue
        if current is None:
            continue
        field = re.match(r"^\s+(Device Path|Managed by|Parent Controllers|Child Controllers)\s*: ?(.*?)\s*$", line)
        if field:
            name, value = field.groups()
            if name == "Device Path":
                current["path"] = value
                listing = None
            else:
                listing = {"Managed by": "managed", "Parent Controllers": "parents",
                           "Child Controllers": "children"}[name]
            continue
        entry = re.match(r"^\s+(?:Drv|Parent|Child)\[([0-9A-F]+)\]\s*: (.*?)\s*$", line)
        if entry and listing:
            current[listing][entry.group(1)] = entry.group(2)
        elif re.match(r"^\s+\S[^:]*: ", line):
            listing = None
    return records


def handles_with_path(records, path):
    return [handle for handle, record in records.items() if record["path"] == path]


def hex_block(text, tag):
    data = bytearray()
    for offset, digits in re.findall(r"^" + tag + r" ([0-9A-F]{4}):([0-9A-F]*)$", text, re.MULTILINE):
        if int(offset, 16) != len(data):
            return None
        data.extend(bytes.fromhex(digits))
    return bytes(data)


def writer_value(text, what):
    m = re.search(r"MARLOWBECK-SERIAL " + what + r"=([0-9A-F]{16})", text)
    return int(m.group(1), 16) if m else None


def check_load(console):
    text = qemu_harness.section(console, "MARLOWBECK-START", "MARLOWBECK-LOADED")
    entry = re.search(r"MARLOWBECK-TEST entry=([0-9A-F]{16})", text)
    chip = re.search(r"MARLOWBECK-CHIP (.*)", text)
    if entry is None or chip is None:
        return ["the test image printed no report (did it load?)"]
    problems = []
    if entry.group(1) != qemu_harness.EFI_SUCCESS:
        problems.append(f"the entry returned {entry.group(1)}")
    registers = dict(item.split("=") for item in chip.group(1).split())
    if any(registers.get(k) != v for k, v in EXPECTED_BASE.items()):
        problems.append(f"the chip's UART 0 registers are {registers}, expected {EXPECTED_BASE} (active at 0x3E8)")
    return problems


def check_binding(console):
    """The child, its parent and manager from dh -d -p Sio; its port from
    dh -d -p SerialIo. Returns (problems, the managing driver's name)."""
    sio = parse_dh(qemu_harness.section(console, "MARLOWBECK-CONNECTED", "MARLOWBECK-SIO-LISTED"))
    serial = parse_dh(qemu_harness.section(console, "MARLOWBECK-SIO-LISTED", "MARLOWBECK-SERIAL-LISTED"))
    children = handles_with_path(sio, CHILD_TEXT)
    if len(children) != 1:
        return [f"dh -p Sio lists {len(children)} handles with the path {CHILD_TEXT}, expected one"], None
    child = sio[children[0]]
    problems = []
    if list(child["parents"].values()) != [BRIDGE_TEXT]:
        problems.append(f"the child's parent controllers are {child['parents']}, expected the bridge {BRIDGE_TEXT}")
    firmware_com1 = handles_with_path(sio, FIRMWARE_COM1_TEXT)
    firmware_drivers = sio[firmware_com1[0]]["managed"] if len(firmware_com1) == 1 else {}
    if not firmware_drivers:
        return problems + [f"no driver manages the firmware's own {FIRMWARE_COM1_TEXT}, to compare with"], None
    if child["managed"] != firmware_drivers:
        problems.append(f"the child is managed by {child['managed']}, the firmware's COM1 child by "
                        f"{firmware_drivers}; expected the same serial driver")
    ports = [handle for handle in child["children"]
             if handle in serial and (serial[handle]["path"] or "").startswith(CHILD_TEXT + "/Uart(")]
    if len(ports) != 1:
        problems.append(f"the child's child controllers {child['children']} hold no one handle with the serial I/O "
                        f"protocol and a path {CHILD_TEXT}/Uart(...) (dh -p SerialIo: "
                        f"{ {h: r['path'] for h, r in serial.items()} })")
    elif list(serial[ports[0]]["parents"]) != children:
        problems.append(f"the port {ports[0]} has the parents {serial[ports[0]]['parents']}, expected {children[0]}")
    return problems, ", ".join(child["managed"].values())


def check_writer(console):
    text = qemu_harness.section(console, "MARLOWBECK-SERIAL-LISTED", "MARLOWBECK-WRITTEN")
    if writer_value(text, "done") is None:
        return [f"{WRITER} did not finish"]
    problems = []
    if writer_value(text, "matched") != 1:
        problems.append(f"{WRITER} found {writer_value(text, 'matched')} serial I/O handles under UART 0's child, "
                        "expected one")
        return problems
    path = hex_block(text, "@P")
    expected_length = len(CHILD_PATH) + 19 + len(END_NODE)
    if path is None or not (path.startswith(CHILD_PATH) and path[len(CHILD_PATH):len(CHILD_PATH) + 4] ==
                            UART_NODE_HEAD and path.endswith(END_NODE) and len(path) == expected_length):
        problems.append(f"the port's path is {path.hex() if path else None}, expected {CHILD_PATH.hex()}, a UART "
                        "node and the end node")
    resources = hex_block(text, "@R")
    if writer_value(text, "resources") != 0 or resources != RESOURCES:
        problems.append(f"the child's GetResources gave {writer_value(text, 'resources')} and "
                        f"{resources.hex() if resources else None}, expected {RESOURCES.hex()}")
    if writer_value(text, "write") != 0 or writer_value(text, "written") != len(LINE):
        problems.append(f"Write returned {writer_value(text, 'write')} having taken {writer_value(text, 'written')} "
                        f"bytes, expected success and {len(LINE)}")
    return problems


def startup_script():
    return qemu_harness.shell_script([
        "@echo -off", "fs0:", "echo MARLOWBECK-START",
        f"load fs0:\\{IMAGE}", "echo MARLOWBECK-LOADED",
        "connect -r", "echo MARLOWBECK-CONNECTED",
        "dh -d -p Sio", "echo MARLOWBECK-SIO-LISTED",
        "dh -d -p SerialIo", "echo MARLOWBECK-SERIAL-LISTED",
        f"fs0:\\{WRITER}", "echo MARLOWBECK-WRITTEN",
        f"echo {qemu_harness.RESET_MARKER}", "reset -s"])


def main():
    parser = qemu_harness.argument_parser(__doc__, (("--image", IMAGE), ("--writer", WRITER)), 100.0, "the QEMU run",
                                          show=("console", "the console output"))
    args = parser.parse_args()

    tools = qemu_harness.firmware_and_files(args.qemu, (args.image, args.writer))
    if tools is None:
        return 1
    with tempfile.TemporaryDirectory(prefix="marlowbeck-qemu-sio-") as work:
        volume, variables = qemu_harness.work_files(work, tools, {IMAGE: args.image, WRITER: args.writer})
        qemu_harness.write_startup(volume, startup_script())
        uart = qemu_harness.Uart3e8(work)
        result = qemu_harness.run(tools, volume, variables, args.timeout, uart.arguments)
        uart_bytes = uart.sent()

    console = result.console
    problems = result.failures(args.timeout)
    driver = None
    if not problems:
        problems += check_load(console)
        binding, driver = check_binding(console)
        problems += binding
        problems += check_writer(console)
        if uart_bytes.count(LINE) != 1:
            problems.append(f"the 16550 at 0x3E8 sent {uart_bytes!r}, which does not hold the line {LINE!r} once")
        if LINE.decode("ascii").strip() in console:
            problems.append("the line went to the console too")
    return qemu_harness.conclude(
        "Standard Super I/O test", problems, [("QEMU", console), ("16550 at 0x3E8", repr(uart_bytes))],
        args.show_console,
        f"Standard Super I/O test passed in OVMF: UART 0's child under {BRIDGE_TEXT} bound by the firmware's serial "
        f"driver ({driver}), a line written through its serial I/O reached the 16550 at 0x3E8 "
        f"({result.elapsed:.1f} s)")


if __name__ == "__main__":
    sys.exit(main())
