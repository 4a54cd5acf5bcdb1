# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs QEMU's q35 machine under OVMF with a FAT volume of files and a
startup.nsh for the UEFI shell, and returns the console text.

The run has a hard time bound: QEMU is killed (by its process id) when it
does not power off (the script's `reset -s`, or the guest's power-off) in
time. The variable store is a file the caller keeps, so that a second run
boots the same machine again.

The standard machine (run_standard()) is the one the firmware image
with the driver inside its volume needs: q35 with SMM, the code flash
secure, S3 offered, QEMU's debug console on port 0x402 written to a file,
and optionally QEMU's trace of port and memory-mapped writes.

The pieces every runner shares are here too: its command line, its work
folder (the FAT volume and the copy of the variable store), the checks
that a boot ran to its end, the emulator's boot of the same board, and
the report of the outcome, which prints every console on a failure.
"""
import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

OVMF_CODE_CANDIDATES = ["/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_CODE.fd"]
OVMF_VARS_CANDIDATES = ["/usr/share/OVMF/OVMF_VARS_4M.fd", "/usr/share/OVMF/OVMF_VARS.fd"]


def first_existing(paths):
    for path in paths:
        if os.path.exists(path):
            return path
    return None


def firmware(qemu_name="qemu-system-x86_64"):
    """(qemu, OVMF code, OVMF variable template), or None when one is missing."""
    qemu = shutil.which(qemu_name)
    code = first_existing(OVMF_CODE_CANDIDATES)
    variables = first_existing(OVMF_VARS_CANDIDATES)
    if qemu is None or code is None or variables is None:
        return None
    return qemu, code, variables


def missing(paths, what="file"):
    """Whether a path names no file, after saying which."""
    for path in paths:
        if not os.path.isfile(path):
            print(f"no {what} at {path}")
            return True
    return False


def firmware_and_files(qemu_name, paths):
    """firmware(qemu_name) once every path names a file, or None after
    saying what is missing."""
    tools = firmware(qemu_name)
    if tools is None:
        print("qemu-system-x86_64 or the OVMF firmware is not installed (scripts/ensure-packages.sh installs them)")
        return None
    return None if missing(paths) else tools


# The inputs of a runner of the standard machine.
STANDARD_INPUTS = (("--firmware", "the firmware image with the driver in its volume"),
                   ("--emulator", "marlowbeck-sim"),
                   ("--setup-image", "MarlowbeckDxeSetup.efi, for the emulator"))


def argument_parser(description, inputs, timeout, bound, show=None, live=False):
    """A runner's command line: each of inputs, (option, help), a required
    path; the hard time bound on `bound` (default timeout seconds); the QEMU
    program; with show, (name, what), --show-<name> to print what on
    success too; with live, --live."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option, help_text in inputs:
        parser.add_argument(option, required=True, help=help_text)
    parser.add_argument("--timeout", type=float, default=timeout, help=f"hard bound on {bound}, seconds")
    parser.add_argument("--qemu", default="qemu-system-x86_64")
    if show is not None:
        name, what = show
        parser.add_argument(f"--show-{name}", action="store_true", help=f"print {what} on success too")
    if live:
        parser.add_argument("--live", action="store_true", help="copy each console to standard output as it comes")
    return parser


def shell_script(lines):
    """The startup script's bytes: the shell reads scripts with DOS line ends."""
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def work_files(work, tools, files=None):
    """(volume, store) in the work folder: the FAT volume's folder, holding
    a copy of each of files ({name: path}), and a copy of the variable
    template, which the firmware writes (the caller keeps it for later
    boots of the same machine)."""
    volume = os.path.join(work, "volume")
    os.mkdir(volume)
    for name, path in (files or {}).items():
        shutil.copyfile(path, os.path.join(volume, name))
    store = os.path.join(work, "vars.fd")
    shutil.copyfile(tools[2], store)
    return volume, store


def write_startup(volume, script):
    """The shell's startup.nsh on the volume, the bytes of shell_script()."""
    with open(os.path.join(volume, "startup.nsh"), "wb") as f:
        f.write(script)


