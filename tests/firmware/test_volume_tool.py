# SPDX-License-Identifier: BSD-2-Clause-Patent
"""marlowbeck-fv on volumes built here: files inserted and read back with
the tests' own reader (pi_layout), at the top of an image and inside an
LZMA-compressed volume image as OVMF lays it out; data alignment; a full
volume grown where it may be and refused where it may not; and images and
files it must refuse, leaving no output behind.

Usage: test_volume_tool.py --tool marlowbeck-fv [unittest arguments]
"""
import os
import random
import subprocess
import tempfile
import unittest
import uuid

import pi_layout as pi
from firmware_suite import options, read

TOOL = None
DXE_CORE = uuid.UUID("D6A2CB7F-6A18-4E2F-B43B-9920A733700A")
OTHER = uuid.UUID("11111111-2222-3333-4444-555555555555")
PEI_NAME = uuid.UUID("0A0A0A0A-0000-4000-8000-000000000001")
DXE_NAME = uuid.UUID("0A0A0A0A-0000-4000-8000-000000000002")
OUTER_NAME = uuid.UUID("0A0A0A0A-0000-4000-8000-000000000003")
TAIL_NAME = uuid.UUID("0A0A0A0A-0000-4000-8000-000000000004")
DRIVER = uuid.UUID("3C7A0B55-96E1-4C5D-8E0F-7D6B2A1C9E44")
BLOB = uuid.UUID("5E2B9D11-0C4A-4F7E-A3B8-2D6E1F0A7C93")
PROTOCOL = uuid.UUID("11B34006-D85B-4D0A-A290-D5A571310EF7")


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def pe_image(subsystem=11, magic=0x20B, size=0x400):
    """A PE32+ image's headers as far as a driver file looks: "MZ", the PE
    signature at 0x40, the optional header's magic and subsystem."""
    image = bytearray(noise(size, 3))
    image[0:2] = b"MZ"
    image[0x3C:0x40] = (0x40).to_bytes(4, "little")
    image[0x40:0x44] = b"PE\0\0"
    image[0x58:0x5A] = magic.to_bytes(2, "little")
    image[0x58 + 68:0x58 + 70] = subsystem.to_bytes(2, "little")
    return bytes(image)


def dxe_core_file(erase=0xFF, size=0x300):
    return pi.ffs_file(DXE_CORE, pi.TYPE_DXE_CORE, pi.section(pi.SEC_PE32, noise(size, 1)), erase=erase)


def other_file(erase=0xFF):
    return pi.ffs_file(OTHER, pi.TYPE_FREEFORM, pi.section(pi.SEC_RAW, noise(0x51, 2)), erase=erase)


def flat_image(erase=0xFF, file_system=pi.FFS2, length=0x4000, alignment_shift=3):
    """One volume holding a DXE core, then a second volume that must not change."""
    return (pi.volume([other_file(erase), dxe_core_file(erase)], length, erase=erase, name=DXE_NAME,
                      file_system=file_system, alignment_shift=alignment_shift) +
            pi.volume([other_file()], 0x2000, name=TAIL_NAME))


def nested_image(dxe_length=0x10000, dxe_files=None, outer_length=0x20000):
    """OVMF's layout: an outer volume whose one file holds an LZMA section
    with a raw section, a PEI volume image and a DXE volume image; a second
    top-level volume after it."""
    pei = pi.volume([other_file()], 0x2000, name=PEI_NAME, alignment_shift=7)
    dxe = pi.volume(dxe_files or [dxe_core_file()], dxe_length, block=0x1000, name=DXE_NAME, alignment_shift=4)
    inner = pi.section_list([pi.section(pi.SEC_RAW, b"\0" * 0x78), pi.section(pi.SEC_FV, pei),
                             pi.section(pi.SEC_FV, dxe)])
    holder = pi.ffs_file(uuid.UUID("9E21FD93-9C72-4C15-8C4B-E77F1DB2D792"), pi.TYPE_FV_IMAGE,
                         pi.lzma_section(inner), attributes=0)
    if outer_length is None:  # just room for the file as it is
        used = pi.read_volume(pi.volume([holder], 0x100000, name=OUTER_NAME))["free_from"]
        outer = pi.volume([holder], (used + 0x1F) & ~0xF, block=0x10, name=OUTER_NAME)
    else:
        outer = pi.volume([holder], outer_length, name=OUTER_NAME)
    return outer + pi.volume([other_file()], 0x2000, name=TAIL_NAME)


