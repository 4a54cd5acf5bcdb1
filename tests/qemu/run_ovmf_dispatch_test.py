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
import argparse
import os
import shutil
import sys
import tempfile

import qemu_harness

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "firmware"))
import pi_layout as pi  # noqa: E402

SMM_MACHINE = ["-machine", "smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on",
               "-global", "ICH9-LPC.disable_s3=0"]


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
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--fd", required=True)
    parser.add_argument("--ffs", required=True, help="the driver file inserted into the image")
    parser.add_argument("--timeout", type=float, default=100.0)
    parser.add_argument("--qemu", default="qemu-system-x86_64")
    args = parser.parse_args()
    tools = qemu_harness.firmware_and_files(args.qemu, (args.fd, args.ffs))
    if tools is None:
        return 1
    tools = (tools[0], args.fd, tools[2])
    path, name = expectations(args.fd, args.ffs)
    with tempfile.TemporaryDirectory(prefix="marlowbeck-qemu-") as work:
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        with open(os.path.join(volume, "startup.nsh"), "wb") as f:
            f.write(qemu_harness.shell_script(["echo MARLOWBECK-START", "dh -v -p LoadedImage",
                                               "echo MARLOWBECK-END", "reset -s"]))
        variables = os.path.join(work, "vars.fd")
        shutil.copyfile(tools[2], variables)
        result = qemu_harness.run(tools, volume, variables, args.timeout, SMM_MACHINE)
    problems = result.problems(args.timeout)
    listing = result.console[result.console.find("MARLOWBECK-START"):result.console.rfind("MARLOWBECK-END")]
    at = listing.upper().find(path)
    if at < 0:
        problems.append(f"no loaded image with the device path {path}")
    elif f"Name..........: {name}" not in listing[at:at + 400]:
        problems.append(f"the image at {path} is not named {name}")
    if problems:
        qemu_harness.report_failure("MarlowbeckOvmfCode.fd dispatch", problems, [("boot", result.console)])
        return 1
    print(f"dispatched from the DXE volume: {path} ({name})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
