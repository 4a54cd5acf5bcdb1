// A simulated boot: the platform comes up with the board, the driver image
// is loaded fresh and dispatched, and the platform's boot flow goes on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform.h"

namespace sim {

struct BootPlan {
  BoardConfig board;
  std::string imagePath = MARLOWBECK_HOST_IMAGE;
  std::string imageName = "MarlowbeckDxe";
  // Runs after the image is loaded and before its entry point, for tests
  // that change the loaded image or the platform at that moment.
  std::function<void(Platform &, ImageRecord &)> beforeEntry;
  // The boot flow signals ready-to-boot once the driver is dispatched.
  bool readyToBoot = true;
};

class SimulatedBoot {
 public:
  SimulatedBoot(const BootPlan &plan, NvStore *nv);
  // Loads and dispatches the driver; returns its entry status.
  EFI_STATUS dispatchDriver();
  // Signals the ready-to-boot event group, as the boot manager does
  // before it starts a boot option; tests signal it a second time.
  void signalReadyToBoot();
  Platform &platform() { return *platform_; }
  ImageRecord &driver() { return *driver_; }
  const BootPlan &plan() const { return plan_; }

 private:
  BootPlan plan_;
  std::unique_ptr<Platform> platform_;
  ImageRecord *driver_ = nullptr;
};

}  // namespace sim