def read_text(path):
    """A log file's text without carriage returns; empty when there is none."""
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1").replace("\r", "")
    except OSError:
        return ""


def section(console, start, end):
    """The console from the first start marker to the next end marker after
    it; empty when either is missing."""
    a = console.find(start)
    b = console.find(end, a + 1) if a >= 0 else -1
    return console[a:b] if a >= 0 and b >= 0 else ""


class Deadline:
    """The time left of one bound shared by several runs: at least a second
    for each."""

    def __init__(self, total):
        self.total = total
        self.began = time.monotonic()

    def elapsed(self):
        return time.monotonic() - self.began

    def left(self):
        return max(self.total - self.elapsed(), 1.0)


class Uart3e8:
    """A 16550 at 0x3E8 with IRQ 4 (QEMU's isa-serial) whose output goes to
    a file in the work folder."""

    def __init__(self, work):
        self.path = os.path.join(work, "uart-3e8.bin")
        self.arguments = ["-chardev", f"file,id=uart3e8,path={self.path}",
                          "-device", "isa-serial,chardev=uart3e8,iobase=0x3e8,irq=4"]

    def clear(self):
        if os.path.exists(self.path):
            os.remove(self.path)

    def sent(self):
        """The bytes the UART has sent, empty when it has sent none."""
        if not os.path.exists(self.path):
            return b""
        with open(self.path, "rb") as f:
            return f.read()


def strip_escapes(raw):
    text = raw.decode("latin-1")
    text = re.sub(r"\x1b\[[0-9;?=]*[A-Za-z]", "", text)
    text = re.sub(r"\x1b[()][A-Za-z0-9]", "", text)
    return text.replace("\r", "")


class Run:
    def __init__(self, console, returncode, timed_out, elapsed):
        self.console = console
        self.returncode = returncode
        self.timed_out = timed_out
        self.elapsed = elapsed

    def problems(self, timeout):
        if self.timed_out:
            return [f"QEMU did not power off within {timeout:.0f} s and was killed"]
        if self.returncode != 0:
            return [f"QEMU exited with status {self.returncode}"]
        return []

    def failures(self, timeout, finished=None, unfinished="the script did not reach reset -s"):
        """What makes the boot's own checks moot: QEMU's problems, the
        script's end not reached (by default, its reset marker not shown;
        else as finished says) and a processor exception."""
        problems = self.problems(timeout)
        if not (RESET_MARKER in self.console if finished is None else finished):
            problems.append(unfinished)
        if "Exception Type" in self.console:
            problems.append("a processor exception")
        return problems


# What a startup script echoes just before its reset -s.
RESET_MARKER = "MARLOWBECK-RESETTING"


def machine_command(qemu, code, variables, volume, machine=("-machine", "q35"), memory="256",
                    serial=("-serial", "stdio")):
    """QEMU's command for the machine under TCG with no display, network or
    monitor, and no reboot: code in the read-only flash, variables in the
    writable one, the folder volume as a FAT disk, the console as serial
    says."""
    return [
        qemu, *machine, "-accel", "tcg", "-m", memory, "-display", "none", "-no-reboot",
        "-net", "none", "-monitor", "none", *serial,
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={code}",
        "-drive", f"if=pflash,format=raw,unit=1,file={variables}",
        "-drive", f"format=raw,file=fat:rw:{volume}",
    ]


