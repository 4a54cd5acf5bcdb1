// The platform's firmware tables and its own protocol instances.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "acpi_support.h"
#include "firmware_volume.h"
#include "lock_box_service.h"
#include "platform.h"
#include "smm_services.h"

namespace sim {

struct Platform::Services {
  PCD_PROTOCOL pcd{};
  EFI_PCD_PROTOCOL piPcd{};
  EFI_SMM_BASE2_PROTOCOL smmBase2{};
  // The volume the images are loaded from; firmware volumes hang here.
  EFI_HANDLE ownVolumeHandle = nullptr;
  std::vector<std::unique_ptr<FirmwareVolume>> volumes;
  AcpiSupport acpiSupport;
  // The SMM system table and database, and the lock-box service behind
  // SMM communication.
  std::shared_ptr<SmmEnvironment> smm;
  std::shared_ptr<LockBoxService> lockBox;
  // The interfaces of the two ready-to-lock protocols (they carry no data).
  UINT8 dxeSmmReadyToLock = 0;
  UINT8 smmReadyToLock = 0;
  virtual ~Services() = default;
  // What an SMM image left registered in the SMM database.
  virtual std::vector<std::string> smmLeftovers(int imageId) const;
};

std::unique_ptr<Platform::Services> makeServices(Platform &platform);
void fillBootServices(EFI_BOOT_SERVICES *table);
void fillRuntimeServices(EFI_RUNTIME_SERVICES *table);
void installPlatformServices(Platform &platform);

}  // namespace sim
