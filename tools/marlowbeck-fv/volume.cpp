// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "volume.h"

#include <cstdio>

#include "lzma_codec.h"
#include "pi_firmware.h"

namespace fv {

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

uint8_t byteSum(const uint8_t *data, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; i++) {
    sum = uint8_t(sum + data[i]);
  }
  return sum;
}

uint8_t fileHeaderChecksum(const uint8_t *header, size_t headerSize) {
  uint8_t sum = uint8_t(byteSum(header, headerSize) - header[kFileHeaderChecksum] - header[kFileDataChecksum] -
                        header[kFileState]);
  return uint8_t(-sum);
}

size_t fileDataAlignment(uint8_t attributes) {
  static constexpr size_t kFirst[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};
  unsigned index = (attributes & kFileAttribDataAlignmentMask) >> kFileAttribDataAlignmentShift;
  return (attributes & kFileAttribDataAlignment2) ? (size_t{128} << 10) << index : kFirst[index];
}

size_t Volume::alignment() const { return size_t{1} << ((attributes >> kVolumeAlignmentShift) & kVolumeAlignmentMask); }

bool Volume::holds(uint8_t fileType) const {
  for (const File &file : files) {
    if (file.live && file.type == fileType) {
      return true;
    }
  }
  return false;
}

const File *Volume::find(const Guid &wanted) const {
  for (const File &file : files) {
    if (file.live && file.type != kFileTypePad && file.name == wanted) {
      return &file;
    }
  }
  return nullptr;
}

namespace {

class Reading {
 public:
  explicit Reading(const Limits &limits) : limits_(limits) {}

  Volume volume(const uint8_t *data, size_t size);
  File file(const uint8_t *data, size_t size, const Volume &volume, size_t offset);
  std::vector<Section> sections(const uint8_t *data, size_t size);

 private:
  Section section(const uint8_t *data, size_t size, size_t offset);
  void enter() {
    if (++depth_ > limits_.maxDepth) {
      throw FormatError("nested deeper than " + std::to_string(limits_.maxDepth) + " levels");
    }
  }

