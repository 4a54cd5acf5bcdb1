// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's HII database protocol. It keeps the package lists that
// NewPackageList registers, each parsed on arrival (hii_package_list.h)
// and refused with EFI_INVALID_PARAMETER when malformed; when the driver
// handle carries a device path, a device-path package holding it joins
// the list, unless the list brings one of its own. UpdatePackageList,
// RemovePackageList, ListPackageLists, ExportPackageLists (self-contained
// byte images, header, packages and end package) and GetPackageListHandle
// work on them as the UEFI specification defines. Package notifications
// and keyboard layouts are not offered: RegisterPackageNotify and the three
// keyboard-layout functions answer EFI_UNSUPPORTED, and
// UnregisterPackageNotify EFI_NOT_FOUND, since nothing can be registered.
//
// A list that starts inside one of the platform's allocations must end
// inside it; a list elsewhere (static data, a test's buffer) is read for
// the length its header gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hii_package_list.h"
#include "platform/uefi/uefi_protocols.h"
#include "sim/firmware/firmware_protocol.h"
#include "sim/firmware/memory.h"
#include "sim/firmware/protocol_database.h"

namespace sim {

// One registered package list. Its EFI_HII_HANDLE is the record's
// address; a removed list keeps its record (emptied), so that no later
// list gets the handle of a removed one.
struct HiiRegisteredList {
  EFI_HII_HANDLE handle = nullptr;
  EFI_HANDLE driverHandle = nullptr;
  HiiPackageListContent content;
  bool removed = false;

  std::vector<uint8_t> image() const { return packageListImage(content); }
  std::vector<const HiiPackage *> packagesOfType(uint8_t type) const;
  // The first string package whose primary language is `language`
  // (compared without regard to case, as language codes are).
  const HiiStringPackage *stringPackage(const std::string &language) const;
};

class HiiDatabase {
 public:
  HiiDatabase(ProtocolDatabase &protocols, Memory &memory);
  HiiDatabase(const HiiDatabase &) = delete;
  HiiDatabase &operator=(const HiiDatabase &) = delete;

  EFI_HII_DATABASE_PROTOCOL *protocol() { return &slot_.protocol; }

  // The registered lists, in the order of their registration; null for a
  // handle that is not (or no longer) registered.
  std::vector<const HiiRegisteredList *> lists() const;
  const HiiRegisteredList *find(EFI_HII_HANDLE handle) const;
  // Counts every registration, update and removal, so that a service that
  // derives data from the lists can tell when to derive it anew.
  uint64_t changes() const { return changes_; }
  // Why the last list handed to NewPackageList or UpdatePackageList was
  // refused; empty when it was taken.
  const std::string &lastRefusal() const { return lastRefusal_; }
  // Forgets every list, as a database built anew.
  void reset();

  // The protocol's functions.
  EFI_STATUS newPackageList(const EFI_HII_PACKAGE_LIST_HEADER *list, EFI_HANDLE driverHandle, EFI_HII_HANDLE *handle);
  EFI_STATUS removePackageList(EFI_HII_HANDLE handle);
  EFI_STATUS updatePackageList(EFI_HII_HANDLE handle, const EFI_HII_PACKAGE_LIST_HEADER *list);
  EFI_STATUS listPackageLists(uint8_t type, const EFI_GUID *guid, UINTN *bufferLength, EFI_HII_HANDLE *buffer);
  EFI_STATUS exportPackageLists(EFI_HII_HANDLE handle, UINTN *bufferSize, EFI_HII_PACKAGE_LIST_HEADER *buffer);
  EFI_STATUS getPackageListHandle(EFI_HII_HANDLE handle, EFI_HANDLE *driverHandle);

 private:
  using Slot = ProtocolSlot<EFI_HII_DATABASE_PROTOCOL, HiiDatabase>;
  static EFI_STATUS EFIAPI newPackageListThunk(const EFI_HII_DATABASE_PROTOCOL *self,
                                               const EFI_HII_PACKAGE_LIST_HEADER *list, EFI_HANDLE driverHandle,
                                               EFI_HII_HANDLE *handle);
  static EFI_STATUS EFIAPI removePackageListThunk(const EFI_HII_DATABASE_PROTOCOL *self, EFI_HII_HANDLE handle);
  static EFI_STATUS EFIAPI updatePackageListThunk(const EFI_HII_DATABASE_PROTOCOL *self, EFI_HII_HANDLE handle,
                                                  const EFI_HII_PACKAGE_LIST_HEADER *list);
  static EFI_STATUS EFIAPI listPackageListsThunk(const EFI_HII_DATABASE_PROTOCOL *self, UINT8 type,
                                                 const EFI_GUID *guid, UINTN *bufferLength, EFI_HII_HANDLE *buffer);
  static EFI_STATUS EFIAPI exportPackageListsThunk(const EFI_HII_DATABASE_PROTOCOL *self, EFI_HII_HANDLE handle,
                                                   UINTN *bufferSize, EFI_HII_PACKAGE_LIST_HEADER *buffer);
  static EFI_STATUS EFIAPI registerPackageNotifyThunk(const EFI_HII_DATABASE_PROTOCOL *self, UINT8 type,
                                                      const EFI_GUID *guid, EFI_HII_DATABASE_NOTIFY function,
                                                      EFI_HII_DATABASE_NOTIFY_TYPE notifyType,
                                                      EFI_HANDLE *notifyHandle);
  static EFI_STATUS EFIAPI unregisterPackageNotifyThunk(const EFI_HII_DATABASE_PROTOCOL *self, EFI_HANDLE notifyHandle);
  static EFI_STATUS EFIAPI findKeyboardLayoutsThunk(const EFI_HII_DATABASE_PROTOCOL *self, UINT16 *length,
                                                    EFI_GUID *buffer);
  static EFI_STATUS EFIAPI getKeyboardLayoutThunk(const EFI_HII_DATABASE_PROTOCOL *self, const EFI_GUID *keyGuid,
                                                  UINT16 *length, EFI_HII_KEYBOARD_LAYOUT *layout);
  static EFI_STATUS EFIAPI setKeyboardLayoutThunk(const EFI_HII_DATABASE_PROTOCOL *self, const EFI_GUID *keyGuid);
  static EFI_STATUS EFIAPI getPackageListHandleThunk(const EFI_HII_DATABASE_PROTOCOL *self, EFI_HII_HANDLE handle,
                                                     EFI_HANDLE *driverHandle);

  // Reads and parses a caller's list; false (with lastRefusal_ set) when
  // it is refused.
  bool takeList(const EFI_HII_PACKAGE_LIST_HEADER *list, HiiPackageListContent *content);
  // The device path on a driver handle as a device-path package's body:
  // false when the path is malformed; an empty body when there is none.
  bool devicePathOf(EFI_HANDLE driverHandle, std::vector<uint8_t> *body);
  HiiRegisteredList *findList(EFI_HII_HANDLE handle) const;
  bool refuse(const std::string &why);

  ProtocolDatabase &protocols_;
  Memory &memory_;
  Slot slot_{this};
  std::vector<std::unique_ptr<HiiRegisteredList>> lists_;
  uint64_t changes_ = 0;
  std::string lastRefusal_;
  HiiStringPackageCache stringCache_;  // kept by reset(): a parse depends on the bytes alone
};

}  // namespace sim
