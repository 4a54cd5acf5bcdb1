#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The setup page in real firmware: QEMU's q35 machine under OVMF.

The test image MarlowbeckDxeSetupTest.efi (the setup image with a chip
model behind its port layer and a built-in board table whose UART 0 block
has a selectable COM-mode record, default RS485) is loaded from the UEFI
shell on two boots of one machine, that is, with one variable store.

First boot (no variable): the entry succeeds; OVMF's configuration routing
calls the driver's ExtractConfig and RouteConfig while the driver sets its
defaults; the variable lands in OVMF's store, and the shell's dmpstore
shows all 67 bytes as the setup variable's layout gives them;
MarlowbeckHiiDump.efi then prints the package list, the variable's
configuration and its standard defaults as OVMF holds them, which are held
against the RS232/RS485 question's bytes, the stored bytes and the defaults
of the form, and against what the emulated platform gives for the shipped
setup image on the same board.

Second boot: the variable is found and validated (ExtractConfig through
the routing), applied (the COM type reaches the chip), and nothing writes
it: no SetVariable of it, and dmpstore shows the same bytes.

Third boot: the shell's setvar first stores the variable with RS232 for
UART 0, as a user's choice in the form would; the driver then programs
RS232 although the board's record says RS485, and again writes nothing.

Every expected value is written out here from the setup variable's layout,
the form's defaults and the question's encoding. The runs have a hard time
bound; on failure the console output of each is printed.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import qemu_harness

GUID_TEXT = "CD2E75EC-4162-411D-B7F1-E1D882E697AB"
GUID_BYTES = bytes.fromhex("EC752ECD62411D41B7F1E1D882E697AB")
VARIABLE = "MarlowbeckSetup00"
VARIABLE_SIZE = 67
# The shell's commands that show and store the variable.
SHOW_VARIABLE = f"dmpstore {VARIABLE} -guid {GUID_TEXT}"


def store_variable(data):
    return f"setvar {VARIABLE} -guid {GUID_TEXT} -nv -rt -bs ={data.hex().upper()}"


# ---- Expected values ----------------------------------------------------------------------

# The form's standard defaults per record (mode, base, IRQ or count mode,
# counter); None where the form has no question.
RECORD_DEFAULTS = [
    (1, 0x03E8, 4, None),
    (0, 0x02F8, 3, None),
    (0, 0x03E8, 4, None),
    (0, 0x02E8, 3, None),
    (0, None, 0, 38),  # the watchdog record: enable, count mode, time-out count
]
RECORD_SIZE = 12
MODE, BASE, COUNTER, IRQ = 5, 6, 8, 10
TYPE, INSTANCE = 3, 4
DEVICE_COUNT = 60
COM_TYPE = 61
# The device table gives records to its UART, UART and watchdog rows (three),
# and only row 0 (UART 0, enabled) names its device in its record.
EXPECTED_DEVICE_COUNT = 3
EXPECTED_RECORD_DEVICES = {0: (0x01, 0)}
# The board's COM-mode record for UART 0: RS485.
EXPECTED_COM_TYPES = [1, 0, 0, 0, 0, 0]


def expected_variable():
    data = bytearray(VARIABLE_SIZE)
    for index, (mode, base, irq, counter) in enumerate(RECORD_DEFAULTS):
        at = index * RECORD_SIZE
        data[at + MODE] = mode
        if base is not None:
            data[at + BASE:at + BASE + 2] = base.to_bytes(2, "little")
        data[at + IRQ] = irq
        if counter is not None:
            data[at + COUNTER] = counter
    for index, (device_type, instance) in EXPECTED_RECORD_DEVICES.items():
        data[index * RECORD_SIZE + TYPE] = device_type
        data[index * RECORD_SIZE + INSTANCE] = instance
    data[DEVICE_COUNT] = EXPECTED_DEVICE_COUNT
    data[COM_TYPE:COM_TYPE + 6] = bytes(EXPECTED_COM_TYPES)
    return bytes(data)


def expected_defaults():
    """offset -> (width, value) of default store 0: the form's defaults and the
    inserted RS232/RS485 question of UART 0 (default RS485)."""
    defaults = {}
    for index, (mode, base, irq, counter) in enumerate(RECORD_DEFAULTS):
        at = index * RECORD_SIZE
        defaults[at + MODE] = (1, mode)
        if base is not None:
            defaults[at + BASE] = (2, base)
        defaults[at + IRQ] = (1, irq)
        if counter is not None:
            defaults[at + COUNTER] = (1, counter)
    defaults[COM_TYPE] = (1, 1)
    return defaults


