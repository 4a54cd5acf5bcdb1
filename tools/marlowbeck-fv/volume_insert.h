// SPDX-License-Identifier: BSD-2-Clause-Patent
// Puts firmware files into a firmware volume of a flash image, wherever
// the volume lies: at the image's top, or inside volume image sections,
// uncompressed sections and LZMA GUID-defined sections of other volumes'
// files, which are rebuilt around it (LZMA data coded again with its own
// properties). Nothing that lies before or beside the changed path moves:
// a rebuilt file that grows must be the last of its volume, one that
// shrinks leaves a pad file where it ended; a volume at the image's top
// keeps its size; a volume inside a section grows by whole blocks when its
// free space is too small.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "guid.h"
#include "volume.h"

namespace fv {

struct InsertRequest {
  // The volume named so in its extension header; without a name, the
  // first volume (depth first, in image order) that holds the DXE core.
  std::optional<Guid> volumeName;
  std::vector<Bytes> files;  // each a whole firmware file
  Limits limits;
};

struct InsertResult {
  Bytes image;
  std::string volume;  // where the files went, for the tool's message
  size_t freeBefore = 0;
  size_t freeAfter = 0;
  size_t grownBy = 0;
};

// The new image; the image given is not changed. Refuses (FormatError)
// an image or file that does not read, a file already in the volume, and
// files that cannot be placed without moving what must stay put.
InsertResult insertFiles(const Bytes &image, const InsertRequest &request);

}  // namespace fv
