#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Boots build/firmware/MarlowbeckOvmfCode.fd (OVMF with the driver file in
its DXE volume) in QEMU's q35 machine with SMM and checks that the DXE
dispatcher loaded the driver from that volume and kept it resident: the
shell's `dh -v -p LoadedImage` lists an image whose device path is the DXE
volume's name and the driver file's name, under the file's UI name. The
names come from the firmware file and the image, read with the tests' own
reader of the PI layouts.
"""
import os
import sys
import tempfile

import qemu_harness

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "firmware"))
import pi_layout as pi  # noqa: E402


def expectations(fd_path, ffs_path):
    with open(ffs_path, "rb") as f:
        entry = pi.read_file(f.read(), 0, 0x00, True)
    ui = [s for s in entry["sections"] if s["type"] == pi.SEC_UI]
    with open(fd_path, "rb") as f:
        image = f.read()
    holders = [v for _, top in pi.read_image(image) for v in pi.all_volumes(top) if pi.find_file(v, entry["name"])]
    if len(ui) != 1 or len(holders) != 1:
        raise pi.Fault("the driver file has no single name, or is not in exactly one volume")
    path = f"Fv({holders[0]['name']})/FvFile({entry['name']})".upper()
    return path, pi.ucs2_text(ui[0]["body"])


def main():
    parser = qemu_harness.argument_parser(
        __doc__, (("--fd", "the firmware image with the driver in its volume"),
                  ("--ffs", "the driver file inserted into the image")), 100.0, "the QEMU run")
    args = parser.parse_args()
    tools = qemu_harness.firmware_and_files(args.qemu, (args.fd, args.ffs))
    if tools is None:
        return 1
    tools = (tools[0], args.fd, tools[2])
    path, name = expectations(args.fd, args.ffs)
    with tempfile.TemporaryDirectory(prefix="marlowbeck-qemu-") as work:
        volume, variables = qemu_harness.work_files(work, tools)
        qemu_harness.write_startup(volume, qemu_harness.shell_script(["echo MARLOWBECK-START", "dh -v -p LoadedImage",
                                                                      "echo MARLOWBECK-END", "reset -s"]))
        result = qemu_harness.run(tools, volume, variables, args.timeout, machine=qemu_harness.STANDARD_MACHINE)
    problems = result.problems(args.timeout)
    listing = result.console[result.console.find("MARLOWBECK-START"):result.console.rfind("MARLOWBECK-END")]
    at = listing.upper().find(path)
    if at < 0:
        problems.append(f"no loaded image with the device path {path}")
    elif f"Name..........: {name}" not in listing[at:at + 400]:
        problems.append(f"the image at {path} is not named {name}")
    return qemu_harness.conclude("MarlowbeckOvmfCode.fd dispatch", problems, [("boot", result.console)], False,
                                 f"dispatched from the DXE volume: {path} ({name})")


if __name__ == "__main__":
    sys.exit(main())
