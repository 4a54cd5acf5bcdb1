// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware volume reader of marlowbeck-fv on any bytes, as a flash
// image, as a lone firmware file and as a section list; an image it reads
// then takes a small file into its DXE volume, and the image that comes
// back must read again.
#include <cstddef>
#include <cstdint>

#include "file_writer.h"
#include "volume.h"
#include "volume_insert.h"

namespace {

const fv::Limits kLimits = {size_t{8} << 20, 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fv::Bytes image(data, data + size);
  try {
    fv::readFile(data, size, kLimits);
  } catch (const fv::FormatError &) {
  }
  try {
    fv::readSections(data, size, kLimits);
  } catch (const fv::FormatError &) {
  }
  try {
    fv::readImage(image, kLimits);
  } catch (const fv::FormatError &) {
    return 0;
  }
  static const fv::Bytes file = fv::makeRawFreeformFile(
      fv::Guid::of(0x1B2C3D4E, 0x5F60, 0x4172, {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFA}), fv::Bytes(40, 0x5A));
  fv::InsertRequest request;
  request.files = {file};
  request.limits = kLimits;
  fv::InsertResult result;
  try {
    result = fv::insertFiles(image, request);
  } catch (const fv::FormatError &) {
    return 0;  // a refusal; an image it made that does not read back throws something else, and fails the run
  }
  fv::readImage(result.image, kLimits);
  return 0;
}
