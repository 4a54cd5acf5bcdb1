"""Runs QEMU's q35 machine under OVMF with a FAT volume of files and a
startup.nsh for the UEFI shell, and returns the console text.

The run has a hard time bound: QEMU is killed when it does not power off
(the script's `reset -s`) in time. The variable store is a file the caller
keeps, so that a second run boots the same machine again.
"""
import os
import re
import shutil
import subprocess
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


def firmware_and_files(qemu_name, paths):
    """firmware(qemu_name) once every path names a file, or None after
    saying what is missing."""
    tools = firmware(qemu_name)
    if tools is None:
        print("qemu-system-x86_64 or the OVMF firmware is not installed (scripts/ensure-packages.sh installs them)")
        return None
    for path in paths:
        if not os.path.isfile(path):
            print(f"no file at {path}")
            return None
    return tools


def shell_script(lines):
    """The startup script's bytes: the shell reads scripts with DOS line ends."""
    return "".join(line + "\r\n" for line in lines).encode("ascii")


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


def run(tools, volume, variables, timeout, extra_arguments=()):
    """Boots the machine with `volume` as its FAT disk and `variables` as its
    variable store; extra_arguments go to QEMU as they are (further devices)."""
    qemu, code, _ = tools
    command = [
        qemu, "-machine", "q35", "-accel", "tcg", "-m", "256", "-display", "none", "-no-reboot",
        "-net", "none", "-monitor", "none", "-serial", "stdio",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={code}",
        "-drive", f"if=pflash,format=raw,unit=1,file={variables}",
        "-drive", f"format=raw,file=fat:rw:{volume}",
        *extra_arguments,
    ]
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


def report_failure(title, problems, consoles):
    print(f"{title} failed:")
    for problem in problems:
        print(f"  - {problem}")
    for name, console in consoles:
        print(f"---- console output: {name} ----")
        print(console)
    print("------------------------")
