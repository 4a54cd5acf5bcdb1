#include "boot.h"

#include <stdexcept>

#include "host_image.h"

namespace sim {

SimulatedBoot::SimulatedBoot(const BootPlan &plan, NvStore *nv)
    : plan_(plan), platform_(std::make_unique<Platform>(plan.board, nv)) {}

EFI_STATUS SimulatedBoot::dispatchDriver() {
  driver_ = &platform_->loadHostImage(plan_.imagePath, plan_.imageName);
  if (!driver_->host->ok()) {
    throw std::runtime_error(driver_->host->error());
  }
  if (plan_.beforeEntry) {
    plan_.beforeEntry(*platform_, *driver_);
  }
  EFI_STATUS status = platform_->startImage(*driver_);
  if (plan_.readyToBoot) {
    signalReadyToBoot();
  }
  return status;
}

// The handlers of the group run at their own TPL as they are signalled.
void SimulatedBoot::signalReadyToBoot() { platform_->signalGroup(gEfiEventGroupReadyToBootGuid); }

}  // namespace sim
