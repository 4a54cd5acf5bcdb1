// SPDX-License-Identifier: BSD-2-Clause-Patent
// Firmware volumes read into a tree: a volume's files, a file's sections,
// and what an encapsulating section holds (the sections inside a
// compression or GUID-defined section, decoded where the encoding is LZMA;
// the volume inside a volume image section). Reading checks every header,
// checksum, size and alignment and refuses with a FormatError that says
// where the bytes went wrong; offsets are from the start of the bytes
// read at each level.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bytes.h"
#include "guid.h"

namespace fv {

// Bounds on what reading may decode, for bytes from anywhere.
struct Limits {
  size_t maxDecoded = size_t{512} << 20;  // all LZMA sections of a read together
  unsigned maxDepth = 12;                 // volumes and encapsulations nested
};

struct Volume;

struct Section {
  size_t offset = 0;  // in its section list
  size_t headerSize = 0;
  size_t size = 0;  // header included
  uint8_t type = 0;
  // A GUID-defined section's encoding, data offset and attributes.
  Guid definition{};
  uint16_t dataOffset = 0;
  uint16_t attributes = 0;
  bool opaque = false;             // encoded in a way not decoded here
  std::vector<Section> children;   // the sections an encapsulation holds
  std::shared_ptr<Volume> volume;  // a volume image section's volume
};

struct File {
  size_t offset = 0;  // in its volume
  size_t headerSize = 0;
  size_t size = 0;  // header included
  Guid name{};
  uint8_t type = 0;
  uint8_t attributes = 0;
  uint8_t state = 0;  // as with erase polarity 0
  bool live = false;  // data valid, neither deleted nor marked invalid
  size_t alignment = 1;
  bool hasSections = false;
  std::vector<Section> sections;
};

struct Volume {
  size_t length = 0;
  uint32_t attributes = 0;
  size_t headerLength = 0;
  Guid fileSystem{};
  std::optional<Guid> name;                           // from the extension header
  std::vector<std::pair<uint32_t, uint32_t>> blocks;  // (count, length)
  bool filesKnown = false;                            // a file system whose files are read here
  bool largeFiles = false;                            // the file system that holds large files
  uint8_t erase = 0;                                  // the value of an erased byte
  size_t freeOffset = 0;                              // where the free space after the last file starts
  std::vector<File> files;

  size_t alignment() const;
  bool holds(uint8_t fileType) const;
  const File *find(const Guid &name) const;
};

// One volume, from its header.
Volume readVolume(const uint8_t *data, size_t size, const Limits &limits = {});
// The volumes of a flash image, back to back from its start; between
// them, a region that is no volume is skipped to the next 4 KiB boundary.
std::vector<std::pair<size_t, Volume>> readImage(const Bytes &image, const Limits &limits = {});
// A lone firmware file (an .ffs), read as a valid file whatever its state
// byte, with large files allowed; the size must be the file's own.
File readFile(const uint8_t *data, size_t size, const Limits &limits = {});
// A section list.
std::vector<Section> readSections(const uint8_t *data, size_t size, const Limits &limits = {});

// File and section checksums, as the layouts define them.
uint8_t fileHeaderChecksum(const uint8_t *header, size_t headerSize);
uint8_t byteSum(const uint8_t *data, size_t size);
size_t fileDataAlignment(uint8_t attributes);

}  // namespace fv
