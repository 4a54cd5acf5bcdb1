"""Pieces shared by the tests that boot the firmware image with the setup
test image in its volume, so that the firmware itself dispatches the
driver on every boot: the machine's QEMU arguments, the report the test
image writes to the debug port, and the emulated boot of the same board
and variable that the report is held against.
"""
import json
import os
import re
import subprocess

# q35 with SMM (the firmware image is the SMM build), secure flash, S3
# offered, and the debug console on port 0x402 written to a file.
def machine_arguments(debug_log):
    return ["-machine", "smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on",
            "-global", "ICH9-LPC.disable_s3=0", "-debugcon", f"file:{debug_log}",
            "-global", "isa-debugcon.iobase=0x402"]


# The board table built into the test image (testimage/test_board_table.h):
# UART 0 with a selectable COM-mode record whose default is RS485, then the
# end record. It is the emulated boot's board too.
TEST_BOARD_TABLE = bytes.fromhex("0004010002040101FF02")

# The chip's configuration ports (the test image's chip model answers on
# the pair the emulator's chip uses by default) and the registers of its
# protocol.
INDEX_PORT, DATA_PORT = 0x4E, 0x4F
LOGICAL_DEVICE_SELECT = 0x07
FIRST_DEVICE_REGISTER = 0x30


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


def parse_report(text):
    """The test image's report: entry status and the chip model's register
    file as {(device or None for a global register, register): value};
    None when the report is not whole."""
    entry = re.search(r"^MARLOWBECK-TEST entry=([0-9A-F]{16})", text, re.MULTILINE)
    if entry is None or not re.search(r"^MARLOWBECK-END$", text, re.MULTILINE):
        return None
    registers = {}
    for device, start, digits in re.findall(r"^MARLOWBECK-REGS (GL|[0-9A-F]{2}) ([0-9A-F]{2}):([0-9A-F]*)$", text,
                                            re.MULTILINE):
        values = bytes.fromhex(digits)
        for offset, value in enumerate(values):
            registers[(None if device == "GL" else int(device, 16), int(start, 16) + offset)] = value
    return {"entry": entry.group(1), "registers": registers}


def written_registers(port_trace):
    """{(device or None, register): last value} of every register the
    emulated driver wrote, decoded from the emulator's port trace."""
    written = {}
    index, device = None, None
    for direction, port, value in port_trace:
        if direction != "out":
            continue
        if port == INDEX_PORT:
            index = value
        elif port == DATA_PORT and index is not None:
            if index == LOGICAL_DEVICE_SELECT:
                device = value
            elif index < FIRST_DEVICE_REGISTER:
                written[(None, index)] = value
            else:
                written[(device, index)] = value
    return written


def register_name(key):
    device, register = key
    return f"global 0x{register:02X}" if device is None else f"device {device} 0x{register:02X}"


def chip_differences(report, emulated):
    """Each register the emulated driver wrote whose value in the test
    image's chip model differs from the emulator's chip."""
    problems = []
    chip = emulated["chip_registers"]
    for key in sorted(written_registers(emulated["port_trace"]), key=lambda k: (k[0] is not None, k)):
        device, register = key
        expected = chip["global"][register] if device is None else chip["ldn"].get(str(device), [None] * 256)[register]
        found = report["registers"].get(key)
        if found != expected:
            problems.append(f"{register_name(key)} is {found}, the emulator's chip holds {expected}")
    return problems


class Emulator:
    """Boots the setup image on the emulated platform with the test image's
    board and a stored variable, through marlowbeck-sim."""

    def __init__(self, tool, work):
        self.tool = tool
        self.board = os.path.join(work, "board.bin")
        with open(self.board, "wb") as f:
            f.write(TEST_BOARD_TABLE)

    def boot(self, variable, *arguments):
        command = [self.tool, "--setup", "--board", self.board, "--setup-variable",
                   "none" if variable is None else variable.hex().upper(), "--json", *arguments]
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
        return json.loads(result.stdout)


def stored_variable(emulated):
    hex_text = emulated["setup_variable_hex"]
    return None if hex_text is None else bytes.fromhex(hex_text)