  const Limits &limits_;
  unsigned depth_ = 0;
  size_t decoded_ = 0;
};

// Adds where a failure happened to its message on the way out.
template <typename Step>
auto at(const std::string &where, Step step) {
  try {
    return step();
  } catch (const FormatError &error) {
    throw FormatError(where + ": " + error.what());
  }
}

Volume Reading::volume(const uint8_t *data, size_t size) {
  enter();
  Volume volume;
  if (size < kVolumeMinimumHeader || read32(data + kVolumeSignature) != kVolumeSignatureValue) {
    throw FormatError("no firmware volume header");
  }
  uint64_t length = read64(data + kVolumeLength);
  volume.headerLength = read16(data + kVolumeHeaderLength);
  if (length > size || length < volume.headerLength) {
    throw FormatError("volume length " + hex(length) + " does not fit its " + hex(size) + " bytes");
  }
  volume.length = size_t(length);
  if (volume.headerLength < kVolumeMinimumHeader || volume.headerLength % 2 != 0) {
    throw FormatError("volume header length " + hex(volume.headerLength) + " is invalid");
  }
  uint16_t sum = 0;
  for (size_t i = 0; i < volume.headerLength; i += 2) {
    sum = uint16_t(sum + read16(data + i));
  }
  if (sum != 0) {
    throw FormatError("volume header checksum does not sum to 0");
  }
  if (data[kVolumeRevision] != kVolumeRevisionValue) {
    throw FormatError("volume header revision " + hex(data[kVolumeRevision]) + " is not 2");
  }
  volume.attributes = read32(data + kVolumeAttributes);
  volume.fileSystem = Guid::at(data + kVolumeFileSystemGuid);
  volume.erase = (volume.attributes & kVolumeErasePolarity) ? 0xFF : 0x00;
  uint64_t mapped = 0;
  for (size_t entry = kVolumeBlockMap;; entry += kBlockMapEntrySize) {
    if (entry + kBlockMapEntrySize > volume.headerLength) {
      throw FormatError("block map runs past the volume header");
    }
    uint32_t count = read32(data + entry), blockLength = read32(data + entry + 4);
    if (count == 0 && blockLength == 0) {
      break;
    }
    if (count == 0 || blockLength == 0) {
      throw FormatError("block map entry with no blocks");
    }
    volume.blocks.emplace_back(count, blockLength);
    mapped += uint64_t{count} * blockLength;
  }
  if (volume.blocks.empty() || mapped != volume.length) {
    throw FormatError("block map covers " + hex(mapped) + " bytes, not the volume's " + hex(volume.length));
  }
  size_t filesStart = volume.headerLength;
  if (uint16_t extOffset = read16(data + kVolumeExtHeaderOffset); extOffset != 0) {
    if (extOffset < volume.headerLength || size_t{extOffset} + kExtHeaderMinimum > volume.length) {
      throw FormatError("extension header at " + hex(extOffset) + " outside the volume");
    }
    uint32_t extSize = read32(data + extOffset + kExtHeaderSize);
    if (extSize < kExtHeaderMinimum || extSize > volume.length - extOffset) {
      throw FormatError("extension header size " + hex(extSize) + " is invalid");
    }
    volume.name = Guid::at(data + extOffset + kExtHeaderName);
  }
  volume.filesKnown = volume.fileSystem == kFileSystem2 || volume.fileSystem == kFileSystem3;
  volume.largeFiles = volume.fileSystem == kFileSystem3;
  if (!volume.filesKnown) {
    depth_--;
    return volume;
  }
  size_t offset = alignUp(filesStart, kFileAlignment);
  while (offset + kFileHeaderSize <= volume.length) {
    const uint8_t *header = data + offset;
    bool erased = true;
    for (size_t i = 0; i < kFileHeaderSize && erased; i++) {
      erased = header[i] == volume.erase;
    }
    if (erased) {
      break;
    }
    File file =
        at("file at " + hex(offset), [&] { return this->file(header, volume.length - offset, volume, offset); });
    offset = alignUp(offset + file.size, kFileAlignment);
    volume.files.push_back(std::move(file));
  }
  volume.freeOffset = offset < volume.length ? offset : volume.length;
  for (size_t i = volume.freeOffset; i < volume.length; i++) {
    if (data[i] != volume.erase) {
      throw FormatError("bytes other than erased ones after the last file, at " + hex(i));
    }
  }
  depth_--;
  return volume;
}

File Reading::file(const uint8_t *data, size_t size, const Volume &volume, size_t offset) {
  File file;
  file.offset = offset;
  file.name = Guid::at(data + kFileName);
  file.type = data[kFileType];
  file.attributes = data[kFileAttributes];
  file.state = uint8_t(data[kFileState] ^ volume.erase);
  file.headerSize = kFileHeaderSize;
  file.size = read24(data + kFileSize);
  if (file.attributes & kFileAttribLargeFile) {
    if (!volume.largeFiles) {
      throw FormatError("large file in a volume whose file system has none");
    }
    if (size < kLargeFileHeaderSize) {
      throw FormatError("large file header runs past the volume");
    }
    file.headerSize = kLargeFileHeaderSize;
    uint64_t extended = read64(data + kFileExtendedSize);
    file.size = extended > size ? size + 1 : size_t(extended);
  }
  if (!(file.state & kFileStateHeaderValid) || (file.state & ~0x3F)) {
    throw FormatError("file header not complete (state " + hex(data[kFileState]) + ")");
  }
  if (file.size < file.headerSize || file.size > size) {
    throw FormatError("file size " + hex(file.size) + " does not fit");
  }
  file.live = (file.state & kFileStateDataValid) && !(file.state & (kFileStateDeleted | kFileStateHeaderInvalid));
  if (!file.live) {
    return file;
  }
  if (fileHeaderChecksum(data, file.headerSize) != data[kFileHeaderChecksum]) {
    throw FormatError("file " + file.name.text() + " header checksum is wrong");
  }
  const uint8_t *body = data + file.headerSize;
  size_t bodySize = file.size - file.headerSize;
  if (file.attributes & kFileAttribChecksum) {
    if (uint8_t(byteSum(body, bodySize) + data[kFileDataChecksum]) != 0) {
      throw FormatError("file " + file.name.text() + " data checksum is wrong");
    }
  } else if (data[kFileDataChecksum] != kFileFixedChecksum) {
    throw FormatError("file " + file.name.text() + " has no data checksum but not the fixed value 0xAA");
  }
  file.alignment = fileDataAlignment(file.attributes);
  if (volume.length != 0 && (offset + file.headerSize) % file.alignment != 0) {
    throw FormatError("file " + file.name.text() + " data is not on its " + hex(file.alignment) + "-byte alignment");
  }
  file.hasSections = file.type >= kFileTypeFreeform && file.type <= kFileTypeMmCoreStandalone;
  if (file.hasSections) {
    file.sections = at("file " + file.name.text(), [&] { return sections(body, bodySize); });
  }
  return file;
}

std::vector<Section> Reading::sections(const uint8_t *data, size_t size) {
  enter();
  std::vector<Section> list;
  for (size_t offset = 0; offset < size; offset = alignUp(offset + list.back().size, kSectionAlignment)) {
    list.push_back(at("section at " + hex(offset), [&] { return section(data + offset, size - offset, offset); }));
  }
  depth_--;
  return list;
}

Section Reading::section(const uint8_t *data, size_t size, size_t offset) {
  Section section;
  section.offset = offset;
  if (size < kSectionHeaderSize) {
    throw FormatError("section header runs past its list");
  }
  section.type = data[kSectionType];
  section.headerSize = kSectionHeaderSize;
  section.size = read24(data + kSectionSize);
  if (section.size == kMaxSmallFileSize) {
    if (size < kLargeSectionHeaderSize) {
      throw FormatError("section header runs past its list");
    }
    section.headerSize = kLargeSectionHeaderSize;
    section.size = read32(data + kSectionExtendedSize);
  }
  if (section.size < section.headerSize || section.size > size) {
    throw FormatError("section size " + hex(section.size) + " does not fit");
  }
  const uint8_t *body = data + section.headerSize;
  size_t bodySize = section.size - section.headerSize;
  switch (section.type) {
    case kSectionCompression: {
      if (bodySize < kCompressionFieldsSize) {
        throw FormatError("compression section shorter than its header");
      }
      uint8_t method = body[kCompressionType];
      if (method == kCompressionNone) {
        if (read32(body + kCompressionUncompressedLength) != bodySize - kCompressionFieldsSize) {
          throw FormatError("uncompressed section's length is not its data's");
        }
        section.children = sections(body + kCompressionFieldsSize, bodySize - kCompressionFieldsSize);
      } else if (method == kCompressionStandard) {
        section.opaque = true;
      } else {
        throw FormatError("compression section of unknown method " + hex(method));
      }
      break;
    }
    case kSectionGuidDefined: {
      if (bodySize < kGuidedFieldsSize) {
        throw FormatError("GUID-defined section shorter than its header");
      }
      section.definition = Guid::at(body + kGuidedDefinition);
      section.dataOffset = read16(body + kGuidedDataOffset);
      section.attributes = read16(body + kGuidedAttributes);
      if (section.dataOffset < section.headerSize + kGuidedFieldsSize || section.dataOffset > section.size) {
        throw FormatError("GUID-defined section's data offset " + hex(section.dataOffset) + " is invalid");
      }
      const uint8_t *encoded = data + section.dataOffset;
      size_t encodedSize = section.size - section.dataOffset;
      if (section.definition == kLzmaSectionGuid) {
        Bytes decoded = lzmaDecode(encoded, encodedSize, limits_.maxDecoded - decoded_);
        decoded_ += decoded.size();
        section.children = at("LZMA data", [&] { return sections(decoded.data(), decoded.size()); });
      } else if (!(section.attributes & kGuidedProcessingRequired)) {
        section.children = sections(encoded, encodedSize);
      } else {
        section.opaque = true;
      }
      break;
    }
    case kSectionVolumeImage:
      section.volume = std::make_shared<Volume>(volume(body, bodySize));
      if (section.volume->length != bodySize) {
        throw FormatError("volume image section holds " + hex(bodySize) + " bytes, its volume " +
                          hex(section.volume->length));
      }
      break;
    default:
      break;
  }
  return section;
}

}  // namespace

