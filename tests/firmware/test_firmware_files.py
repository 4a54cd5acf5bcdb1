# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The build's firmware files, module descriptions and OVMF image, read
with the tests' own reader (pi_layout): each driver file holds its image
byte for byte with the dependency expression, name and version it must
have; the SSDT file holds the compiled table; the .inf describes the same
file; and the OVMF image holds the test driver and the SSDT in its DXE
volume with every other file where and as it was.

Usage: test_firmware_files.py --build BUILD_DIR --source SOURCE_DIR [--ovmf OVMF_CODE] [unittest arguments]
"""
import configparser
import os
import unittest
import uuid

import pi_layout as pi
from firmware_suite import options, read

ARGS = None

PCD = uuid.UUID("11B34006-D85B-4D0A-A290-D5A571310EF7")
HII_DATABASE = uuid.UUID("EF9FC172-A1B2-4693-B327-6D32FC416042")
CONFIG_ROUTING = uuid.UUID("587E72D7-CC50-4F79-8209-CA291FC1A10F")
VARIABLE_ARCH = uuid.UUID("1E5668E2-8481-11D4-BCF1-0080C73C8881")
VARIABLE_WRITE_ARCH = uuid.UUID("6441F818-6362-4E44-B570-7DBA31DD2453")
SSDT_FILE = uuid.UUID("C35C0A9B-1926-41B1-90D7-23996041F967")
SETUP_DEPEX = [PCD, HII_DATABASE, CONFIG_ROUTING, VARIABLE_ARCH, VARIABLE_WRITE_ARCH]

# name, its .efi (from the build directory), its dependency protocols, shipped with an .inf
DRIVERS = [
    ("MarlowbeckDxe", "MarlowbeckDxe.efi", [PCD], True),
    ("MarlowbeckDxeSetup", "MarlowbeckDxeSetup.efi", SETUP_DEPEX, True),
    ("MarlowbeckDxeOvmfTest", "testimages/MarlowbeckDxeOvmfTest.efi", SETUP_DEPEX, False),
]


def firmware(name):
    return os.path.join(ARGS.build, "firmware", name)


def lone_file(path):
    data = read(path)
    entry = pi.read_file(data, 0, 0x00, True)
    if entry["size"] != len(data):
        raise pi.Fault(f"{path}: file size {entry['size']:#x} is not its length {len(data):#x}")
    return entry


def inf_defines(path):
    parser = configparser.ConfigParser(delimiters=("=",), comment_prefixes=("#",), allow_no_value=True,
                                       strict=False)
    parser.optionxform = str
    with open(path, encoding="ascii") as f:
        parser.read_string(f.read())
    return parser


class FirmwareFiles(unittest.TestCase):
    def test_driver_files(self):
        version = read(os.path.join(ARGS.source, "VERSION")).decode("ascii").splitlines()[0]
        names = set()
        for name, efi, protocols, shipped in DRIVERS:
            with self.subTest(name):
                entry = lone_file(firmware(f"{name}.ffs"))
                self.assertEqual(entry["type"], pi.TYPE_DRIVER)
                self.assertEqual(entry["state"], 0x07)
                self.assertTrue(entry["attributes"] & pi.CHECKSUM_ATTRIBUTE)
                names.add(entry["name"])
                by_type = {}
                for section in entry["sections"]:
                    by_type.setdefault(section["type"], []).append(section["body"])
                self.assertEqual(sorted(by_type), [pi.SEC_PE32, pi.SEC_DEPEX, pi.SEC_VERSION, pi.SEC_UI])
                self.assertTrue(all(len(bodies) == 1 for bodies in by_type.values()))
                self.assertEqual(by_type[pi.SEC_PE32][0], read(os.path.join(ARGS.build, efi)))
                depex = by_type[pi.SEC_DEPEX][0]
                self.assertEqual(sorted(pi.depex_guids(depex)), sorted(protocols))
                self.assertEqual(pi.ucs2_text(by_type[pi.SEC_UI][0]), name)
                self.assertEqual(pi.ucs2_text(by_type[pi.SEC_VERSION][0][2:]), version)
                if shipped:
                    inf = inf_defines(firmware(f"{name}.inf"))
                    defines = inf["Defines"]
                    self.assertEqual(defines["BASE_NAME"], name)
                    self.assertEqual(uuid.UUID(defines["FILE_GUID"]), entry["name"])
                    self.assertEqual(defines["MODULE_TYPE"], "DXE_DRIVER")
                    self.assertEqual(defines["VERSION_STRING"], version)
                    self.assertTrue(defines["INF_VERSION"].startswith("0x0001"))
                    binaries = {line.split("|")[0]: line.split("|")[1] for line in inf["Binaries.X64"]}
                    self.assertEqual(read(firmware(binaries["PE32"])), by_type[pi.SEC_PE32][0])
                    self.assertEqual(read(firmware(binaries["DXE_DEPEX"])), depex)
        self.assertEqual(len(names), len(DRIVERS))
        self.assertNotIn(SSDT_FILE, names)

    def test_ssdt_file(self):
        entry = lone_file(firmware("MarlowbeckSsdt.ffs"))
        self.assertEqual((entry["name"], entry["type"], entry["state"]), (SSDT_FILE, pi.TYPE_FREEFORM, 0x07))
        self.assertEqual([s["type"] for s in entry["sections"]], [pi.SEC_RAW])
        aml = read(os.path.join(ARGS.build, "acpi", "SioSsdt.aml"))
        self.assertEqual(aml[:4], b"SSDT")
        self.assertEqual(entry["sections"][0]["body"], aml)

    def test_ovmf_image(self):
        if ARGS.ovmf is None:
            self.skipTest("no OVMF image to start from")
        original, built = read(ARGS.ovmf), read(firmware("MarlowbeckOvmfCode.fd"))
        self.assertEqual(len(built), len(original))
        old_top, new_top = pi.read_image(original), pi.read_image(built)
        self.assertEqual([at for at, _ in old_top], [at for at, _ in new_top])
        inserted = [read(firmware("MarlowbeckDxeOvmfTest.ffs")), read(firmware("MarlowbeckSsdt.ffs"))]
        dxe_volumes = 0
        for (at, old), (_, new) in zip(old_top, new_top):
            self.assertEqual(new["raw"][:new["header_length"]], old["raw"][:old["header_length"]])
            for was, now in zip(pi.all_volumes(old), pi.all_volumes(new)):
                self.assertEqual(now["name"], was["name"])
                self.assertEqual(now["length"], was["length"])
                added = [f for f in now["files"] if f["type"] != pi.TYPE_PAD and pi.find_file(was, f["name"]) is None]
                for entry in was["files"]:
                    kept = pi.find_file(now, entry["name"]) if entry["type"] != pi.TYPE_PAD else entry
                    self.assertEqual(kept["offset"], entry["offset"], f"{entry['name']} moved")
                    if not list(pi._section_volumes(entry.get("sections", []))):
                        self.assertEqual(kept["raw"], entry["raw"], f"{entry['name']} changed")
                if any(f["type"] == pi.TYPE_DXE_CORE for f in was["files"]):
                    dxe_volumes += 1
                    self.assertEqual(len(added), len(inserted))
                    for data, entry in zip(inserted, added):
                        expected = bytearray(data)
                        expected[23] = 0x07 ^ now["erase"]
                        self.assertEqual(entry["raw"], bytes(expected))
                        self.assertGreaterEqual(entry["offset"], was["free_from"])
                else:
                    self.assertEqual(added, [])
        self.assertEqual(dxe_volumes, 1)


if __name__ == "__main__":
    ARGS = options({"--build": {"required": True}, "--source": {"required": True},
                    "--ovmf": {"help": "the OVMF image MarlowbeckOvmfCode.fd was made from"}})
    unittest.main()
