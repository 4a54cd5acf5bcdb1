// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "boot.h"

#include <stdexcept>

#include "sim/images/host_image.h"
#include "sim/services/smm_services.h"

namespace sim {

SimulatedBoot::SimulatedBoot(const BootPlan &plan, NvStore *nv)
    : plan_(plan), platform_(std::make_unique<Platform>(plan.board, nv)) {}

EFI_STATUS SimulatedBoot::dispatchDriver() {
  if (plan_.readyToLock == ReadyToLock::BeforeDispatch) {
    installReadyToLock();
  }
  driver_ = &platform_->loadImage(plan_.imagePath, plan_.imageName);
  if (std::string error = Platform::loadError(*driver_); !error.empty()) {
    throw std::runtime_error(error);
  }
  if (plan_.beforeEntry) {
    plan_.beforeEntry(*platform_, *driver_);
  }
  EFI_STATUS status = platform_->startImage(*driver_);
  if (plan_.afterEntry) {
    plan_.afterEntry(*platform_, *driver_);
  }
  for (const ModulePlan &module : plan_.modules) {
    if (!module.afterLock) {
      startModule(module);
    }
  }
  if (plan_.readyToLock == ReadyToLock::AfterDispatch) {
    installReadyToLock();
  }
  for (const ModulePlan &module : plan_.modules) {
    if (module.afterLock) {
      startModule(module);
    }
  }
  if (plan_.readyToBoot) {
    signalReadyToBoot();
  }
  if (plan_.s3Resume && platform_->chip() != nullptr) {
    s3_ = s3Resume(*platform_);
  }
  return status;
}

void SimulatedBoot::restart() {
  driver_ = nullptr;
  modules_.clear();
  s3_.reset();
  platform_->reset();
}

// SMM is about to be locked: first the DXE side is told, then SMM.
void SimulatedBoot::installReadyToLock() {
  SmmEnvironment &smm = platform_->smm();
  platform_->installDxeSmmReadyToLock(smm.dxeSmmReadyToLockInterface());
  if (!platform_->omitted(gEfiSmmReadyToLockProtocolGuid)) {
    platform_->asImage(
        0, [&] { return smm.installProtocol(gEfiSmmReadyToLockProtocolGuid, smm.smmReadyToLockInterface()); });
  }
}

EFI_STATUS SimulatedBoot::startModule(const ModulePlan &module) {
  ImageRecord &image = platform_->loadImage(module.imagePath, module.imageName, module.smm);
  if (std::string error = Platform::loadError(image); !error.empty()) {
    throw std::runtime_error(error);
  }
  modules_.push_back(&image);
  return platform_->startImage(image);
}

// The handlers of the group run at their own TPL as they are signalled.
void SimulatedBoot::signalReadyToBoot() { platform_->signalGroup(gEfiEventGroupReadyToBootGuid); }

}  // namespace sim
