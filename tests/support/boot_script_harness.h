// SPDX-License-Identifier: BSD-2-Clause-Patent
// A platform with the test image loaded but not started: its library
// constructors run on request, and the writer, the lock-box client and
// register access are called directly inside the image.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/boot_script.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/firmware/nv_store.h"
#include "sim/formats/boot_script_view.h"
#include "sim/images/host_image.h"
#include "sim/platform.h"

namespace test {

class WriterModule {
 public:
  WriterModule(sim::Platform &platform, const char *name, bool smm);
  sim::ImageRecord &image() { return *image_; }
  void construct();
  void destruct();
  EFI_STATUS ioWrite(uint32_t width, uint64_t address, size_t count, const void *data);
  EFI_STATUS ioWrite8(uint16_t port, uint8_t value) { return ioWrite(0, port, 1, &value); }
  EFI_STATUS save(const EFI_GUID *guid, const void *buffer, UINTN length);
  EFI_STATUS update(const EFI_GUID *guid, UINTN offset, const void *buffer, UINTN length);
  EFI_STATUS restore(const EFI_GUID *guid, void *buffer, UINTN *length);
  EFI_STATUS setAttributes(const EFI_GUID *guid, uint64_t attributes);
  // Register access with the chip context at `port` and the given switch.
  void useChip(uint16_t port, uint8_t recordSwitch);
  void writeRegister(uint8_t reg, uint8_t value);
  uint8_t readRegister(uint8_t reg);
  void enterConfigMode();
  void exitConfigMode();

 private:
  template <class F>
  F fn(const char *symbol) const {
    return reinterpret_cast<F>(image_->host->symbol(symbol));
  }
  sim::Platform &platform_;
  sim::ImageRecord *image_;
};

class WriterPlatform {
 public:
  explicit WriterPlatform(const sim::BoardConfig &board = {});
  sim::Platform &platform() { return platform_; }
  sim::LockBoxService &lockBox() { return platform_.lockBox(); }
  sim::SmmEnvironment &smm() { return platform_.smm(); }
  void installDxeSmmReadyToLock();
  void installSmmReadyToLock();
  sim::ScriptStateView dxeState() const;
  sim::ScriptStateView smmState() const;
  // Bytes of the table from its base, `length` of them (live memory only).
  std::vector<uint8_t> tableBytes(const sim::ScriptStateView &state, size_t length) const;
  std::vector<uint8_t> box(const EFI_GUID &guid) const;

 private:
  sim::NvStore nv_;
  sim::Platform platform_;
  std::vector<uint8_t> readyToLockInterfaces_ = std::vector<uint8_t>(8);
};

// The 20-byte record of one 8-bit write.
std::vector<uint8_t> ioWriteRecord(uint16_t port, uint8_t value);

}  // namespace test
