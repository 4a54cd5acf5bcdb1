#!/usr/bin/env python3
"""Boots the firmware image in QEMU's q35 machine under OVMF and loads it
twice from the UEFI shell.

The machine has no F81216A, so each load must end with the status
"Not Found"; the shell must go on after each load (a marker is echoed after
it) and the run must end with the shell's `reset -s`, which powers the
machine off. The run has a hard time bound; on failure the console output
is printed with its escape codes stripped.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

OVMF_CODE_CANDIDATES = ["/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_CODE.fd"]
OVMF_VARS_CANDIDATES = ["/usr/share/OVMF/OVMF_VARS_4M.fd", "/usr/share/OVMF/OVMF_VARS.fd"]
LOADS = 2


def first_existing(paths):
    for path in paths:
        if os.path.exists(path):
            return path
    return None


def startup_script(template, image_name):
    with open(template, encoding="ascii") as f:
        text = f.read()
    loads = "".join(f"load fs0:\\{image_name}\necho MARLOWBECK-AFTER-LOAD-{n}\n" for n in range(1, LOADS + 1))
    text = text.replace("@LOADS@\n", loads)
    # The shell reads scripts with DOS line ends.
    return text.replace("\n", "\r\n").encode("ascii")


def strip_escapes(raw):
    text = raw.decode("latin-1")
    text = re.sub(r"\x1b\[[0-9;?=]*[A-Za-z]", "", text)
    text = re.sub(r"\x1b[()][A-Za-z0-9]", "", text)
    return text.replace("\r", "")


def check(console):
    """Returns the list of problems seen in the console text."""
    problems = []
    position = 0
    start = console.find("MARLOWBECK-START")
    if start < 0:
        return ["the startup script did not run"]
    position = start
    for n in range(1, LOADS + 1):
        marker = f"MARLOWBECK-AFTER-LOAD-{n}"
        end = console.find(marker, position)
        if end < 0:
            problems.append(f"the shell did not go on after load {n}")
            break
        section = console[position:end]
        if "Exception Type" in section:
            problems.append(f"load {n} raised a processor exception")
        if "Not Found" not in section:
            problems.append(f"load {n} did not end with the status \"Not Found\"")
        position = end + len(marker)
    if not problems and "MARLOWBECK-RESETTING" not in console[position:]:
        problems.append("the script did not reach reset -s")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--image", required=True, help="the .efi file to load")
    parser.add_argument("--template", default=os.path.join(os.path.dirname(__file__), "startup.nsh.in"))
    parser.add_argument("--timeout", type=float, default=110.0, help="hard bound on the QEMU run, seconds")
    parser.add_argument("--qemu", default="qemu-system-x86_64")
    parser.add_argument("--show-console", action="store_true", help="print the console output on success too")
    args = parser.parse_args()

    qemu = shutil.which(args.qemu)
    code = first_existing(OVMF_CODE_CANDIDATES)
    vars_template = first_existing(OVMF_VARS_CANDIDATES)
    if qemu is None or code is None or vars_template is None:
        print("qemu-system-x86_64 or the OVMF firmware is not installed (scripts/ensure-packages.sh installs them)")
        return 1
    if not os.path.isfile(args.image):
        print(f"no image at {args.image}")
        return 1

    began = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="marlowbeck-qemu-") as work:
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        image_name = os.path.basename(args.image)
        shutil.copyfile(args.image, os.path.join(volume, image_name))
        with open(os.path.join(volume, "startup.nsh"), "wb") as f:
            f.write(startup_script(args.template, image_name))
        # The variable store is written by the firmware: each run gets a copy.
        variables = os.path.join(work, "vars.fd")
        shutil.copyfile(vars_template, variables)
        command = [
            qemu, "-machine", "q35", "-accel", "tcg", "-m", "256", "-display", "none", "-no-reboot",
            "-net", "none", "-monitor", "none", "-serial", "stdio",
            "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={code}",
            "-drive", f"if=pflash,format=raw,unit=1,file={variables}",
            "-drive", f"format=raw,file=fat:rw:{volume}",
        ]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        # The shell's five-second countdown before startup.nsh stays: keys
        # sent to the serial console do not reach it in this firmware.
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
            returncode = process.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            process.kill()
            returncode = process.wait()
        thread.join(timeout=5)
        elapsed = time.monotonic() - began

    console = strip_escapes(bytes(output))
    problems = check(console)
    if timed_out:
        problems.append(f"QEMU did not power off within {args.timeout:.0f} s and was killed")
    elif returncode != 0:
        problems.append(f"QEMU exited with status {returncode}")
    if problems:
        print("UEFI shell test failed:")
        for problem in problems:
            print(f"  - {problem}")
        print("---- console output ----")
        print(console)
        print("------------------------")
        return 1
    if args.show_console:
        print(console)
    print(f"UEFI shell test passed: {LOADS} loads ended with \"Not Found\", shell reset cleanly, {elapsed:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
