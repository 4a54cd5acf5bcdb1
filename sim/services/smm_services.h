// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMM side of the emulated platform: SMM base 2, which tells code of an
// image loaded as if into SMM that it runs there and hands it the SMM
// system table, and that table, with pool allocation, an SMM protocol
// database and protocol notifications. The platform's boot flow installs
// the SMM ready-to-lock protocol here. A notification whose image was
// unloaded is never called: the platform records a fault instead.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uefi/uefi_protocols.h"
#include "sim/firmware/fault_log.h"
#include "sim/firmware/firmware_protocol.h"
#include "sim/firmware/image_table.h"
#include "sim/firmware/memory.h"

namespace sim {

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
  SmmEnvironment(ImageTable &images, Memory &memory, FaultLog &faults);
  SmmEnvironment(const SmmEnvironment &) = delete;
  SmmEnvironment &operator=(const SmmEnvironment &) = delete;

  EFI_SMM_BASE2_PROTOCOL *base2() { return &base2_.protocol; }
  EFI_SMM_SYSTEM_TABLE2 *table() { return &table_; }
  // Installs an interface as code of the current image and calls every
  // active notification for its GUID, each as code of its own image.
  EFI_STATUS installProtocol(const EFI_GUID &guid, void *interface);
  EFI_STATUS locateProtocol(const EFI_GUID &guid, void **interface) const;
  // A null function with an existing registration withdraws it.
  EFI_STATUS registerNotify(const EFI_GUID *guid, EFI_SMM_NOTIFY_FN function, void **registration);

  // The interfaces of the DXE SMM and the SMM ready-to-lock protocols,
  // which carry no data.
  void *dxeSmmReadyToLockInterface() { return &dxeSmmReadyToLock_; }
  void *smmReadyToLockInterface() { return &smmReadyToLock_; }

  const std::vector<SmmProtocolEntry> &protocols() const { return protocols_; }
  // SMM is locked once the SMM ready-to-lock protocol is installed.
  bool locked() const;
  const std::vector<std::unique_ptr<SmmNotification>> &notifications() const { return notifications_; }
  // What an image left registered in the SMM database.
  std::vector<std::string> leftoversOf(int imageId) const;
  // An empty SMM database and the tables as the constructor fills them.
  void reset();

 private:
  using Base2Slot = ProtocolSlot<EFI_SMM_BASE2_PROTOCOL, SmmEnvironment>;
  static EFI_STATUS EFIAPI inSmm(const EFI_SMM_BASE2_PROTOCOL *self, BOOLEAN *inSmram);
  static EFI_STATUS EFIAPI getSmstLocation(const EFI_SMM_BASE2_PROTOCOL *self, EFI_SMM_SYSTEM_TABLE2 **smst);
  // The SMM system table's functions take no This: they reach the SMM
  // environment of the current platform.
  static SmmEnvironment &current();
  static EFI_STATUS EFIAPI smmAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer);
  static EFI_STATUS EFIAPI smmFreePool(VOID *buffer);
  static EFI_STATUS EFIAPI smmRegisterProtocolNotify(const EFI_GUID *guid, EFI_SMM_NOTIFY_FN function,
                                                     VOID **registration);
  static EFI_STATUS EFIAPI smmLocateProtocol(EFI_GUID *guid, VOID *registration, VOID **interface);

  ImageTable &images_;
  Memory &memory_;
  FaultLog &faults_;
  Base2Slot base2_{this};
  EFI_SMM_SYSTEM_TABLE2 table_{};
  std::vector<SmmProtocolEntry> protocols_;
  std::vector<std::unique_ptr<SmmNotification>> notifications_;
  UINT8 dxeSmmReadyToLock_ = 0;
  UINT8 smmReadyToLock_ = 0;
};

}  // namespace sim
