#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Boots the firmware image in QEMU's q35 machine under OVMF and loads it
twice from the UEFI shell.

The machine has no F81216A, so each load must end with the status
"Not Found"; the shell must go on after each load (a marker is echoed after
it) and the run must end with the shell's `reset -s`, which powers the
machine off. The run has a hard time bound; on failure the console output
is printed with its escape codes stripped.
"""
import os
import sys
import tempfile

import qemu_harness

LOADS = 2


def startup_script(template, image_name):
    with open(template, encoding="ascii") as f:
        text = f.read()
    loads = "".join(f"load fs0:\\{image_name}\necho MARLOWBECK-AFTER-LOAD-{n}\n" for n in range(1, LOADS + 1))
    text = text.replace("@LOADS@\n", loads)
    return qemu_harness.shell_script(text.splitlines())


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
    parser = qemu_harness.argument_parser(__doc__, (("--image", "the .efi file to load"),), 110.0, "the QEMU run",
                                          show=("console", "the console output"))
    parser.add_argument("--template", default=os.path.join(os.path.dirname(__file__), "startup.nsh.in"))
    args = parser.parse_args()

    tools = qemu_harness.firmware_and_files(args.qemu, (args.image,))
    if tools is None:
        return 1

    with tempfile.TemporaryDirectory(prefix="marlowbeck-qemu-") as work:
        image_name = os.path.basename(args.image)
        volume, variables = qemu_harness.work_files(work, tools, {image_name: args.image})
        qemu_harness.write_startup(volume, startup_script(args.template, image_name))
        result = qemu_harness.run(tools, volume, variables, args.timeout)

    problems = check(result.console) + result.problems(args.timeout)
    return qemu_harness.conclude(
        "UEFI shell test", problems, [("the run", result.console)], args.show_console,
        f"UEFI shell test passed: {LOADS} loads ended with \"Not Found\", shell reset cleanly, {result.elapsed:.1f} s")


if __name__ == "__main__":
    sys.exit(main())