def volumes_by_name(image):
    found = {}
    for _, top in pi.read_image(image):
        for volume in pi.all_volumes(top):
            found[volume["name"]] = volume
    return found


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="marlowbeck-fv-")
        self.dir = self.work.name

    def tearDown(self):
        self.work.cleanup()

    def path(self, name, data=None):
        path = os.path.join(self.dir, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path

    def tool(self, *arguments):
        return subprocess.run([TOOL, *arguments], capture_output=True, text=True, timeout=120)

    def driver_ffs(self):
        result = self.tool("driver", "--guid", str(DRIVER), "--pe32", self.path("d.efi", pe_image()),
                           "--name", "Driver", "--version", "2.3.4", "--depex", str(PROTOCOL),
                           "-o", self.path("driver.ffs"))
        self.assertEqual(result.returncode, 0, result.stderr)
        return read(self.path("driver.ffs"))

    def blob_ffs(self, size=0x123):
        result = self.tool("freeform", "--guid", str(BLOB), "--raw", self.path("b.bin", noise(size, 4)),
                           "-o", self.path("blob.ffs"))
        self.assertEqual(result.returncode, 0, result.stderr)
        return read(self.path("blob.ffs"))

    def insert(self, image, files, *extra):
        paths = [self.path(f"in{i}.ffs", data) for i, data in enumerate(files)]
        out = self.path("out.fd")
        result = self.tool("insert", "--image", self.path("in.fd", image), "-o", out, *extra, *paths)
        return result, (read(out) if result.returncode == 0 else None)

    def assert_refused(self, image, files, message, *extra):
        out = self.path("out.fd", b"earlier output")
        result, _ = self.insert(image, files, *extra)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("refused", result.stderr)
        self.assertIn(message, result.stderr)
        self.assertEqual(read(out), b"earlier output")
        self.assertEqual([n for n in os.listdir(self.dir) if ".tmp" in n], [])

    def assert_inserted(self, before, after, target, files):
        """Every volume reads back whole; the files are in the target volume
        byte for byte (the state as its erase polarity stores it), in what
        was free space; every file there before is where it was, unchanged;
        every volume not on the path is unchanged."""
        old, new = volumes_by_name(before), volumes_by_name(after)
        self.assertEqual(len(before), len(after))
        volume = new[target]
        for data in files:
            name = pi.guid_at(data)
            placed = pi.find_file(volume, name)
            self.assertIsNotNone(placed, f"{name} not in the volume")
            expected = bytearray(data)
            expected[23] = 0x07 ^ volume["erase"]
            self.assertEqual(placed["raw"], bytes(expected))
            self.assertGreaterEqual(placed["offset"], old[target]["free_from"])
        for name, was in old.items():
            now = new[name]
            for entry in was["files"]:
                moved = pi.find_file(now, entry["name"]) if entry["type"] != pi.TYPE_PAD else entry
                self.assertEqual(moved["offset"], entry["offset"], f"{entry['name']} moved")
                holds_target = any(v["name"] == target for v in pi._section_volumes(entry.get("sections", [])))
                if not holds_target:
                    self.assertEqual(moved["raw"], entry["raw"], f"{entry['name']} changed")
            if name != target and not any(v["name"] == target for v in pi.all_volumes(was)):
                self.assertEqual(now["raw"], was["raw"], f"volume {name} changed")


class RoundTrip(ToolCase):
    def test_files_read_back_in_every_layout(self):
        cases = [
            ("erase polarity 1", flat_image(0xFF)),
            ("erase polarity 0", flat_image(0x00)),
            ("large-file file system", flat_image(0xFF, pi.FFS3)),
            ("inside an LZMA volume image", nested_image()),
        ]
        for label, image in cases:
            with self.subTest(label):
                # A file taken from a volume of erase polarity 1 keeps its
                # stored state; the tool stores the state of the target's.
                files = [self.driver_ffs(), pi.ffs_file(BLOB, pi.TYPE_FREEFORM, pi.section(pi.SEC_RAW, b"raw"))]
                result, out = self.insert(image, files)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assert_inserted(image, out, DXE_NAME, files)

    def test_the_volume_is_chosen_by_name(self):
        image = flat_image()
        files = [self.blob_ffs()]
        result, out = self.insert(image, files, "--volume", str(TAIL_NAME))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_inserted(image, out, TAIL_NAME, files)

    def test_aligned_data_gets_a_pad_file_before_it(self):
        body = pi.section(pi.SEC_RAW, noise(0x40, 5))
        for shift, alignment in ((1, 16), (5, 4096)):
            with self.subTest(alignment=alignment):
                aligned = pi.ffs_file(BLOB, pi.TYPE_FREEFORM, body, attributes=0x40 | shift << 3, erase=0)
                image = flat_image(alignment_shift=12)
                result, out = self.insert(image, [aligned])
                self.assertEqual(result.returncode, 0, result.stderr)
                volume = volumes_by_name(out)[DXE_NAME]
                placed = pi.find_file(volume, BLOB)
                self.assertEqual((placed["offset"] + 24) % alignment, 0)
                before = [f for f in volume["files"] if f["offset"] < placed["offset"]]
                if (volumes_by_name(image)[DXE_NAME]["free_from"] + 24) % alignment:
                    self.assertEqual(before[-1]["type"], pi.TYPE_PAD)

    def test_a_full_inner_volume_grows_by_whole_blocks(self):
        # The DXE volume holds one file that leaves less room than the new
        # files need; the outer volume has room for the grown LZMA data.
        filler = pi.ffs_file(OTHER, pi.TYPE_FREEFORM, pi.section(pi.SEC_RAW, b"\x5A" * (0x3F00 - 0x300)))
        image = nested_image(dxe_length=0x4000, dxe_files=[dxe_core_file(), filler])
        files = [self.driver_ffs()]
        result, out = self.insert(image, files)
        self.assertEqual(result.returncode, 0, result.stderr)
        grown = volumes_by_name(out)[DXE_NAME]
        self.assertGreater(grown["length"], 0x4000)
        self.assertEqual(grown["length"] % 0x1000, 0)
        self.assertEqual(grown["blocks"], [(grown["length"] // 0x1000, 0x1000)])
        self.assert_inserted(image, out, DXE_NAME, files)

    def test_large_files_only_where_the_file_system_holds_them(self):
        large = self.blob_ffs(size=0x1000000)
        header = pi.read_file(large, 0, 0x00, True)
        self.assertEqual((header["header"], header["attributes"] & pi.LARGE_FILE), (32, pi.LARGE_FILE))
        self.assertEqual(header["sections"][0]["header"], 8)
        image = pi.volume([dxe_core_file()], 0x1200000, block=0x10000, name=DXE_NAME, file_system=pi.FFS3)
        result, out = self.insert(image, [large])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_inserted(image, out, DXE_NAME, [large])
        self.assert_refused(pi.volume([dxe_core_file()], 0x1200000, block=0x10000, name=DXE_NAME), [large],
                            "large file")


class Refusals(ToolCase):
    def test_driver_files_only_of_driver_images(self):
        cases = [
            ("an application", pe_image(subsystem=10), "subsystem 10"),
            ("a 32-bit image", pe_image(magic=0x10B), "not a PE32+"),
            ("no DOS header", b"ZM" + pe_image()[2:], "no DOS header"),
            ("cut short", pe_image()[:0x60], "not a PE32+"),
        ]
        for label, image, message in cases:
            with self.subTest(label):
                out = self.path("refused.ffs")
                result = self.tool("driver", "--guid", str(DRIVER), "--pe32", self.path("x.efi", image), "--name",
                                   "X", "--version", "1", "--depex", str(PROTOCOL), "-o", out)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))

    def test_images_and_files_that_cannot_take_the_files(self):
        def corrupt(image, offset):
            out = bytearray(image)
            out[offset] ^= 0x01
            return bytes(out)

        def overwrite(image, offset, size):
            return image[:offset] + b"\0" * size + image[offset + size:]

        nested = nested_image()
        holder = volumes_by_name(nested)[OUTER_NAME]["files"][1]
        full_outer = nested_image(dxe_length=0x4000, outer_length=None)
        blob = self.blob_ffs()
        # Standard (Huffman) compression is not decoded: the bytes after its
        # header stand for a coded volume.
        coded = pi.section(pi.SEC_COMPRESSION, (0x1000).to_bytes(4, "little") + b"\x01" + noise(0x80, 7))
        standard_compressed = pi.volume([pi.ffs_file(OTHER, pi.TYPE_FV_IMAGE, coded)], 0x1000, name=OUTER_NAME)
        cases = [
            ("full top-level volume", flat_image(length=0x1000), [self.blob_ffs(size=0xC00)], "bytes free"),
            ("grown inner volume no longer fits the outer one", full_outer, [self.blob_ffs(size=0x2000)],
             "no longer fits"),
            ("volume header checksum", corrupt(flat_image(), 50), [blob], "volume header checksum"),
            ("file header checksum", corrupt(flat_image(), volumes_by_name(flat_image())[DXE_NAME]["files"][1]
                                             ["offset"] + 18), [blob], "header checksum"),
            ("data checksum inside the LZMA data",
             nested_image(dxe_files=[dxe_core_file(), corrupt(other_file(), len(other_file()) - 1)]), [blob],
             "data checksum"),
            ("LZMA data overwritten", overwrite(nested, holder["offset"] + 0x60, 0x40), [blob], "LZMA"),
            ("volume longer than the image", flat_image()[:0x3000], [blob], "does not fit"),
            ("no volume at all", noise(0x3000, 6), [blob], "no firmware volume"),
            ("file already in the volume", flat_image(), [other_file(0x00)], "already in volume"),
            ("file to insert with a bad checksum", flat_image(), [corrupt(blob, 30)], "file 1 to insert"),
            ("no volume holding the DXE core", pi.volume([other_file()], 0x2000), [blob], "DXE core"),
            ("the DXE volume inside a section not decoded", standard_compressed, [blob], "not decoded"),
            ("alignment beyond the volume's own", flat_image(alignment_shift=4),
             [pi.ffs_file(BLOB, pi.TYPE_FREEFORM, pi.section(pi.SEC_RAW, b"x"), attributes=0x40 | 5 << 3, erase=0)],
             "alignment"),
        ]
        for label, image, files, message in cases:
            with self.subTest(label):
                self.assert_refused(image, files, message)


if __name__ == "__main__":
    TOOL = options({"--tool": {"required": True}}).tool
    unittest.main()
