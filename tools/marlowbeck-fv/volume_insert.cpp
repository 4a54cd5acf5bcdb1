// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "volume_insert.h"

#include <algorithm>
#include <stdexcept>

#include "file_writer.h"
#include "lzma_codec.h"
#include "pi_firmware.h"

namespace fv {

namespace {

constexpr Guid kPadFileName = Guid::of(0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});

// A pad file of exactly size bytes with erased contents.
Bytes padFile(size_t size, uint8_t erase) {
  return makeFile(kPadFileName, kFileTypePad, 0, Bytes(size - kFileHeaderSize, erase));
}

void place(Bytes &volume, size_t offset, const Bytes &file, uint8_t erase) {
  std::copy(file.begin(), file.end(), volume.begin() + offset);
  volume[offset + kFileState] = uint8_t(kFileStateValid ^ erase);
}

// The strictest alignment of any volume whose bytes move with section,
// short of volumes held in decoded data, which is laid out afresh.
size_t movingAlignment(const Section &section) {
  size_t alignment = section.volume ? section.volume->alignment() : 1;
  if (section.definition != kLzmaSectionGuid) {
    for (const Section &child : section.children) {
      alignment = std::max(alignment, movingAlignment(child));
    }
  }
  return alignment;
}

class Insertion {
 public:
  Insertion(const InsertRequest &request, std::vector<File> files) : request_(request), files_(std::move(files)) {}

  std::optional<Bytes> volume(const uint8_t *data, const Volume &volume, bool growable);
  InsertResult result;

 private:
  bool isTarget(const Volume &volume) const {
    if (!volume.filesKnown) {
      return false;
    }
    return request_.volumeName ? volume.name == request_.volumeName : volume.holds(kFileTypeDxeCore);
  }
  Bytes insertHere(const uint8_t *data, const Volume &volume, bool growable);
  std::optional<Bytes> sectionList(const uint8_t *data, const std::vector<Section> &list);
  std::optional<Bytes> section(const uint8_t *data, const Section &section);
  Bytes replaceFile(const uint8_t *data, const Volume &volume, size_t index, const Bytes &body);

  const InsertRequest &request_;
  std::vector<File> files_;
  bool done_ = false;