def run(tools, volume, variables, timeout, extra_arguments=(), machine=("-machine", "q35"), memory="256",
        live=False, on_console=None):
    """Boots the machine with `volume` as its FAT disk and `variables` as its
    variable store; extra_arguments go to QEMU as they are (further devices).
    With live, the console is also copied to standard output as it comes;
    on_console, when given, is called with the console's bytes so far after
    each piece of it (from another thread)."""
    qemu, code, _ = tools
    command = machine_command(qemu, code, variables, volume, machine, memory) + list(extra_arguments)
    began = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    # The shell's five-second countdown before startup.nsh stays: keys sent
    # to the serial console do not reach it in this firmware.
    output = bytearray()

    def reader():
        while True:
            chunk = process.stdout.read1(4096)
            if not chunk:
                return
            output.extend(chunk)
            if live:
                sys.stdout.buffer.write(chunk)
                sys.stdout.buffer.flush()
            if on_console is not None:
                on_console(bytes(output))

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    timed_out = False
    try:
        returncode = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        process.kill()
        returncode = process.wait()
    thread.join(timeout=5)
    return Run(strip_escapes(bytes(output)), returncode, timed_out, time.monotonic() - began)


# ---- The standard machine: the firmware image with the driver in its volume ----------------

# q35 with SMM (the firmware's S3 resume and variable store need it), the
# code flash writable only from SMM, and S3 offered to the guest.
STANDARD_MACHINE = ("-machine", "q35,smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on",
                    "-global", "ICH9-LPC.disable_s3=0")
DEBUG_PORT = "0x402"


def debug_console(path):
    """QEMU's arguments that write the debug port's output to path."""
    return ["-debugcon", f"file:{path}", "-global", f"isa-debugcon.iobase={DEBUG_PORT}"]


def standard_firmware(code, qemu_name="qemu-system-x86_64", files=()):
    """(qemu, code, variable template) for the standard machine with the
    firmware image `code`, once each of files names a file too, or None
    after saying what is missing."""
    tools = firmware_and_files(qemu_name, ())
    if tools is None or missing([code], "firmware image") or missing(files):
        return None
    return tools[0], code, tools[2]


class StandardRun(Run):
    """A run of the standard machine: the console, the debug console's text
    and, when asked for, the lines of QEMU's write trace."""

    def __init__(self, result, debug_log, trace_lines):
        super().__init__(result.console, result.returncode, result.timed_out, result.elapsed)
        self.debug_log = debug_log
        self.trace_lines = trace_lines

    def logs(self, name):
        """(title, text) pairs for report_failure."""
        return [(f"{name}: console", self.console), (f"{name}: debug port {DEBUG_PORT}", self.debug_log)]


class Waker:
    """Wakes a guest suspended to RAM through QEMU's QMP socket, as the
    monitor's system_wakeup does: once the console shows `armed_by`, the
    machine's run state is asked every WAKER_POLL seconds and a suspended
    machine is woken, once."""

    def __init__(self, socket_path, armed_by):
        self.socket_path = socket_path
        self.armed_by = armed_by
        self.armed = threading.Event()
        self.stopped = threading.Event()
        self.woken = False
        self.thread = threading.Thread(target=self._wake, daemon=True)
        self.thread.start()

    def console(self, output):
        if not self.armed.is_set() and self.armed_by in output:
            self.armed.set()

    def stop(self):
        self.stopped.set()
        self.armed.set()
        self.thread.join(timeout=5)

    def _wake(self):
        self.armed.wait()
        connection = None
        try:
            while not self.stopped.is_set() and not self.woken:
                if connection is None:
                    connection = Qmp.connect(self.socket_path)
                if connection is not None and connection.command("query-status").get("return", {}).get(
                        "status") == "suspended":
                    connection.command("system_wakeup")
                    self.woken = True
                    break
                self.stopped.wait(WAKER_POLL)
        except (OSError, ValueError):
            pass
        finally:
            if connection is not None:
                connection.close()


WAKER_POLL = 0.5
QMP_TIMEOUT = 10


class Qmp:
    """One connection to QEMU's QMP socket, in command mode."""

    def __init__(self, connection):
        self.connection = connection
        self.reader = connection.makefile("rb")

    @staticmethod
    def connect(path):
        """The connection, or None while QEMU has no socket yet."""
        try:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.settimeout(QMP_TIMEOUT)
            connection.connect(path)
        except OSError:
            return None
        qmp = Qmp(connection)
        qmp.reader.readline()  # the greeting
        qmp.command("qmp_capabilities")
        return qmp

    def command(self, name):
        """The answer to one command; events that come before it are skipped."""
        self.connection.sendall(json.dumps({"execute": name}).encode("ascii") + b"\n")
        while True:
            line = self.reader.readline()
            if not line:
                raise OSError("QMP closed")
            message = json.loads(line)
            if "return" in message or "error" in message:
                return message

    def close(self):
        self.reader.close()
        self.connection.close()


