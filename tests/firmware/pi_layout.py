# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The tests' own reading and writing of PI firmware volumes, files and
sections, written out from the PI layouts, independent of marlowbeck-fv.

Reading checks every checksum, size and alignment and raises Fault with a
message; writing builds the small fixtures the tool's tests feed it.
"""
import lzma
import struct
import uuid

FFS2 = uuid.UUID("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
FFS3 = uuid.UUID("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A")
LZMA_GUID = uuid.UUID("EE4E5898-3914-4259-9D6E-DC7BD79403CF")

ERASE_POLARITY = 0x800
LARGE_FILE = 0x01
CHECKSUM_ATTRIBUTE = 0x40

TYPE_FREEFORM, TYPE_DXE_CORE, TYPE_DRIVER, TYPE_FV_IMAGE, TYPE_PAD = 0x02, 0x05, 0x07, 0x0B, 0xF0
SEC_COMPRESSION, SEC_GUIDED, SEC_PE32, SEC_DEPEX, SEC_VERSION, SEC_UI, SEC_FV, SEC_RAW = (
    0x01, 0x02, 0x10, 0x13, 0x14, 0x15, 0x17, 0x19)


class Fault(Exception):
    pass


def guid_at(data, at=0):
    return uuid.UUID(bytes_le=bytes(data[at:at + 16]))


def sum8(data):
    return sum(data) & 0xFF


def data_alignment(attributes):
    index = (attributes >> 3) & 7
    if attributes & 0x02:
        return (128 * 1024) << index
    return [1, 16, 128, 512, 1024, 4096, 32768, 65536][index]


# ---- reading ------------------------------------------------------------------------

def read_sections(data, depth=0):
    """The sections of a section list, each a dict; encapsulations hold
    'children' (a list) or 'volume' (a dict)."""
    if depth > 10:
        raise Fault("nested too deep")
    sections = []
    at = 0
    while at < len(data):
        if at + 4 > len(data):
            raise Fault(f"section header at {at:#x} runs past the list")
        size = int.from_bytes(data[at:at + 3], "little")
        kind = data[at + 3]
        header = 4
        if size == 0xFFFFFF:
            size = struct.unpack_from("<I", data, at + 4)[0]
            header = 8
        if size < header or at + size > len(data):
            raise Fault(f"section at {at:#x} has size {size:#x}")
        body = data[at + header:at + size]
        section = {"type": kind, "offset": at, "header": header, "size": size, "body": body}
        if kind == SEC_GUIDED:
            definition = guid_at(body)
            data_offset, attributes = struct.unpack_from("<HH", body, 16)
            payload = data[at + data_offset:at + size]
            section.update(guid=definition, attributes=attributes, payload=payload)
            if definition == LZMA_GUID:
                decoded_size = struct.unpack_from("<Q", payload, 5)[0]
                decoded = lzma.decompress(payload, format=lzma.FORMAT_ALONE)
                if len(decoded) != decoded_size:
                    raise Fault("LZMA data does not decode to the size its header gives")
                section["decoded"] = decoded
                section["children"] = read_sections(decoded, depth + 1)
        elif kind == SEC_COMPRESSION and body[4] == 0:
            section["children"] = read_sections(body[5:], depth + 1)
        elif kind == SEC_FV:
            section["volume"] = read_volume(body, depth + 1)
        sections.append(section)
        at = (at + size + 3) & ~3
    return sections


def read_file(data, at, erase, large_files, depth=0):
    header = 24
    size = int.from_bytes(data[at + 20:at + 23], "little")
    attributes = data[at + 19]
    if attributes & LARGE_FILE:
        if not large_files:
            raise Fault("large file outside a large-file volume")
        header = 32
        size = struct.unpack_from("<Q", data, at + 24)[0]
    if size < header or at + size > len(data):
        raise Fault(f"file at {at:#x} has size {size:#x}")
    raw = bytes(data[at:at + size])
    state = raw[23] ^ erase
    zeroed = bytearray(raw[:header])
    zeroed[17] = 0
    zeroed[23] = 0
    if sum8(zeroed) != 0:
        raise Fault(f"file at {at:#x}: header checksum")
    if attributes & CHECKSUM_ATTRIBUTE:
        if sum8(raw[header:]) + raw[17] & 0xFF:
            raise Fault(f"file at {at:#x}: data checksum")
    elif raw[17] != 0xAA:
        raise Fault(f"file at {at:#x}: data checksum byte is not 0xAA")
    if (at + header) % data_alignment(attributes):
        raise Fault(f"file at {at:#x}: data off its alignment")
    kind = raw[18]
    entry = {"name": guid_at(raw), "type": kind, "attributes": attributes, "state": state, "offset": at,
             "header": header, "size": size, "raw": raw, "body": raw[header:]}
    if 0x02 <= kind <= 0x0F:
        entry["sections"] = read_sections(raw[header:], depth + 1)
    return entry


def read_volume(data, depth=0):
    if len(data) < 72 or data[40:44] != b"_FVH":
        raise Fault("no volume header")
    length, _, attributes, header_length, _, ext_offset, _, revision = struct.unpack_from(
        "<Q4sIHHHBB", data, 32)
    if length > len(data):
        raise Fault("volume longer than its bytes")
    if sum(struct.unpack_from(f"<{header_length // 2}H", data, 0)) & 0xFFFF:
        raise Fault("volume header checksum")
    if revision != 2:
        raise Fault("volume revision")
    blocks, at = [], 56
    while True:
        count, block = struct.unpack_from("<II", data, at)
        at += 8
        if count == 0 and block == 0:
            break
        blocks.append((count, block))
    if sum(c * b for c, b in blocks) != length:
        raise Fault("block map does not cover the volume")
    erase = 0xFF if attributes & ERASE_POLARITY else 0x00
    file_system = guid_at(data, 16)
    volume = {"length": length, "attributes": attributes, "header_length": header_length, "erase": erase,
              "blocks": blocks, "file_system": file_system, "files": [], "raw": bytes(data[:length]),
              "name": guid_at(data, ext_offset) if ext_offset else None}
    if file_system not in (FFS2, FFS3):
        return volume
    at = (header_length + 7) & ~7
    while at + 24 <= length and data[at:at + 24] != bytes([erase]) * 24:
        entry = read_file(data[:length], at, erase, file_system == FFS3, depth)
        volume["files"].append(entry)
        at = (at + entry["size"] + 7) & ~7
    volume["free_from"] = min(at, length)
    if data[volume["free_from"]:length] != bytes([erase]) * (length - volume["free_from"]):
        raise Fault("free space is not erased")
    return volume


def read_image(data):
    volumes, at = [], 0
    while at + 72 <= len(data):
        if data[at + 40:at + 44] == b"_FVH":
            volume = read_volume(data[at:])
            volumes.append((at, volume))
            at += volume["length"]
        else:
            at = (at + 0x1000) & ~0xFFF
    if not volumes:
        raise Fault("no volume")
    return volumes


def all_volumes(volume):
    """The volume and every volume nested in its files' sections."""
    yield volume
    for entry in volume["files"]:
        yield from _section_volumes(entry.get("sections", []))