 public:
  size_t undecoded = 0;  // sections passed over whose contents were not decoded
};

std::optional<Bytes> Insertion::volume(const uint8_t *data, const Volume &volume, bool growable) {
  if (!done_ && isTarget(volume)) {
    return insertHere(data, volume, growable);
  }
  for (size_t index = 0; index < volume.files.size() && !done_; index++) {
    const File &file = volume.files[index];
    if (!file.live || !file.hasSections) {
      continue;
    }
    const uint8_t *body = data + file.offset + file.headerSize;
    std::optional<Bytes> rebuilt;
    try {
      rebuilt = sectionList(body, file.sections);
    } catch (const FormatError &error) {
      throw FormatError("in file " + file.name.text() + ": " + error.what());
    }
    if (rebuilt) {
      return replaceFile(data, volume, index, *rebuilt);
    }
  }
  return std::nullopt;
}

Bytes Insertion::insertHere(const uint8_t *data, const Volume &volume, bool growable) {
  done_ = true;
  result.volume = volume.name ? volume.name->text() : "volume without a name";
  for (const File &file : files_) {
    if (volume.find(file.name)) {
      throw FormatError("file " + file.name.text() + " is already in volume " + result.volume);
    }
    if (file.alignment > volume.alignment() && !(volume.attributes & kVolumeWeakAlignment)) {
      throw FormatError("file " + file.name.text() + " asks for " + hex(file.alignment) + "-byte alignment; volume " +
                        result.volume + " is aligned to " + hex(volume.alignment()) + " only");
    }
    if (file.headerSize == kLargeFileHeaderSize && !volume.largeFiles) {
      throw FormatError("file " + file.name.text() + " is a large file; volume " + result.volume +
                        " has no large files");
    }
  }
  // Where each file (and the pad file before it, if its data alignment
  // needs one) goes.
  struct Placement {
    size_t pad, padSize, offset;
  };
  std::vector<Placement> placements;
  size_t end = volume.freeOffset;
  for (const File &file : files_) {
    size_t at = alignUp(end, kFileAlignment);
    Placement placement{at, 0, at};
    if ((at + file.headerSize) % file.alignment != 0) {
      placement.offset = alignUp(at + kFileHeaderSize + file.headerSize, file.alignment) - file.headerSize;
      placement.padSize = placement.offset - at;
    }
    placements.push_back(placement);
    end = placement.offset + file.size;
  }
  result.freeBefore = volume.length - volume.freeOffset;
  Bytes out(data, data + volume.length);
  if (end > volume.length) {
    size_t blockLength = volume.blocks.back().second;
    if (!growable) {
      throw FormatError("volume " + result.volume + " has " + hex(result.freeBefore) + " bytes free; the files need " +
                        hex(end - volume.freeOffset));
    }
    result.grownBy = alignUp(end - volume.length, blockLength);
    size_t blocks = result.grownBy / blockLength;
    if (volume.blocks.back().first + uint64_t{blocks} > UINT32_MAX) {
      throw FormatError("volume " + result.volume + " cannot grow by " + hex(result.grownBy) + " bytes");
    }
    out.resize(volume.length + result.grownBy, volume.erase);
    writeLe(out.data() + kVolumeLength, 8, out.size());
    size_t lastEntry = kVolumeBlockMap + (volume.blocks.size() - 1) * kBlockMapEntrySize;
    writeLe(out.data() + lastEntry, 4, volume.blocks.back().first + blocks);
    writeLe(out.data() + kVolumeChecksum, 2, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < volume.headerLength; i += 2) {
      sum = uint16_t(sum + read16(out.data() + i));
    }
    writeLe(out.data() + kVolumeChecksum, 2, uint16_t(-sum));
  }
  for (size_t i = 0; i < files_.size(); i++) {
    if (placements[i].padSize != 0) {
      place(out, placements[i].pad, padFile(placements[i].padSize, volume.erase), volume.erase);
    }
    const Bytes &bytes = request_.files[i];
    place(out, placements[i].offset, bytes, volume.erase);
  }
  result.freeAfter = out.size() - end;
  return out;
}

Bytes Insertion::replaceFile(const uint8_t *data, const Volume &volume, size_t index, const Bytes &body) {
  const File &file = volume.files[index];
  bool large = file.headerSize == kLargeFileHeaderSize || file.headerSize + body.size() > kMaxSmallFileSize;
  size_t headerSize = large ? kLargeFileHeaderSize : kFileHeaderSize;
  if (large && !volume.largeFiles) {
    throw FormatError("file " + file.name.text() + " would need a large file header; its volume has no large files");
  }
  if (headerSize != file.headerSize && file.alignment > kFileAlignment) {
    throw FormatError("file " + file.name.text() + " would need a larger header, moving its aligned data");
  }
  Bytes rebuilt(data + file.offset, data + file.offset + file.headerSize);
  rebuilt.resize(headerSize, 0);
  if (large) {
    rebuilt[kFileAttributes] |= kFileAttribLargeFile;
    writeLe(rebuilt.data() + kFileSize, 3, 0);
    writeLe(rebuilt.data() + kFileExtendedSize, 8, headerSize + body.size());
  } else {
    writeLe(rebuilt.data() + kFileSize, 3, headerSize + body.size());
  }
  rebuilt.insert(rebuilt.end(), body.begin(), body.end());
  sealFile(rebuilt.data(), headerSize, rebuilt.size());

  Bytes out(data, data + volume.length);
  size_t newEnd = file.offset + rebuilt.size();
  size_t oldEnd = file.offset + file.size;
  bool last = index + 1 == volume.files.size();
  if (last) {
    if (newEnd > volume.length) {
      throw FormatError("file " + file.name.text() + " grows to " + hex(rebuilt.size()) + " bytes and no longer fits " +
                        "its volume (" + hex(volume.length - file.offset) + " bytes from its offset)");
    }
    std::fill(out.begin() + file.offset, out.end(), volume.erase);
  } else if (alignUp(newEnd, kFileAlignment) != alignUp(oldEnd, kFileAlignment)) {
    size_t next = volume.files[index + 1].offset;
    size_t padAt = alignUp(newEnd, kFileAlignment);
    if (newEnd > oldEnd || next - padAt < kFileHeaderSize) {
      throw FormatError("file " + file.name.text() + " changes size by " + hex(rebuilt.size() - file.size) +
                        " bytes and the files after it would move");
    }
    std::fill(out.begin() + file.offset, out.begin() + next, volume.erase);
    place(out, padAt, padFile(next - padAt, volume.erase), volume.erase);
  } else {
    std::fill(out.begin() + file.offset, out.begin() + alignUp(oldEnd, kFileAlignment), volume.erase);
  }
  std::copy(rebuilt.begin(), rebuilt.end(), out.begin() + file.offset);
  return out;
}

std::optional<Bytes> Insertion::sectionList(const uint8_t *data, const std::vector<Section> &list) {
  for (size_t index = 0; index < list.size(); index++) {
    std::optional<Bytes> rebuilt = section(data + list[index].offset, list[index]);
    if (!rebuilt) {
      continue;
    }
    Bytes out(data, data + list[index].offset);
    out.insert(out.end(), rebuilt->begin(), rebuilt->end());
    for (size_t next = index + 1; next < list.size(); next++) {
      const Section &moved = list[next];
      out.resize(alignUp(out.size(), kSectionAlignment), 0);
      if ((out.size() - moved.offset) % movingAlignment(moved) != 0) {
        throw FormatError("the sections after a grown one would move a volume off its alignment");
      }
      out.insert(out.end(), data + moved.offset, data + moved.offset + moved.size);
    }
    return out;
  }
  return std::nullopt;
}

std::optional<Bytes> Insertion::section(const uint8_t *data, const Section &section) {
  if (section.opaque) {
    undecoded++;
    return std::nullopt;
  }
  const uint8_t *body = data + section.headerSize;
  bool large = section.headerSize == kLargeSectionHeaderSize;
  if (section.volume) {
    std::optional<Bytes> rebuilt = volume(body, *section.volume, true);
    if (!rebuilt) {
      return std::nullopt;
    }
    Bytes out = makeSection(section.type, *rebuilt, large);
    if (out.size() - rebuilt->size() != section.headerSize && section.volume->alignment() > kSectionAlignment) {
      throw FormatError("a volume image section would need a larger header, moving its volume off its alignment");
    }
    return out;
  }
  if (section.type == kSectionCompression) {
    std::optional<Bytes> rebuilt = sectionList(body + kCompressionFieldsSize, section.children);
    if (!rebuilt) {
      return std::nullopt;
    }
    Bytes inner(kCompressionFieldsSize, 0);
    writeLe(inner.data() + kCompressionUncompressedLength, 4, rebuilt->size());
    inner[kCompressionType] = kCompressionNone;
    inner.insert(inner.end(), rebuilt->begin(), rebuilt->end());
    return makeSection(section.type, inner, large);
  }
  if (section.type == kSectionGuidDefined && section.definition == kLzmaSectionGuid) {
    const uint8_t *encoded = data + section.dataOffset;
    size_t encodedSize = section.size - section.dataOffset;
    Bytes decoded = lzmaDecode(encoded, encodedSize, request_.limits.maxDecoded);
    std::optional<Bytes> rebuilt = sectionList(decoded.data(), section.children);
    if (!rebuilt) {
      return std::nullopt;
    }
    Bytes coded = lzmaEncode(*rebuilt, encoded[0], read32(encoded + kLzmaDictionarySize));
    // The GUID, data offset and attributes and whatever lies between them
    // and the data, kept; the data offset follows the header's size.
    Bytes fields(body, data + section.dataOffset);
    fields.insert(fields.end(), coded.begin(), coded.end());
    Bytes out = makeSection(section.type, fields, large);
    size_t headerSize = out.size() - fields.size();
    writeLe(out.data() + headerSize + kGuidedDataOffset, 2, section.dataOffset - section.headerSize + headerSize);
    return out;
  }
  if (!section.children.empty() && section.type == kSectionGuidDefined) {
    // Its data may be covered by whatever its GUID defines (a CRC, a
    // signature); changing the contents would leave that stale.
    if (sectionList(data + section.dataOffset, section.children)) {
      throw FormatError("the volume lies inside a GUID-defined section " + section.definition.text() +
                        " whose contents cannot be changed");
    }
  }
  return std::nullopt;
}

}  // namespace

