// SPDX-License-Identifier: BSD-2-Clause-Patent
// Loading of the host image: each load maps a fresh copy of the shared
// object, so that all module-level state starts from the image's initial
// data, as it does when firmware loads the image.
#pragma once

#include <string>

#include "platform/uefi/uefi_system_table.h"

struct HOST_HARDWARE;

namespace sim {

// The hardware table that connects an image's port layer to the platform.
const HOST_HARDWARE &hostHardware();

using EntryPoint = EFI_STATUS(EFIAPI *)(EFI_HANDLE, EFI_SYSTEM_TABLE *);

class LoadedHostImage {
 public:
  explicit LoadedHostImage(const std::string &path);
  ~LoadedHostImage();
  LoadedHostImage(const LoadedHostImage &) = delete;
  LoadedHostImage &operator=(const LoadedHostImage &) = delete;

  bool ok() const { return entry_ != nullptr; }
  const std::string &error() const { return error_; }
  EntryPoint entryPoint() const { return entry_; }
  void *base() const { return base_; }
  uint64_t size() const { return size_; }
  // Points the image's hardware layer at the current platform.
  void connectHardware();
  // Looks up one of the image's exported symbols (tests read module state).
  void *symbol(const char *name) const;

 private:
  void *handle_ = nullptr;
  int fd_ = -1;
  EntryPoint entry_ = nullptr;
  void *base_ = nullptr;
  uint64_t size_ = 0;
  std::string error_;
};

}  // namespace sim
