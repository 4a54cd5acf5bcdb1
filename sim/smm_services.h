// The SMM side of the emulated platform: the SMM system table that SMM base
// 2 hands to images loaded as if in SMM, with pool allocation, an SMM
// protocol database and protocol notifications. The platform installs the
// SMM ready-to-lock protocol here. A notification whose image was unloaded
// is never called: the platform records a fault instead.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../platform/uefi/uefi_protocols.h"

namespace sim {

class Platform;

struct SmmProtocolEntry {
  EFI_GUID guid;
  void *interface;
  int owner;
};

struct SmmNotification {
  EFI_GUID guid;
  EFI_SMM_NOTIFY_FN function;
  int owner;
  bool active = true;
  unsigned calls = 0;
};

class SmmEnvironment {
 public:
  explicit SmmEnvironment(Platform &platform);

  EFI_SMM_SYSTEM_TABLE2 *table() { return &table_; }
  // Installs an interface as code of the current image and calls every
  // active notification for its GUID, each as code of its own image.
  EFI_STATUS installProtocol(const EFI_GUID &guid, void *interface);
  EFI_STATUS locateProtocol(const EFI_GUID &guid, void **interface) const;
  // A null function with an existing registration withdraws it.
  EFI_STATUS registerNotify(const EFI_GUID *guid, EFI_SMM_NOTIFY_FN function, void **registration);

  const std::vector<SmmProtocolEntry> &protocols() const { return protocols_; }
  const std::vector<std::unique_ptr<SmmNotification>> &notifications() const { return notifications_; }
  std::vector<std::string> leftoversOf(int imageId) const;

 private:
  Platform &platform_;
  EFI_SMM_SYSTEM_TABLE2 table_{};
  std::vector<SmmProtocolEntry> protocols_;
  std::vector<std::unique_ptr<SmmNotification>> notifications_;
};

}  // namespace sim
