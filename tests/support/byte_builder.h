// SPDX-License-Identifier: BSD-2-Clause-Patent
// Byte images as the tests spell them: little-endian fields, GUIDs in
// memory order, IFR opcodes, and HII packages and package lists, written
// out from the UEFI layouts. Every test builds its bytes with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/uefi/uefi_base.h"

namespace test {

using Bytes = std::vector<uint8_t>;
Bytes operator+(Bytes a, const Bytes &b);

// Little-endian fields: the low Count bytes of Value, and the usual widths,
// as bytes of their own or appended to Out.
Bytes leBytes(uint64_t value, size_t count);
Bytes le16(uint16_t value);
Bytes le32(uint32_t value);
void put16(Bytes &out, uint16_t value);
void put32(Bytes &out, uint32_t value);
// A GUID's 16 bytes in memory order.
Bytes guidBytes(const EFI_GUID &guid);

// An IFR opcode: its header with the length of the whole (7 bits) and the
// scope bit, then the payload.
Bytes opCode(uint8_t code, bool scope, const Bytes &payload);

// An HII package: the header word (length of the whole in bits 0-23, type
// in bits 24-31), then the body.
Bytes package(uint8_t type, const Bytes &body);
inline const Bytes kEndPackage = {0x04, 0x00, 0x00, 0xDF};
// A package list of the packages given and the end package, its length
// counting them all.
Bytes packageList(const EFI_GUID &guid, const std::vector<Bytes> &packages);
// A package list's header (Guid, the u32 length of the whole) over bytes
// taken as they stand: the end package is among them or not, as the test
// needs.
Bytes rawPackageList(const Bytes &guid, const Bytes &packages);

}  // namespace test
