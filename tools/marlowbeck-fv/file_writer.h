// SPDX-License-Identifier: BSD-2-Clause-Patent
// Sections and firmware files as the layouts define them, with their
// sizes and checksums filled in.
#pragma once

#include <string>
#include <vector>

#include "bytes.h"
#include "guid.h"

namespace fv {

// A section around body; the u32 size form when the u24 one cannot hold
// it or when large is set.
Bytes makeSection(uint8_t type, const Bytes &body, bool large = false);
// Sections back to back, each on a 4-byte offset (the gaps zero).
Bytes makeSectionList(const std::vector<Bytes> &sections);
// A firmware file of the given type around body, with the data checksum
// when the attributes ask for it (0xAA otherwise) and the header checksum;
// the large header when its size needs one. The state is a valid file's
// as with erase polarity 0.
Bytes makeFile(const Guid &name, uint8_t type, uint8_t attributes, const Bytes &body);
// Recomputes a file's header and data checksums in place.
void sealFile(uint8_t *file, size_t headerSize, size_t size);

// Section bodies: NUL-terminated UCS-2 text of an ASCII string, the
// version section's build number and text, and the DXE dependency
// expression that holds when every protocol named is installed.
Bytes ucs2(const std::string &text);
Bytes versionBody(uint16_t buildNumber, const std::string &text);
Bytes depexAll(const std::vector<Guid> &protocols);

// A DXE driver file: its dependency expression, the PE32 image (a PE32+
// boot-service or runtime driver), the user interface name and the
// version, with the data checksum.
Bytes makeDriverFile(const Guid &name, const Bytes &pe32, const std::vector<Guid> &depex, const std::string &uiName,
                     const std::string &version);
// A freeform file holding one raw section.
Bytes makeRawFreeformFile(const Guid &name, const Bytes &raw);

}  // namespace fv
