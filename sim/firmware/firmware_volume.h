// SPDX-License-Identifier: BSD-2-Clause-Patent
// Firmware volumes of the emulated platform: handles carrying
// EFI_FIRMWARE_VOLUME2_PROTOCOL, each holding named files made of
// sections. The driver's own volume is the DeviceHandle of its loaded
// image; other volumes sit on other handles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware_protocol.h"
#include "image_table.h"
#include "memory.h"
#include "platform/uefi/uefi_protocols.h"
#include "sim/formats/wire_formats.h"

namespace sim {

struct FvSection {
  EFI_SECTION_TYPE type;
  std::vector<uint8_t> data;
};

struct FvFile {
  EFI_GUID name;
  std::vector<FvSection> sections;
};

// A file named kSsdtFileGuid whose raw sections are the given tables, in
// order.
FvFile ssdtFile(const std::vector<std::vector<uint8_t>> &tables);
// The sample SSDT compiled during the build.
std::vector<uint8_t> sampleSsdt();
// A file's bytes; throws std::runtime_error when it cannot be read.
std::vector<uint8_t> readBinaryFile(const std::string &path);

// One ReadSection call as a volume received it.
struct SectionRead {
  EFI_GUID file;
  EFI_SECTION_TYPE type;
  UINTN instance;
  EFI_STATUS status;
};

class FirmwareVolume {
 public:
  FirmwareVolume(std::vector<FvFile> files, ImageTable &images, Memory &memory);
  FirmwareVolume(const FirmwareVolume &) = delete;
  FirmwareVolume &operator=(const FirmwareVolume &) = delete;

  EFI_FIRMWARE_VOLUME2_PROTOCOL *protocol() { return &slot_.protocol; }
  const std::vector<FvFile> &files() const { return files_; }
  const std::vector<SectionRead> &reads() const { return reads_; }
  EFI_HANDLE handle = nullptr;
  // Not installed, nothing read.
  void reset();

 private:
  using Slot = ProtocolSlot<EFI_FIRMWARE_VOLUME2_PROTOCOL, FirmwareVolume>;
  static EFI_STATUS EFIAPI readSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *self, const EFI_GUID *name,
                                       EFI_SECTION_TYPE type, UINTN instance, VOID **buffer, UINTN *size,
                                       UINT32 *authentication);
  EFI_STATUS read(const EFI_GUID &name, EFI_SECTION_TYPE type, UINTN instance, VOID **buffer, UINTN *size);

  ImageTable &images_;
  Memory &memory_;
  Slot slot_{this};
  std::vector<FvFile> files_;
  std::vector<SectionRead> reads_;
};

}  // namespace sim