Volume readVolume(const uint8_t *data, size_t size, const Limits &limits) { return Reading(limits).volume(data, size); }

std::vector<std::pair<size_t, Volume>> readImage(const Bytes &image, const Limits &limits) {
  constexpr size_t kRegionStep = 4096;
  std::vector<std::pair<size_t, Volume>> volumes;
  Reading reading(limits);
  for (size_t offset = 0; offset + kVolumeMinimumHeader <= image.size();) {
    if (read32(image.data() + offset + kVolumeSignature) != kVolumeSignatureValue) {
      offset = alignUp(offset + 1, kRegionStep);
      continue;
    }
    Volume volume =
        at("volume at " + hex(offset), [&] { return reading.volume(image.data() + offset, image.size() - offset); });
    size_t length = volume.length;
    volumes.emplace_back(offset, std::move(volume));
    offset += length;
  }
  if (volumes.empty()) {
    throw FormatError("no firmware volume in the image");
  }
  return volumes;
}

File readFile(const uint8_t *data, size_t size, const Limits &limits) {
  Volume loose;  // of length 0: no place in a volume, so no alignment to hold
  loose.largeFiles = true;
  if (size < kFileHeaderSize) {
    throw FormatError("shorter than a file header");
  }
  // A lone file's state means nothing until a volume of some erase polarity
  // holds it (the checksums leave it out): it is read as a valid file's.
  Bytes copy(data, data + size);
  copy[kFileState] = kFileStateValid;
  File file = Reading(limits).file(copy.data(), size, loose, 0);
  if (file.size != size) {
    throw FormatError("file size " + hex(file.size) + " is not the " + hex(size) + " bytes given");
  }
  return file;
}

std::vector<Section> readSections(const uint8_t *data, size_t size, const Limits &limits) {
  return Reading(limits).sections(data, size);
}

}  // namespace fv