# The inserted question for UART 0 after label 0x4800: one-of 0x4850 on
# offset 61, prompt 28, help 31, callback flag, options RS232 (29, value 0)
# and RS485 (30, value 1, default), then the end opcode.
LABEL_0x4800 = bytes.fromhex("5F15" "35170B0FA0879341B266538C38AF48CE" "00" "0048")
COM_TYPE_QUESTION = bytes.fromhex(
    "05911C001F00504800403D000400000000" "09071D00000000" "09071E00100001" "2902")
# The chip after the driver: out of configuration mode; UART 0 active at
# 0x3E8 with the register table's IRQ 3 and RS485 (register 0xF0 bit 4);
# UART 1 and the watchdog inactive.
EXPECTED_CHIP = {"mode": "0", "0.30": "01", "0.60": "03", "0.61": "E8", "0.70": "03", "0.F0": "10", "1.30": "00",
                 "8.30": "00"}

# ---- Reading the console --------------------------------------------------------------------


def parse_trace(text):
    """The test image's report: entry status, routing calls, variable writes, chip."""
    m = re.search(r"MARLOWBECK-TEST entry=([0-9A-F]{16}) extract=([0-9A-F]{2})/([0-9A-F]{2}) "
                  r"route=([0-9A-F]{2})/([0-9A-F]{2})", text)
    v = re.search(r"MARLOWBECK-TEST setvar=([0-9A-F]{2})/([0-9A-F]{16})", text)
    c = re.search(r"MARLOWBECK-CHIP (.*)", text)
    if not (m and v and c):
        return None
    chip = dict(item.split("=") for item in c.group(1).split())
    return {"entry": m.group(1), "extract": int(m.group(2), 16), "extract_errors": int(m.group(3), 16),
            "route": int(m.group(4), 16), "route_errors": int(m.group(5), 16), "writes": int(v.group(1), 16),
            "write_status": v.group(2), "chip": chip}


def parse_dmpstore(text):
    """(attributes, bytes) of the one variable dmpstore printed, or None."""
    head = re.search(r"Variable (\S+) '" + GUID_TEXT + ":" + VARIABLE + r"' DataSize = 0x([0-9A-Fa-f]+)", text,
                     re.IGNORECASE)
    if head is None:
        return None
    data = bytearray()
    for line in text[head.end():].splitlines():
        row = re.match(r"\s*([0-9A-Fa-f]{8}): ((?:[0-9A-Fa-f]{2}[ -]?)+)", line)
        if row is None:
            if data:
                break
            continue
        if int(row.group(1), 16) != len(data):
            return None
        data.extend(bytes.fromhex(row.group(2).replace("-", " ")))
    if len(data) != int(head.group(2), 16):
        return None
    return head.group(1), bytes(data)


def stored_variable(console, start, end):
    """parse_dmpstore() of the console's section from start to end."""
    return parse_dmpstore(qemu_harness.section(console, start, end))


def block(text, tag):
    """The lines of one tagged block of MarlowbeckHiiDump.efi, joined."""
    if tag == "@L":
        rows = re.findall(r"^@L ([0-9A-F]{4}):([0-9A-F]*)$", text, re.MULTILINE)
        data = bytearray()
        for offset, digits in rows:
            if int(offset, 16) != len(data):
                return None
            data.extend(bytes.fromhex(digits))
        return bytes(data)
    chunks = re.findall(r"^" + tag + r" (.*)$", text, re.MULTILINE)
    if not chunks or chunks[-1] != "END":
        return None
    return "".join(chunks[:-1])


def dump_status(text, what):
    m = re.search(r"MARLOWBECK-DUMP " + what + r"=([0-9A-F]{16})", text)
    return m.group(1) if m else None


# ---- Package lists and configuration strings ----------------------------------------------------


def packages(image):
    """(GUID bytes, [(type, bytes)]) of an exported package list, or None."""
    if image is None or len(image) < 20 or int.from_bytes(image[16:20], "little") != len(image):
        return None
    result = []
    at = 20
    while at + 4 <= len(image):
        header = int.from_bytes(image[at:at + 4], "little")
        length, kind = header & 0xFFFFFF, header >> 24
        if length < 4 or at + length > len(image):
            return None
        result.append((kind, image[at:at + length]))
        at += length
        if kind == 0xDF:
            break
    return (image[:16], result) if at == len(image) else None


def package_key(kind, data):
    """A package's name for matching: its type, and a string package's language."""
    if kind == 0x04:
        language = data[46:data.index(0, 46)].decode("ascii")
        return f"strings {language}"
    return {0x02: "form", 0x08: "device path", 0xDF: "end"}.get(kind, f"type 0x{kind:02X}")