def run_standard(tools, volume, variables, work, timeout, extra_arguments=(), trace=False, memory="512",
                 live=False, wake_after=None):
    """Boots the standard machine; the debug console's file and the trace
    file are made in `work`. With trace, QEMU traces every write that
    reaches a port or a memory-mapped region (memory_region_ops_write); a
    port that no device decodes shows as a write to the region "io". With
    wake_after (console bytes), a guest that suspends to RAM after the
    console shows them is woken through QMP."""
    debug_file = os.path.join(work, "debugcon.log")
    trace_file = os.path.join(work, "writes.trace")
    for path in (debug_file, trace_file):
        if os.path.exists(path):
            os.remove(path)
    arguments = debug_console(debug_file)
    if trace:
        arguments += ["-trace", f"enable=memory_region_ops_write,file={trace_file}"]
    waker = None
    if wake_after is not None:
        socket_path = os.path.join(work, "qmp.socket")
        arguments += ["-qmp", f"unix:{socket_path},server=on,wait=off"]
        waker = Waker(socket_path, wake_after)
    try:
        result = run(tools, volume, variables, timeout, arguments + list(extra_arguments), STANDARD_MACHINE, memory,
                     live, waker.console if waker else None)
    finally:
        if waker is not None:
            waker.stop()
    debug_log = read_text(debug_file)
    trace_lines = []
    if trace and os.path.exists(trace_file):
        with open(trace_file, "rb") as f:
            trace_lines = f.read().decode("latin-1").splitlines()
    return StandardRun(result, debug_log, trace_lines)


TRACE_WRITE = re.compile(r"memory_region_ops_write .*?addr (0x[0-9a-fA-F]+) value (0x[0-9a-fA-F]+) size (\d+)"
                         r" name '([^']*)'")


def traced_writes(trace_lines):
    """[(region name, address, value, size)] of the trace's writes, in order."""
    writes = []
    for line in trace_lines:
        m = TRACE_WRITE.search(line)
        if m:
            writes.append((m.group(4), int(m.group(1), 16), int(m.group(2), 16), int(m.group(3))))
    return writes


def driver_reports(debug_log):
    """The test image's reports on the debug port, one for each time its
    entry ran: {"entry": status, "chip": {"<dev>.<reg>": value}, "global":
    bytes 0x00-0x2F, "devices": {device: bytes 0x30-0xFF}, "complete": the
    closing line came}."""
    reports = []
    current = None
    for line in debug_log.splitlines():
        line = line.strip()
        m = re.match(r"MARLOWBECK-TEST entry=([0-9A-F]{16})", line)
        if m:
            current = {"entry": m.group(1), "chip": {}, "global": None, "devices": {}, "complete": False}
            reports.append(current)
            continue
        if current is None:
            continue
        if line.startswith("MARLOWBECK-CHIP "):
            current["chip"] = dict(item.split("=") for item in line.split()[1:])
        elif line.startswith("MARLOWBECK-REGS GL 00:"):
            current["global"] = bytes.fromhex(line.split(":", 1)[1])
        elif line.startswith("MARLOWBECK-REGS "):
            m = re.match(r"MARLOWBECK-REGS ([0-9A-F]{2}) 30:([0-9A-F]*)$", line)
            if m:
                current["devices"][int(m.group(1), 16)] = bytes.fromhex(m.group(2))
        elif line == "MARLOWBECK-END":
            current["complete"] = True
    return reports


EFI_SUCCESS = "0000000000000000"
# The chip's logical-device select register and its first per-device one.
DEVICE_SELECT = 0x07
FIRST_DEVICE_REGISTER = 0x30


