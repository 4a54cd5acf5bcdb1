/*
 * Gives emulated SMM code a system table whose entries are plain C functions, and keeps the
 * protocols and notifications behind it. Those functions carry no context argument, so each finds
 * its state through Platform::current(), which must be set before the table is used. Installing a
 * protocol stores it and then runs the matching notifications; lookups search the same list.
 * Notifications are withdrawn by clearing a flag rather than by erasing them, and the ones still
 * active can be listed per image.
 */
#include "smm_services.h"

#include "firmware_tables.h"
#include "guid_util.h"
#include "lock_box_service.h"
#include "platform.h"

namespace sim {

namespace {

constexpr uint64_t kSmstSignature = 0x54534D53;  // "SMST"

SmmEnvironment &Smm() { return *Platform::current()->services_->smm; }

EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
  Platform &platform = *Platform::current();
  return platform.memory().allocatePool(type, size, platform.currentImage(), buffer);
}
EFI_STATUS EFIAPI SmmFreePool(VOID *buffer) { return Platform::current()->memory().freePool(buffer); }
EFI_STATUS EFIAPI SmmRegisterProtocolNotify(const EFI_GUID *guid, EFI_SMM_NOTIFY_FN function, VOID **registration) {
  return Smm().registerNotify(guid, function, registration);
}
EFI_STATUS EFIAPI SmmLocateProtocol(EFI_GUID *guid, VOID *, VOID **interface) {
  if (guid == nullptr || interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Smm().locateProtocol(*guid, interface);
}

}  // namespace

SmmEnvironment::SmmEnvironment(Platform &platform) : platform_(platform) {
  table_.Hdr.Signature = kSmstSignature;
  table_.Hdr.HeaderSize = sizeof(EFI_SMM_SYSTEM_TABLE2);
  table_.SmmFirmwareVendor = const_cast<CHAR16 *>(u"Marlowbeck emulated platform");
  table_.SmmAllocatePool = SmmAllocatePool;
  table_.SmmFreePool = SmmFreePool;
  table_.SmmRegisterProtocolNotify = SmmRegisterProtocolNotify;
  table_.SmmLocateProtocol = SmmLocateProtocol;
  table_.NumberOfCpus = 1;
}

EFI_STATUS SmmEnvironment::installProtocol(const EFI_GUID &guid, void *interface) {
  // Stored before the loop so that a notification function can already locate the interface it is
  // told about.
  protocols_.push_back({guid, interface, platform_.currentImage()});
  // Notifications registered by a call below run only for later installs.
  size_t count = notifications_.size();
  for (size_t i = 0; i < count; i++) {
    // The reference survives a callback that registers more notifications: the vector may move its
    // unique_ptrs, but the objects they point to stay put.
    SmmNotification &notification = *notifications_[i];
    // Read at each entry's turn, so a notification withdrawn by an earlier callback of this same
    // install is skipped.
    if (!notification.active || !sameGuid(notification.guid, guid)) {
      continue;
    }
    ImageRecord *owner = platform_.image(notification.owner);
    if (owner != nullptr && owner->unloaded) {
      platform_.fault("SMM notification for " + guidToString(guid) + " would call into unloaded image " + owner->name);
      // A faulted entry does not stop the rest, and the install still returns success.
      continue;
    }
    notification.calls++;
    platform_.asImage(notification.owner, [&] { return notification.function(&guid, interface, nullptr); });
  }
  return EFI_SUCCESS;
}

EFI_STATUS SmmEnvironment::locateProtocol(const EFI_GUID &guid, void **interface) const {
  *interface = nullptr;
  // Entries are searched in install order, so with two installs of one GUID the first one is
  // found.
  for (const SmmProtocolEntry &entry : protocols_) {
    if (sameGuid(entry.guid, guid)) {
      *interface = entry.interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS SmmEnvironment::registerNotify(const EFI_GUID *guid, EFI_SMM_NOTIFY_FN function, void **registration) {
  if (guid == nullptr || registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (function == nullptr) {
    for (auto &notification : notifications_) {
      // The caller's token is only compared, not dereferenced, so an unknown or already withdrawn
      // one ends in EFI_NOT_FOUND. The GUID must match too.
      if (notification.get() == *registration && notification->active && sameGuid(notification->guid, *guid)) {
        notification->active = false;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  auto notification = std::make_unique<SmmNotification>();
  notification->guid = *guid;
  notification->function = function;
  notification->owner = platform_.currentImage();
  *registration = notification.get();
  notifications_.push_back(std::move(notification));
  return EFI_SUCCESS;
}

std::vector<std::string> SmmEnvironment::leftoversOf(int imageId) const {
  std::vector<std::string> left;
  for (const auto &notification : notifications_) {
    if (notification->owner == imageId && notification->active) {
      left.push_back("SMM protocol notification for " + guidToString(notification->guid));
    }
  }
  return left;
}

std::vector<std::string> Platform::Services::smmLeftovers(int imageId) const {
  return smm ? smm->leftoversOf(imageId) : std::vector<std::string>{};
}

}  // namespace sim