def config_sections(text):
    """A configuration string as [(header, [(name, value)])], split at each GUID=."""
    sections = []
    for part in re.split(r"&(?=GUID=)", text):
        pairs = [tuple(item.split("=", 1)) for item in part.split("&")]
        header = "&".join(f"{k}={v}" for k, v in pairs[:3])
        sections.append((header, pairs[3:]))
    return sections


def elements(pairs):
    """[(offset, width, value)] of OFFSET/WIDTH/VALUE triples; None if malformed."""
    result = []
    if len(pairs) % 3 != 0:
        return None
    for i in range(0, len(pairs), 3):
        names = [pairs[i][0], pairs[i + 1][0], pairs[i + 2][0]]
        if names != ["OFFSET", "WIDTH", "VALUE"]:
            return None
        result.append((int(pairs[i][1], 16), int(pairs[i + 1][1], 16), pairs[i + 2][1]))
    return result


def value_bytes(width, digits):
    """A VALUE's bytes: the digits are the value as a number, its bytes little-endian."""
    return int(digits, 16).to_bytes(width, "little")


# ---- The test ---------------------------------------------------------------------------------


def check_first_boot(console, emulated):
    problems = []
    trace = parse_trace(qemu_harness.section(console, "MARLOWBECK-START", "MARLOWBECK-LOADED"))
    if trace is None:
        return ["boot 1: the test image printed no report (did it load?)"], None
    if trace["entry"] != qemu_harness.EFI_SUCCESS:
        problems.append(f"boot 1: the entry returned {trace['entry']}")
    if not re.search(r"Image 'FS0:\\MarlowbeckDxeSetupTest.efi' loaded at \w+ - Success", console):
        problems.append("boot 1: the shell did not report the load as a success")
    if trace["extract"] < 1 or trace["route"] < 1 or trace["extract_errors"] or trace["route_errors"]:
        problems.append(f"boot 1: OVMF's routing made {trace['extract']} ExtractConfig calls "
                        f"({trace['extract_errors']} failed) and {trace['route']} RouteConfig calls "
                        f"({trace['route_errors']} failed) on the setup page; expected at least one of each, "
                        "none failed")
    # Creation writes the zeros, then each RouteConfig of the defaults, then
    # the record fill; device programming writes the board's COM types.
    writes = 3 + trace["route"]
    if trace["writes"] != writes or trace["write_status"] != qemu_harness.EFI_SUCCESS:
        problems.append(f"boot 1: {trace['writes']} writes of the variable, the last {trace['write_status']}; "
                        f"expected {writes}, the last EFI_SUCCESS")
    if trace["chip"] != EXPECTED_CHIP:
        problems.append(f"boot 1: chip registers {trace['chip']}, expected {EXPECTED_CHIP}")

    stored = stored_variable(console, "MARLOWBECK-LOADED", "MARLOWBECK-STORED")
    expected = expected_variable()
    if stored is None:
        problems.append("boot 1: dmpstore did not show the variable")
    else:
        attributes, data = stored
        if set(attributes.split("+")) != {"NV", "RT", "BS"}:
            problems.append(f"boot 1: the variable's attributes are {attributes}, expected NV+RT+BS")
        if data != expected:
            differing = [i for i in range(max(len(data), len(expected)))
                         if i >= len(data) or i >= len(expected) or data[i] != expected[i]]
            problems.append(f"boot 1: the stored variable is {data.hex()}, expected {expected.hex()} "
                            f"(bytes {differing} differ)")
    problems += check_dump(qemu_harness.section(console, "MARLOWBECK-STORED", "MARLOWBECK-DUMPED"), emulated,
                           stored[1] if stored else expected)
    return problems, stored[1] if stored else None


def check_package_list(exported, emulated):
    problems = []
    ours = packages(exported)
    theirs = packages(bytes.fromhex(emulated["package_list_hex"]))
    if ours is None:
        return ["dump: the exported package list is missing or malformed"]
    if ours[0] != GUID_BYTES:
        problems.append(f"dump: the package list's GUID is {ours[0].hex()}")
    if ours[1][-1][0] != 0xDF:
        problems.append("dump: the exported package list does not end with the end package")
    firmware = {package_key(*p): p[1] for p in ours[1]}
    emulator = {package_key(*p): p[1] for p in theirs[1]}
    if len(firmware) != len(ours[1]):
        problems.append("dump: two exported packages share a type and language")
    if sorted(firmware) != sorted(emulator):
        problems.append(f"dump: OVMF exported the packages {sorted(firmware)}, the emulator {sorted(emulator)}")
    for key in sorted(set(firmware) & set(emulator)):
        if firmware[key] != emulator[key]:
            problems.append(f"dump: the {key} package differs: OVMF {firmware[key].hex()}, emulator "
                            f"{emulator[key].hex()}")
    form = firmware.get("form", b"")
    label = form.find(LABEL_0x4800)
    if label < 0 or form[label + len(LABEL_0x4800):label + len(LABEL_0x4800) + len(COM_TYPE_QUESTION)] != \
            COM_TYPE_QUESTION:
        problems.append("dump: the form does not hold the RS232/RS485 question of UART 0 right after label 0x4800")
    return problems