def check_registers(name, reports, emulated_report):
    """One complete report of a successful entry, whose chip model holds the
    register file the emulator's chip holds after the same boot (the
    emulator's --json report)."""
    if len(reports) != 1 or not reports[0]["complete"]:
        return [f"{name}: the debug port holds {len(reports)} reports of the driver's entry "
                f"({'complete' if reports and reports[0]['complete'] else 'incomplete'}); expected one complete"]
    report = reports[0]
    problems = []
    if report["entry"] != EFI_SUCCESS:
        problems.append(f"{name}: the dispatched driver's entry returned {report['entry']}")
    chip = emulated_report["chip_registers"]
    expected_global = bytes(chip["global"][:FIRST_DEVICE_REGISTER])
    got_global = report["global"] or b""
    skip = {DEVICE_SELECT}
    if len(got_global) != FIRST_DEVICE_REGISTER or any(
            got_global[i] != expected_global[i] for i in range(FIRST_DEVICE_REGISTER) if i not in skip):
        problems.append(f"{name}: global registers {got_global.hex()}, the emulator's {expected_global.hex()} "
                        "(register 0x07 aside)")
    for device, values in chip["ldn"].items():
        expected = bytes(values[FIRST_DEVICE_REGISTER:])
        got = report["devices"].get(int(device))
        if got != expected:
            problems.append(f"{name}: logical device {device} registers 0x30-0xFF are "
                            f"{got.hex() if got else None}, the emulator's {expected.hex()}")
    return problems


# ---- The emulator's boot of the same board -------------------------------------------------

# The board table built into the test images (testimage/test_board_table.h):
# UART 0 with a selectable COM-mode record, default RS485, then the end. It
# is the input both the firmware and the emulator boot with.
BOARD_TABLE = "0004010002040101FF02"

# The emulator's options for the platform OVMF is (the ACPI table
# protocol, no boot-script PCDs, the S3 save-state protocol), the fullest
# the tool takes first.
STANDARD_OPTION_SETS = (["--standard-firmware"], ["--acpi", "table"])


def standard_options(tool):
    """The first of STANDARD_OPTION_SETS the emulator accepts; none leaves
    its default platform, whose table and boot script carry the same bytes."""
    for options in STANDARD_OPTION_SETS:
        probe = subprocess.run([tool, *options, "--json"], capture_output=True, text=True, timeout=120)
        if probe.returncode == 0:
            return options
    return []


class Emulator:
    """marlowbeck-sim booting the shipped setup image on BOARD_TABLE (its
    file in the work folder), on the platform closest to the firmware's."""

    def __init__(self, tool, setup_image, work):
        self.tool = tool
        self.setup_image = setup_image
        self.board_file = os.path.join(work, "board.bin")
        with open(self.board_file, "wb") as f:
            f.write(bytes.fromhex(BOARD_TABLE))
        self.options = standard_options(tool)

    def boot(self, variable=None, *more):
        """The --json report of one boot with the stored variable's bytes
        (None: no variable) and further options."""
        arguments = [self.tool, "--setup", "--pe", self.setup_image, "--board", self.board_file, "--json",
                     *self.options, *more]
        if variable is not None:
            arguments += ["--setup-variable", variable.hex()]
        result = subprocess.run(arguments, capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(arguments)} failed:\n{result.stdout}{result.stderr}")
        return json.loads(result.stdout)


# ---- The outcome -----------------------------------------------------------------------------


def report_failure(title, problems, consoles):
    print(f"{title} failed:")
    for problem in problems:
        print(f"  - {problem}")
    for name, console in consoles:
        print(f"---- console output: {name} ----")
        print(console)
    print("------------------------")


def conclude(title, problems, logs, show, passed):
    """The runner's exit status after saying its outcome: on problems, each
    of them and every log, (title, text); else, with show, the logs, and
    the line passed."""
    if problems:
        report_failure(title, problems, logs)
        return 1
    if show:
        for name, text in logs:
            print(f"---- {name} ----\n{text}")
    print(passed)
    return 0
