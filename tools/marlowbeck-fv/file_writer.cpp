// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "file_writer.h"

#include <algorithm>

#include "pi_firmware.h"
#include "volume.h"

namespace fv {

Bytes makeSection(uint8_t type, const Bytes &body, bool large) {
  size_t size = kSectionHeaderSize + body.size();
  large = large || size >= kMaxSmallFileSize;
  Bytes out;
  if (large) {
    size = kLargeSectionHeaderSize + body.size();
    if (size > UINT32_MAX) {
      throw FormatError("section of " + hex(size) + " bytes is too large");
    }
    appendLe(out, 3, kMaxSmallFileSize);
    out.push_back(type);
    appendLe(out, 4, size);
  } else {
    appendLe(out, 3, size);
    out.push_back(type);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes makeSectionList(const std::vector<Bytes> &sections) {
  Bytes out;
  for (const Bytes &section : sections) {
    out.resize(alignUp(out.size(), kSectionAlignment), 0);
    out.insert(out.end(), section.begin(), section.end());
  }
  return out;
}

void sealFile(uint8_t *file, size_t headerSize, size_t size) {
  file[kFileDataChecksum] = (file[kFileAttributes] & kFileAttribChecksum)
                                ? uint8_t(-byteSum(file + headerSize, size - headerSize))
                                : kFileFixedChecksum;
  file[kFileHeaderChecksum] = 0;
  file[kFileHeaderChecksum] = fileHeaderChecksum(file, headerSize);
}

Bytes makeFile(const Guid &name, uint8_t type, uint8_t attributes, const Bytes &body) {
  size_t size = kFileHeaderSize + body.size();
  bool large = size > kMaxSmallFileSize;
  size_t headerSize = large ? kLargeFileHeaderSize : kFileHeaderSize;
  size = headerSize + body.size();
  Bytes out(headerSize, 0);
  std::copy(name.bytes.begin(), name.bytes.end(), out.begin() + kFileName);
  out[kFileType] = type;
  out[kFileAttributes] = uint8_t(large ? attributes | kFileAttribLargeFile : attributes & ~kFileAttribLargeFile);
  writeLe(out.data() + kFileSize, 3, large ? 0 : size);
  if (large) {
    writeLe(out.data() + kFileExtendedSize, 8, size);
  }
  out[kFileState] = kFileStateValid;
  out.insert(out.end(), body.begin(), body.end());
  sealFile(out.data(), headerSize, size);
  return out;
}

Bytes ucs2(const std::string &text) {
  Bytes out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      throw FormatError("text \"" + text + "\" is not ASCII");
    }
    appendLe(out, 2, static_cast<unsigned char>(c));
  }
  appendLe(out, 2, 0);
  return out;
}

Bytes versionBody(uint16_t buildNumber, const std::string &text) {
  Bytes out;
  appendLe(out, 2, buildNumber);
  Bytes name = ucs2(text);
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

Bytes depexAll(const std::vector<Guid> &protocols) {
  Bytes out;
  for (const Guid &protocol : protocols) {
    out.push_back(kDepexPush);
    out.insert(out.end(), protocol.bytes.begin(), protocol.bytes.end());
  }
  for (size_t i = 1; i < protocols.size(); i++) {
    out.push_back(kDepexAnd);
  }
  out.push_back(kDepexEnd);
  return out;
}

namespace {

// A driver file's image must be a PE32+ image of a boot-service or runtime
// driver: a DXE dispatcher would start anything else as a driver.
void checkDriverImage(const Bytes &pe32) {
  if (pe32.size() < kDosPeOffset + 4 || read16(pe32.data()) != kDosSignature) {
    throw FormatError("the driver image has no DOS header");
  }
  size_t pe = read32(pe32.data() + kDosPeOffset);
  size_t optional = pe + kPeOptionalHeader;
  if (pe > pe32.size() || pe32.size() - pe < kPeOptionalHeader + kOptionalSubsystem + 2 ||
      read32(pe32.data() + pe) != kPeSignature || read16(pe32.data() + optional) != kPe32PlusMagic) {
    throw FormatError("the driver image is not a PE32+ image");
  }
  uint16_t subsystem = read16(pe32.data() + optional + kOptionalSubsystem);
  if (subsystem != kSubsystemBootServiceDriver && subsystem != kSubsystemRuntimeDriver) {
    throw FormatError("the driver image's subsystem " + std::to_string(subsystem) + " is not a driver's");
  }
}

}  // namespace

Bytes makeDriverFile(const Guid &name, const Bytes &pe32, const std::vector<Guid> &depex, const std::string &uiName,
                     const std::string &version) {
  checkDriverImage(pe32);
  if (depex.empty()) {
    throw FormatError("a driver file needs at least one protocol in its dependency expression");
  }
  Bytes body = makeSectionList({makeSection(kSectionDxeDepex, depexAll(depex)), makeSection(kSectionPe32, pe32),
                                makeSection(kSectionUserInterface, ucs2(uiName)),
                                makeSection(kSectionVersion, versionBody(0, version))});
  return makeFile(name, kFileTypeDriver, kFileAttribChecksum, body);
}

Bytes makeRawFreeformFile(const Guid &name, const Bytes &raw) {
  return makeFile(name, kFileTypeFreeform, kFileAttribChecksum, makeSectionList({makeSection(kSectionRaw, raw)}));
}

}  // namespace fv