def check_dump(text, emulated, stored):
    problems = []
    if dump_status(text, "matched") != "0000000000000001":
        return ["dump: the HII database does not hold exactly one package list of the setup form set"]
    problems += check_package_list(block(text, "@L"), emulated)

    header = block(text, "@H")
    if header != emulated["header"]:
        problems.append(f"dump: the header built from the setup handle's path is {header}, the emulator's "
                        f"{emulated['header']}")
    if qemu_harness.EFI_SUCCESS != dump_status(text, "extract") or \
            qemu_harness.EFI_SUCCESS != dump_status(text, "altcfg"):
        problems.append(f"dump: ExtractConfig gave {dump_status(text, 'extract')}, GetAltConfig "
                        f"{dump_status(text, 'altcfg')}")
        return problems
    extracted = config_sections(block(text, "@X") or "")
    # The configuration part: each element's value is the stored bytes.
    if not extracted or extracted[0][0] != header:
        problems.append("dump: ExtractConfig's result does not start with the variable's header")
    else:
        for offset, width, value in elements(extracted[0][1]) or []:
            if value_bytes(width, value) != stored[offset:offset + width]:
                problems.append(f"dump: ExtractConfig gives offset {offset} width {width} as {value}, the "
                                f"variable holds {stored[offset:offset + width].hex()}")
    alternatives = [pairs[0][1] for _, pairs in extracted[1:] if pairs and pairs[0][0] == "ALTCFG"]
    if "0000" not in alternatives:
        problems.append(f"dump: ExtractConfig's result carries the default stores {alternatives}, not 0000")

    problems += check_defaults(block(text, "@D"), emulated)
    return problems


def check_defaults(text, emulated):
    """OVMF's standard defaults against the form's and against the emulator's."""
    problems = []
    ours = config_sections(text or "")
    theirs = config_sections(emulated.get("altcfg", ""))
    if len(ours) != 1 or len(theirs) != 1:
        return [f"dump: GetAltConfig gave {len(ours)} configurations, the emulator {len(theirs)}; expected one"]
    if ours[0][0] != theirs[0][0]:
        problems.append(f"dump: GetAltConfig's header {ours[0][0]}, the emulator's {theirs[0][0]}")
    firmware = elements(ours[0][1])
    emulator = elements(theirs[0][1])
    if firmware is None or emulator is None:
        return problems + ["dump: a GetAltConfig result is not a list of OFFSET, WIDTH and VALUE elements"]
    defaults = {offset: (width, int(value, 16)) for offset, width, value in firmware}
    expected = expected_defaults()
    for offset, (width, value) in sorted(expected.items()):
        if defaults.get(offset) != (width, value):
            problems.append(f"dump: OVMF's default at offset {offset} is {defaults.get(offset)}, the form's "
                            f"({width}, {value})")
    # OVMF adds the questions that have no default, with the value 0.
    for offset, (width, value) in sorted(defaults.items()):
        if offset not in expected and value != 0:
            problems.append(f"dump: OVMF gives offset {offset} (width {width}) the default {value}, which the "
                            "form does not declare")
    # The emulator gives the declared defaults, in OVMF's order.
    declared = [element for element in firmware if element[0] in expected]
    if emulator != declared:
        problems.append(f"dump: the emulated routing's defaults {emulator} differ from OVMF's {declared}")
    return problems


