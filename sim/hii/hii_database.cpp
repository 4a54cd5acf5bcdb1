// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "hii_database.h"

#include <cstring>

#include "hii_wire.h"
#include "sim/formats/bytes.h"
#include "sim/formats/guid_util.h"

namespace sim {

// Keeps the registered package lists as records and answers the HII database protocol from them. A
// protocol call enters through a static thunk, which finds the object from the protocol pointer
// and passes the arguments to the member of the same purpose. Registering and updating both send
// the caller's raw bytes through takeList, which checks bounds and parses them before any record
// changes. A record's own address is its handle, and removal only marks the record, so lookups go
// through findList or lists, which leave removed ones out.
std::vector<const HiiPackage *> HiiRegisteredList::packagesOfType(uint8_t type) const {
  std::vector<const HiiPackage *> found;
  for (const HiiPackage &package : content.packages) {
    if (package.type == type) {
      found.push_back(&package);
    }
  }
  return found;
}

// Gives the first string package, in package order, whose primary language matches, or null if
// none does. The pointer leads into this list's content, so it must not be kept across an update
// or removal of the list.
const HiiStringPackage *HiiRegisteredList::stringPackage(const std::string &language) const {
  for (const HiiPackage &package : content.packages) {
    if (package.strings && sameLanguage(package.strings->primaryLanguage(), language)) {
      return &*package.strings;
    }
  }
  return nullptr;
}

HiiDatabase::HiiDatabase(ProtocolDatabase &protocols, Memory &memory) : protocols_(protocols), memory_(memory) {
  EFI_HII_DATABASE_PROTOCOL &p = slot_.protocol;
  p.NewPackageList = newPackageListThunk;
  p.RemovePackageList = removePackageListThunk;
  p.UpdatePackageList = updatePackageListThunk;
  p.ListPackageLists = listPackageListsThunk;
  p.ExportPackageLists = exportPackageListsThunk;
  p.RegisterPackageNotify = registerPackageNotifyThunk;
  p.UnregisterPackageNotify = unregisterPackageNotifyThunk;
  p.FindKeyboardLayouts = findKeyboardLayoutsThunk;
  p.GetKeyboardLayout = getKeyboardLayoutThunk;
  p.SetKeyboardLayout = setKeyboardLayoutThunk;
  p.GetPackageListHandle = getPackageListHandleThunk;
}

// Destroys the records themselves, removed ones included. Handles given out earlier mean nothing
// afterwards, and a later record may get the same address as an old one.
void HiiDatabase::reset() {
  lists_.clear();
  changes_ = 0;
  lastRefusal_.clear();
}

// Gives the lists in order of registration, which is also the order that listPackageLists and
// exportPackageLists return. The pointers are borrowed from lists_ and do not outlive a reset.
std::vector<const HiiRegisteredList *> HiiDatabase::lists() const {
  std::vector<const HiiRegisteredList *> registered;
  for (const auto &list : lists_) {
    if (!list->removed) {
      registered.push_back(list.get());
    }
  }
  return registered;
}

// The handle is compared with the records' addresses, never followed.
HiiRegisteredList *HiiDatabase::findList(EFI_HII_HANDLE handle) const {
  for (const auto &list : lists_) {
    if (list->handle == handle) {
      // A removed record still matches by address but is answered with null, so a stale handle
      // looks the same as an unknown one.
      return list->removed ? nullptr : list.get();
    }
  }
  return nullptr;
}

const HiiRegisteredList *HiiDatabase::find(EFI_HII_HANDLE handle) const { return findList(handle); }

// Always returns false, so that a check can record its reason and fail in one statement.
bool HiiDatabase::refuse(const std::string &why) {
  lastRefusal_ = why;
  return false;
}

// Turns a caller's raw list into parsed content, or returns false with the reason in lastRefusal_.
// The bounds checks apply when memory_ knows an allocation that holds the pointer; otherwise the
// length in the header is all there is to go by.
bool HiiDatabase::takeList(const EFI_HII_PACKAGE_LIST_HEADER *list, HiiPackageListContent *content) {
  lastRefusal_.clear();
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(list);
  const bool inAllocation = memory_.find(bytes) != nullptr;
  // The whole header must lie inside the allocation before the length field is read from it.
  if (inAllocation && !memory_.contains(bytes, kHiiListHeaderSize)) {
    return refuse("the package list's header runs past the end of the allocation that holds it");
  }
  const uint32_t length = le32(bytes + kHiiListLength);
  // A length no greater than the header needs no second check, because the header's extent was
  // checked above.
  if (inAllocation && length > kHiiListHeaderSize && !memory_.contains(bytes, length)) {
    return refuse("the package list's length " + std::to_string(length) +
                  " runs past the end of the allocation that holds it");
  }
  // The parser is given at least a whole header: a stated length of 0 is passed as
  // kHiiListHeaderSize. A returned value is the text of what is wrong.
  if (auto wrong =
          parsePackageList(bytes, length < kHiiListHeaderSize ? kHiiListHeaderSize : length, content, &stringCache_)) {
    return refuse(*wrong);
  }
  return true;
}

// A device path is a chain of nodes, each at least a node header long,
// ended by the end-of-entire-path node; the walk stays inside the
// allocation that holds the path, when there is one.
bool HiiDatabase::devicePathOf(EFI_HANDLE driverHandle, std::vector<uint8_t> *body) {
  body->clear();
  void *interface = nullptr;
  if (driverHandle == nullptr ||
      EFI_ERROR(protocols_.handleProtocol(driverHandle, gEfiDevicePathProtocolGuid, &interface)) ||
      interface == nullptr) {
    // No handle or no device path on it is not an error: the result is true with an empty body,
    // and false is kept for a malformed path.
    return true;
  }
  const uint8_t *path = static_cast<const uint8_t *>(interface);
  // The path is to become the body of one package, so it may be no longer than a package can hold
  // after its header.
  uint64_t limit = kHiiPackageMaxLength - kHiiPackageHeaderSize;
  if (const Allocation *allocation = memory_.find(path)) {
    // Bytes from the path to the end of its allocation: with an allocation at 0x1000 of 0x100
    // bytes and a path at 0x10F0, room is 0x10.
    uint64_t room = allocation->address + allocation->size - reinterpret_cast<uint64_t>(path);
    limit = room < limit ? room : limit;
  }
  uint64_t offset = 0;
  for (;;) {
    // offset never exceeds limit, so the subtraction cannot wrap. A full node header must remain
    // before its length is read.
    if (limit - offset < kDevicePathNodeHeaderSize) {
      return refuse("the driver handle's device path has no end node");
    }
    const uint8_t *node = path + offset;
    uint16_t length = le16(node + kDevicePathNodeLength);
    // A length below the header size would stall the walk, at 0 forever on the same node. The
    // upper bound keeps offset within limit for the next round.
    if (length < kDevicePathNodeHeaderSize || length > limit - offset) {
      return refuse("the driver handle's device path has a node of length " + std::to_string(length) + " at offset " +
                    std::to_string(offset));
    }
    offset += length;
    // Tested after offset has moved on, so the copied body includes the end node. The subtype
    // matters too: an end-of-instance node shares the type, and the walk goes on past it.
    if (node[kDevicePathNodeType] == kDevicePathEndType &&
        node[kDevicePathNodeSubType] == kDevicePathEndEntireSubType) {
      break;
    }
  }
  body->assign(path, path + offset);
  return true;
}

// Registers a list and returns its handle. The record is made and *handle written only after every
// check has passed, so a failure leaves lists_ and the caller's handle as they were.
EFI_STATUS HiiDatabase::newPackageList(const EFI_HII_PACKAGE_LIST_HEADER *list, EFI_HANDLE driverHandle,
                                       EFI_HII_HANDLE *handle) {
  if (list == nullptr || handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageListContent content;
  if (!takeList(list, &content)) {
    return EFI_INVALID_PARAMETER;
  }
  bool hasPath = false;
  for (const HiiPackage &package : content.packages) {
    hasPath = hasPath || package.type == kHiiTypeDevicePath;
  }
  // A list that brings its own device path package keeps it; otherwise the path found on the
  // driver handle is appended as one.
  if (!hasPath) {
    std::vector<uint8_t> path;
    if (!devicePathOf(driverHandle, &path)) {
      return EFI_INVALID_PARAMETER;
    }
    if (!path.empty()) {
      content.packages.push_back(makePackage(kHiiTypeDevicePath, path));
    }
  }
  // The list header holds its length in 32 bits, so an image of 0xFFFFFFFF bytes still passes and
  // one byte more does not.
  if (packageListImageSize(content) > 0xFFFFFFFFu) {
    return EFI_OUT_OF_RESOURCES;  // no list header can give its length
  }
  auto record = std::make_unique<HiiRegisteredList>();
  // The record is held by unique_ptr, so its address stays valid as a handle when lists_ grows and
  // moves its elements.
  record->handle = record.get();
  record->driverHandle = driverHandle;
  record->content = std::move(content);
  *handle = record->handle;
  lists_.push_back(std::move(record));
  // Counts successful registrations, updates and removals; failed calls leave it alone.
  changes_++;
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::removePackageList(EFI_HII_HANDLE handle) {
  HiiRegisteredList *list = findList(handle);
  if (list == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The record stays in lists_ with its content released. While it holds its address, no new list
  // can be given the same handle before a reset.
  list->removed = true;
  list->content = HiiPackageListContent{};
  list->driverHandle = nullptr;
  changes_++;
  return EFI_SUCCESS;
}

// The packages of every type (a GUID package's type with its GUID) that
// the new list holds replace those of the registered list; the new ones
// follow the packages that stay.
EFI_STATUS HiiDatabase::updatePackageList(EFI_HII_HANDLE handle, const EFI_HII_PACKAGE_LIST_HEADER *list) {
  if (list == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Looked up before the new list is parsed, so an unknown handle gives EFI_NOT_FOUND even when
  // the list is malformed too.
  HiiRegisteredList *target = findList(handle);
  if (target == nullptr) {
    return EFI_NOT_FOUND;
  }
  HiiPackageListContent update;
  if (!takeList(list, &update)) {
    return EFI_INVALID_PARAMETER;
  }
  // One incoming package displaces every old one of its type: a list with strings, forms A and
  // forms B, updated with forms C, becomes strings, forms C. GUID packages are displaced only by
  // the same GUID.
  auto replaced = [&](const HiiPackage &old) {
    for (const HiiPackage &incoming : update.packages) {
      if (incoming.type == old.type && (old.type != kHiiTypeGuid || sameGuid(incoming.guid, old.guid))) {
        return true;
      }
    }
    return false;
  };
  HiiPackageListContent next;
  // The list keeps the GUID it was registered with; the one in the update's header is not used.
  next.guid = target->content.guid;
  next.packages.reserve(target->content.packages.size() + update.packages.size());
  for (HiiPackage &old : target->content.packages) {
    if (!replaced(old)) {
      next.packages.push_back(std::move(old));
    }
  }
  // Runs after the loop above because replaced still reads update.packages there.
  for (HiiPackage &incoming : update.packages) {
    next.packages.push_back(std::move(incoming));
  }
  if (packageListImageSize(next) > 0xFFFFFFFFu) {
    return EFI_OUT_OF_RESOURCES;
  }
  target->content = std::move(next);
  changes_++;
  return EFI_SUCCESS;
}

// Every list ends with an end package, so asking for that type lists all.
EFI_STATUS HiiDatabase::listPackageLists(uint8_t type, const EFI_GUID *guid, UINTN *bufferLength,
                                         EFI_HII_HANDLE *buffer) {
  // The GUID must be given exactly when the type is kHiiTypeGuid. A null buffer is accepted with a
  // length of 0, which lets a caller ask for the size.
  if (bufferLength == nullptr || (*bufferLength != 0 && buffer == nullptr) ||
      (type == kHiiTypeGuid) != (guid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> found;
  for (const HiiRegisteredList *list : lists()) {
    bool match = type == kHiiTypeAll || type == kHiiTypeEnd;
    for (const HiiPackage &package : list->content.packages) {
      match = match || (package.type == type && (type != kHiiTypeGuid || sameGuid(package.guid, *guid)));
    }
    if (match) {
      found.push_back(list->handle);
    }
  }
  // Comes before the length check, so a size query with no match gets EFI_NOT_FOUND and
  // *bufferLength is left unchanged.
  if (found.empty()) {
    return EFI_NOT_FOUND;
  }
  // Lengths are in bytes, not handles: with 8-byte handles, three matches need 24, so a caller
  // offering 16 gets EFI_BUFFER_TOO_SMALL and 24 in *bufferLength, with nothing copied.
  const UINTN needed = found.size() * sizeof(EFI_HII_HANDLE);
  if (*bufferLength < needed) {
    *bufferLength = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, found.data(), needed);
  *bufferLength = needed;
  return EFI_SUCCESS;
}

// One list, or every list one after the other when no handle is given.
EFI_STATUS HiiDatabase::exportPackageLists(EFI_HII_HANDLE handle, UINTN *bufferSize,
                                           EFI_HII_PACKAGE_LIST_HEADER *buffer) {
  if (bufferSize == nullptr || (*bufferSize != 0 && buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<const HiiRegisteredList *> chosen;
  if (handle != nullptr) {
    const HiiRegisteredList *list = find(handle);
    if (list == nullptr) {
      return EFI_NOT_FOUND;
    }
    chosen.push_back(list);
  } else {
    chosen = lists();
  }
  // The total is found before anything is written, so a short buffer receives no partial export.
  // With no handle and no registered lists it stays 0 and the call succeeds.
  UINTN needed = 0;
  for (const HiiRegisteredList *list : chosen) {
    needed += packageListImageSize(list->content);
  }
  if (*bufferSize < needed) {
    *bufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  uint8_t *out = reinterpret_cast<uint8_t *>(buffer);
  // Each image starts right where the last one ends, so writePackageListImage and
  // packageListImageSize must agree on the size.
  for (const HiiRegisteredList *list : chosen) {
    writePackageListImage(list->content, out);
    out += packageListImageSize(list->content);
  }
  *bufferSize = needed;
  return EFI_SUCCESS;
}

// Succeeds with a null *driverHandle when the list was registered without a driver handle.
EFI_STATUS HiiDatabase::getPackageListHandle(EFI_HII_HANDLE handle, EFI_HANDLE *driverHandle) {
  if (driverHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const HiiRegisteredList *list = find(handle);
  if (list == nullptr) {
    return EFI_NOT_FOUND;
  }
  *driverHandle = list->driverHandle;
  return EFI_SUCCESS;
}

// ---- The protocol's functions -----------------------------------------------------------

EFI_STATUS EFIAPI HiiDatabase::newPackageListThunk(const EFI_HII_DATABASE_PROTOCOL *self,
                                                   const EFI_HII_PACKAGE_LIST_HEADER *list, EFI_HANDLE driverHandle,
                                                   EFI_HII_HANDLE *handle) {
  // self is checked first because Slot::ownerOf finds the database object from that pointer; the
  // other thunks that forward a call do the same.
  return self == nullptr ? EFI_INVALID_PARAMETER : Slot::ownerOf(self).newPackageList(list, driverHandle, handle);
}

EFI_STATUS EFIAPI HiiDatabase::removePackageListThunk(const EFI_HII_DATABASE_PROTOCOL *self, EFI_HII_HANDLE handle) {
  return self == nullptr ? EFI_INVALID_PARAMETER : Slot::ownerOf(self).removePackageList(handle);
}

EFI_STATUS EFIAPI HiiDatabase::updatePackageListThunk(const EFI_HII_DATABASE_PROTOCOL *self, EFI_HII_HANDLE handle,
                                                      const EFI_HII_PACKAGE_LIST_HEADER *list) {
  return self == nullptr ? EFI_INVALID_PARAMETER : Slot::ownerOf(self).updatePackageList(handle, list);
}

EFI_STATUS EFIAPI HiiDatabase::listPackageListsThunk(const EFI_HII_DATABASE_PROTOCOL *self, UINT8 type,
                                                     const EFI_GUID *guid, UINTN *bufferLength,
                                                     EFI_HII_HANDLE *buffer) {
  return self == nullptr ? EFI_INVALID_PARAMETER
                         : Slot::ownerOf(self).listPackageLists(type, guid, bufferLength, buffer);
}

EFI_STATUS EFIAPI HiiDatabase::exportPackageListsThunk(const EFI_HII_DATABASE_PROTOCOL *self, EFI_HII_HANDLE handle,
                                                       UINTN *bufferSize, EFI_HII_PACKAGE_LIST_HEADER *buffer) {
  return self == nullptr ? EFI_INVALID_PARAMETER : Slot::ownerOf(self).exportPackageLists(handle, bufferSize, buffer);
}

EFI_STATUS EFIAPI HiiDatabase::registerPackageNotifyThunk(const EFI_HII_DATABASE_PROTOCOL *, UINT8, const EFI_GUID *,
                                                          EFI_HII_DATABASE_NOTIFY, EFI_HII_DATABASE_NOTIFY_TYPE,
                                                          EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}

// Registering a notification never succeeds here, so no handle passed in can name one.
EFI_STATUS EFIAPI HiiDatabase::unregisterPackageNotifyThunk(const EFI_HII_DATABASE_PROTOCOL *, EFI_HANDLE) {
  return EFI_NOT_FOUND;
}

// The keyboard layout functions refuse without touching their output arguments, and need no self.
EFI_STATUS EFIAPI HiiDatabase::findKeyboardLayoutsThunk(const EFI_HII_DATABASE_PROTOCOL *, UINT16 *, EFI_GUID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiDatabase::getKeyboardLayoutThunk(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *, UINT16 *,
                                                      EFI_HII_KEYBOARD_LAYOUT *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiDatabase::setKeyboardLayoutThunk(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiDatabase::getPackageListHandleThunk(const EFI_HII_DATABASE_PROTOCOL *self, EFI_HII_HANDLE handle,
                                                         EFI_HANDLE *driverHandle) {
  return self == nullptr ? EFI_INVALID_PARAMETER : Slot::ownerOf(self).getPackageListHandle(handle, driverHandle);
}

}  // namespace sim
