// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "firmware_volume.h"

#include <cstring>
#include <stdexcept>

#include "sim/formats/guid_util.h"
#include "sim/inputs/file_io.h"

namespace sim {

FvFile ssdtFile(const std::vector<std::vector<uint8_t>> &tables) {
  FvFile file{kSsdtFileGuid, {}};
  for (const auto &table : tables) {
    file.sections.push_back({EFI_SECTION_RAW, table});
  }
  return file;
}

std::vector<uint8_t> readBinaryFile(const std::string &path) {
  std::string error;
  auto bytes = readInputFile(path, &error);
  if (!bytes) {
    throw std::runtime_error(error);
  }
  return *bytes;
}

std::vector<uint8_t> sampleSsdt() { return readBinaryFile(MARLOWBECK_SAMPLE_SSDT); }

FirmwareVolume::FirmwareVolume(std::vector<FvFile> files, ImageTable &images, Memory &memory)
    : images_(images), memory_(memory), files_(std::move(files)) {
  reset();
}

void FirmwareVolume::reset() {
  handle = nullptr;
  reads_.clear();
  slot_.protocol = {};
  slot_.protocol.ReadSection = readSection;
}

EFI_STATUS EFIAPI FirmwareVolume::readSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *self, const EFI_GUID *name,
                                              EFI_SECTION_TYPE type, UINTN instance, VOID **buffer, UINTN *size,
                                              UINT32 *authentication) {
  if (self == nullptr || name == nullptr || buffer == nullptr || size == nullptr || authentication == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FirmwareVolume *volume = &Slot::ownerOf(self);
  *authentication = 0;
  EFI_STATUS status = volume->read(*name, type, instance, buffer, size);
  volume->reads_.push_back({*name, type, instance, status});
  return status;
}

// Instances count the sections of the requested type within the first
// file of that name. With a null buffer the section is returned in new
// pool owned by the calling image; a buffer the caller supplies receives
// as much as fits.
EFI_STATUS FirmwareVolume::read(const EFI_GUID &name, EFI_SECTION_TYPE type, UINTN instance, VOID **buffer,
                                UINTN *size) {
  const FvFile *file = nullptr;
  for (const FvFile &candidate : files_) {
    if (sameGuid(candidate.name, name)) {
      file = &candidate;
      break;
    }
  }
  if (file == nullptr) {
    return EFI_NOT_FOUND;
  }
  const FvSection *section = nullptr;
  UINTN seen = 0;
  for (const FvSection &candidate : file->sections) {
    if (candidate.type == type && seen++ == instance) {
      section = &candidate;
      break;
    }
  }
  if (section == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (*buffer == nullptr) {
    EFI_STATUS status = memory_.allocatePool(EfiBootServicesData, section->data.size(), images_.current(), buffer);
    if (EFI_ERROR(status)) {
      *buffer = nullptr;
      return status;
    }
    // An empty section has no bytes to copy (and its vector no storage).
    if (!section->data.empty()) {
      std::memcpy(*buffer, section->data.data(), section->data.size());
    }
    *size = section->data.size();
    return EFI_SUCCESS;
  }
  bool fits = *size >= section->data.size();
  if (!section->data.empty()) {
    std::memcpy(*buffer, section->data.data(), fits ? section->data.size() : *size);
  }
  *size = section->data.size();
  return fits ? EFI_SUCCESS : EFI_WARN_BUFFER_TOO_SMALL;
}

}  // namespace sim