def check_later_boot(name, console, stored_before, chip):
    """A boot that finds the variable: validated, applied, not written."""
    problems = []
    trace = parse_trace(qemu_harness.section(console, "MARLOWBECK-START", "MARLOWBECK-LOADED"))
    if trace is None:
        return [f"{name}: the test image printed no report (did it load?)"]
    if trace["entry"] != qemu_harness.EFI_SUCCESS:
        problems.append(f"{name}: the entry returned {trace['entry']}")
    if trace["extract"] < 1 or trace["extract_errors"]:
        problems.append(f"{name}: the stored variable was not validated through OVMF's routing "
                        f"({trace['extract']} ExtractConfig calls, {trace['extract_errors']} failed)")
    if trace["route"] != 0 or trace["writes"] != 0:
        problems.append(f"{name}: the variable was rewritten ({trace['route']} RouteConfig calls, "
                        f"{trace['writes']} SetVariable calls)")
    if trace["chip"] != chip:
        problems.append(f"{name}: chip registers {trace['chip']}, expected {chip}")
    stored = stored_variable(console, "MARLOWBECK-LOADED", "MARLOWBECK-STORED")
    if stored is None or stored[1] != stored_before:
        problems.append(f"{name}: dmpstore shows {stored[1].hex() if stored else None} after the load, "
                        f"{stored_before.hex() if stored_before else None} before it")
    return problems


def user_choice():
    """The variable with RS232 chosen for UART 0, and the chip it gives."""
    data = bytearray(expected_variable())
    data[COM_TYPE] = 0
    return bytes(data), dict(EXPECTED_CHIP, **{"0.F0": "00"})


def boot_script(image, dump, setvar=None):
    lines = ["@echo -off", "fs0:", "echo MARLOWBECK-START"]
    if setvar is not None:
        lines.append(store_variable(setvar))
    lines += [f"load fs0:\\{image}", "echo MARLOWBECK-LOADED", SHOW_VARIABLE, "echo MARLOWBECK-STORED"]
    if dump:
        lines += [f"fs0:\\{dump}", "echo MARLOWBECK-DUMPED"]
    return qemu_harness.shell_script(lines + [f"echo {qemu_harness.RESET_MARKER}", "reset -s"])


def main():
    parser = qemu_harness.argument_parser(
        __doc__, (("--image", "MarlowbeckDxeSetupTest.efi"), ("--dump", "MarlowbeckHiiDump.efi"),
                  ("--emulator", "the emulated_setup_page program"),
                  ("--setup-image", "the shipped setup image, for the emulator")),
        100.0, "all QEMU runs", show=("console", "the console output"))
    parser.add_argument("--qemu-arg", action="append", default=[],
                        help="a further QEMU argument, given to every boot (repeatable), e.g. a chardev and an "
                        "isa-serial device")
    args = parser.parse_args()

    tools = qemu_harness.firmware_and_files(args.qemu, (args.image, args.dump, args.emulator, args.setup_image))
    if tools is None:
        return 1
    emulated_run = subprocess.run([args.emulator, "--image", args.setup_image, "--board", qemu_harness.BOARD_TABLE],
                                  capture_output=True, text=True, timeout=60)
    if emulated_run.returncode != 0:
        print(f"the emulated boot failed:\n{emulated_run.stdout}{emulated_run.stderr}")
        return 1
    emulated = json.loads(emulated_run.stdout)

    deadline = qemu_harness.Deadline(args.timeout)
    runs = []
    with tempfile.TemporaryDirectory(prefix="marlowbeck-qemu-setup-") as work:
        image, dump = os.path.basename(args.image), os.path.basename(args.dump)
        # One copy of the variable store for every boot: the same machine.
        volume, variables = qemu_harness.work_files(work, tools, {image: args.image, dump: args.dump})
        chosen, _ = user_choice()
        for name, with_dump, setvar in (("boot 1", True, None), ("boot 2", False, None), ("boot 3", False, chosen)):
            qemu_harness.write_startup(volume, boot_script(image, dump if with_dump else None, setvar))
            runs.append((name, qemu_harness.run(tools, volume, variables, deadline.left(), args.qemu_arg)))
            if runs[-1][1].problems(args.timeout):
                break

    problems = []
    for name, result in runs:
        problems += [f"{name}: {p}" for p in result.failures(args.timeout)]
    if not problems:
        first, first_stored = check_first_boot(runs[0][1].console, emulated)
        problems += first
        problems += check_later_boot("boot 2", runs[1][1].console, first_stored, EXPECTED_CHIP)
        chosen, chip = user_choice()
        problems += check_later_boot("boot 3", runs[2][1].console, chosen, chip)
    times = ", ".join(f"{name} {result.elapsed:.1f} s" for name, result in runs)
    return qemu_harness.conclude(
        "Setup page test", problems, [(name, result.console) for name, result in runs], args.show_console,
        f"Setup page test passed in OVMF: variable created, page registered, defaults and package list match; "
        f"found, validated, applied and kept on later boots ({times})")


if __name__ == "__main__":
    sys.exit(main())