InsertResult insertFiles(const Bytes &image, const InsertRequest &request) {
  if (request.files.empty()) {
    throw FormatError("no files to insert");
  }
  std::vector<File> files;
  for (size_t i = 0; i < request.files.size(); i++) {
    const Bytes &bytes = request.files[i];
    File file;
    try {
      file = readFile(bytes.data(), bytes.size(), request.limits);
    } catch (const FormatError &error) {
      throw FormatError("file " + std::to_string(i + 1) + " to insert: " + error.what());
    }
    if (file.type == kFileTypePad) {
      throw FormatError("file " + std::to_string(i + 1) + " to insert is a pad file");
    }
    for (const File &earlier : files) {
      if (earlier.name == file.name) {
        throw FormatError("file " + file.name.text() + " given twice");
      }
    }
    files.push_back(std::move(file));
  }
  std::vector<std::pair<size_t, Volume>> volumes = readImage(image, request.limits);
  Insertion insertion(request, std::move(files));
  Bytes out = image;
  for (const auto &[offset, volume] : volumes) {
    std::optional<Bytes> rebuilt;
    try {
      rebuilt = insertion.volume(image.data() + offset, volume, false);
    } catch (const FormatError &error) {
      throw FormatError("volume at " + hex(offset) + ": " + error.what());
    }
    if (rebuilt) {
      std::copy(rebuilt->begin(), rebuilt->end(), out.begin() + offset);
      insertion.result.image = std::move(out);
      // The new image must read back whole; if it does not, the fault is
      // the tool's own, not the input's.
      try {
        readImage(insertion.result.image, request.limits);
      } catch (const FormatError &error) {
        throw std::logic_error(std::string("the new image does not read back: ") + error.what());
      }
      return std::move(insertion.result);
    }
  }
  std::string missing = request.volumeName ? "no volume named " + request.volumeName->text() + " in the image"
                                           : "no volume holding the DXE core in the image";
  if (insertion.undecoded != 0) {
    missing += " (" + std::to_string(insertion.undecoded) +
               " section(s) not decoded: standard compression or a GUID-defined encoding other than LZMA; a volume "
               "inside one is out of reach)";
  }
  throw FormatError(missing);
}

}  // namespace fv