def _section_volumes(sections):
    for section in sections:
        if "volume" in section:
            yield from all_volumes(section["volume"])
        yield from _section_volumes(section.get("children", []))


def find_file(volume, name):
    matches = [f for f in volume["files"] if f["name"] == name]
    return matches[0] if len(matches) == 1 else None


def depex_guids(depex):
    """The protocols of a push ... and ... end expression."""
    guids, at = [], 0
    while at < len(depex) and depex[at] == 0x02:
        guids.append(guid_at(depex, at + 1))
        at += 17
    if depex[at:] != bytes([0x03] * (len(guids) - 1) + [0x08]):
        raise Fault("dependency expression is not a conjunction of pushes")
    return guids


def ucs2_text(data):
    text = data.decode("utf-16-le")
    if not text.endswith("\0"):
        raise Fault("text without its terminator")
    return text[:-1]


# ---- writing ------------------------------------------------------------------------

def section(kind, body):
    return (len(body) + 4).to_bytes(3, "little") + bytes([kind]) + bytes(body)


def section_list(sections):
    out = b""
    for s in sections:
        out += b"\0" * (-len(out) % 4) + s
    return out


def lzma_section(inner):
    coded = bytearray(lzma.compress(inner, format=lzma.FORMAT_ALONE))
    coded[5:13] = struct.pack("<Q", len(inner))  # the size a firmware decoder takes from the header
    return section(SEC_GUIDED, LZMA_GUID.bytes_le + struct.pack("<HH", 24, 1) + bytes(coded))


def ffs_file(name, kind, body, attributes=CHECKSUM_ATTRIBUTE, erase=0xFF):
    size = 24 + len(body)
    header = bytearray(name.bytes_le + b"\0\0" + bytes([kind, attributes]) + size.to_bytes(3, "little") + b"\0")
    header[16] = (-sum8(header)) & 0xFF  # the data checksum and state still 0, as the sum takes them
    header[17] = (-sum8(body)) & 0xFF if attributes & CHECKSUM_ATTRIBUTE else 0xAA
    header[23] = 0x07 ^ erase
    return bytes(header) + bytes(body)


def volume(files, length, block=0x1000, erase=0xFF, name=None, file_system=FFS2, alignment_shift=3):
    attributes = (0xFEFF & ~ERASE_POLARITY) | (ERASE_POLARITY if erase else 0) | (alignment_shift << 16)
    header = bytearray(b"\0" * 16 + file_system.bytes_le + struct.pack("<Q", length) + b"_FVH" +
                       struct.pack("<IHHHBB", attributes, 72, 0, 0, 0, 2) +
                       struct.pack("<IIII", length // block, block, 0, 0))
    body = b""
    if name is not None:
        struct.pack_into("<H", header, 52, 72 + 24)
        ext = name.bytes_le + struct.pack("<I", 20)
        body += ffs_file(uuid.UUID(int=(1 << 128) - 1), TYPE_PAD, ext, attributes=0, erase=erase)
    struct.pack_into("<H", header, 50, (-sum(struct.unpack("<36H", header))) & 0xFFFF)
    for f in files:
        body += bytes([erase]) * (-(72 + len(body)) % 8) + f
    out = bytes(header) + body
    if len(out) > length:
        raise ValueError("fixture files do not fit the fixture volume")
    return out + bytes([erase]) * (length - len(out))
