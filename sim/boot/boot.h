// SPDX-License-Identifier: BSD-2-Clause-Patent
// A simulated boot: the platform comes up with the board, the driver image
// is loaded fresh and dispatched, and the platform's boot flow goes on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "s3_resume.h"
#include "sim/platform.h"

namespace sim {

// A further module of the platform that uses the same boot-script writer,
// loaded (fresh, even from the same file) and started after the driver.
struct ModulePlan {
  std::string imagePath = MARLOWBECK_HOST_IMAGE;
  std::string imageName = "SecondModule";
  bool smm = false;        // loaded as if into SMM
  bool afterLock = false;  // started after the ready-to-lock signals
};

// When the platform installs the DXE SMM ready-to-lock protocol and then
// the SMM ready-to-lock protocol.
enum class ReadyToLock { AfterDispatch, BeforeDispatch, Never };

struct BootPlan {
  BoardConfig board;
  std::string imagePath = MARLOWBECK_HOST_IMAGE;
  std::string imageName = "MarlowbeckDxe";
  // Runs after the image is loaded and before its entry point, for tests
  // that change the loaded image or the platform at that moment.
  std::function<void(Platform &, ImageRecord &)> beforeEntry;
  // The boot flow signals ready-to-boot once the driver is dispatched.
  bool readyToBoot = true;
  // Runs right after the driver's entry point has returned, as the drivers
  // dispatched after it would: before the platform's boot flow goes on
  // (ready-to-lock and the rest come after it).
  std::function<void(Platform &, ImageRecord &)> afterEntry;
  std::vector<ModulePlan> modules;
  ReadyToLock readyToLock = ReadyToLock::AfterDispatch;
  // The boot flow ends with an S3 suspend and resume of the board.
  bool s3Resume = true;
};

class SimulatedBoot {
 public:
  SimulatedBoot(const BootPlan &plan, NvStore *nv);
  // Loads and dispatches the driver; returns its entry status.
  EFI_STATUS dispatchDriver();
  // Resets the platform in place (Platform::reset) and forgets the images
  // it ran, so that dispatchDriver() boots the plan again as on a new
  // platform.
  void restart();
  // Signals the ready-to-boot event group, as the boot manager does
  // before it starts a boot option; tests signal it a second time.
  void signalReadyToBoot();
  // Installs the DXE SMM ready-to-lock protocol, then the SMM one.
  void installReadyToLock();
  // Loads and starts a further module; returns its entry status.
  EFI_STATUS startModule(const ModulePlan &module);
  const std::vector<ImageRecord *> &modules() const { return modules_; }
  const std::optional<S3ResumeResult> &s3() const { return s3_; }
  Platform &platform() { return *platform_; }
  ImageRecord &driver() { return *driver_; }
  const BootPlan &plan() const { return plan_; }

 private:
  BootPlan plan_;
  std::unique_ptr<Platform> platform_;
  ImageRecord *driver_ = nullptr;
  std::vector<ImageRecord *> modules_;
  std::optional<S3ResumeResult> s3_;
};

}  // namespace sim
