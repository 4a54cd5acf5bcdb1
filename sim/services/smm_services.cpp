// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "smm_services.h"

#include "sim/formats/guid_util.h"
#include "sim/platform.h"

namespace sim {

namespace {
// Emulates the SMM services an image sees: a base protocol that says whether the running image is
// in SMM, and a system table reached through it. The table's static functions find the current
// platform's environment and pass the work to the memory, or to the protocol and notification
// lists kept here. Installing a protocol records it and then calls the matching notifications,
// each run as the image that registered it. The lock state is not stored but read from the
// protocol list.
constexpr uint64_t kSmstSignature = 0x54534D53;  // "SMST"
}  // namespace

SmmEnvironment::SmmEnvironment(ImageTable &images, Memory &memory, FaultLog &faults)
    : images_(images), memory_(memory), faults_(faults) {
  reset();
}

// Also serves as the constructor's setup. Both tables are zeroed before they are filled, so a
// member not set here is null or zero. Registrations handed out earlier point to freed objects
// afterwards.
void SmmEnvironment::reset() {
  protocols_.clear();
  notifications_.clear();
  dxeSmmReadyToLock_ = 0;
  smmReadyToLock_ = 0;
  base2_.protocol = {};
  table_ = {};
  base2_.protocol.InSmm = inSmm;
  base2_.protocol.GetSmstLocation = getSmstLocation;
  table_.Hdr.Signature = kSmstSignature;
  table_.Hdr.HeaderSize = sizeof(EFI_SMM_SYSTEM_TABLE2);
  table_.SmmFirmwareVendor = const_cast<CHAR16 *>(u"Marlowbeck emulated platform");
  table_.SmmAllocatePool = smmAllocatePool;
  table_.SmmFreePool = smmFreePool;
  table_.SmmRegisterProtocolNotify = smmRegisterProtocolNotify;
  table_.SmmLocateProtocol = smmLocateProtocol;
  table_.NumberOfCpus = 1;
}

// Reports "in SMM" exactly while code of an image loaded into SMM runs.
EFI_STATUS EFIAPI SmmEnvironment::inSmm(const EFI_SMM_BASE2_PROTOCOL *self, BOOLEAN *inSmram) {
  if (self == nullptr || inSmram == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *inSmram = Base2Slot::ownerOf(self).images_.currentInSmm() ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::getSmstLocation(const EFI_SMM_BASE2_PROTOCOL *self, EFI_SMM_SYSTEM_TABLE2 **smst) {
  if (self == nullptr || smst == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SmmEnvironment &smm = Base2Slot::ownerOf(self);
  // Outside SMM the caller gets a null pointer along with the error, so a stale value in its
  // variable cannot pass for the table.
  if (!smm.images_.currentInSmm()) {
    *smst = nullptr;
    return EFI_UNSUPPORTED;
  }
  *smst = &smm.table_;
  return EFI_SUCCESS;
}

SmmEnvironment &SmmEnvironment::current() { return Platform::current()->smm(); }

EFI_STATUS EFIAPI SmmEnvironment::smmAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
  // The allocation is made in the name of the image running now, not of the environment.
  SmmEnvironment &smm = current();
  return smm.memory_.allocatePool(type, size, smm.images_.current(), buffer);
}

EFI_STATUS EFIAPI SmmEnvironment::smmFreePool(VOID *buffer) { return current().memory_.freePool(buffer); }

EFI_STATUS EFIAPI SmmEnvironment::smmRegisterProtocolNotify(const EFI_GUID *guid, EFI_SMM_NOTIFY_FN function,
                                                            VOID **registration) {
  return current().registerNotify(guid, function, registration);
}

// The registration argument is ignored: the search goes by GUID alone.
EFI_STATUS EFIAPI SmmEnvironment::smmLocateProtocol(EFI_GUID *guid, VOID *, VOID **interface) {
  if (guid == nullptr || interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return current().locateProtocol(*guid, interface);
}

EFI_STATUS SmmEnvironment::installProtocol(const EFI_GUID &guid, void *interface) {
  // The entry is added before the callbacks run, so a callback can already locate the new
  // interface.
  protocols_.push_back({guid, interface, images_.current()});
  // Notifications registered by a call below run only for later installs.
  size_t count = notifications_.size();
  for (size_t i = 0; i < count; i++) {
    // The list holds pointers, so this reference survives a callback that registers another
    // notification and makes the vector grow. The active flag is read when the turn comes, so a
    // notification withdrawn by an earlier callback is skipped.
    SmmNotification &notification = *notifications_[i];
    if (!notification.active || !sameGuid(notification.guid, guid)) {
      continue;
    }
    ImageRecord *owner = images_.find(notification.owner);
    if (owner != nullptr && owner->unloaded) {
      faults_.add("SMM notification for " + guidToString(guid) + " would call into unloaded image " + owner->name);
      continue;
    }
    notification.calls++;
    images_.runAs(notification.owner, [&] { return notification.function(&guid, interface, nullptr); });
  }
  return EFI_SUCCESS;
}

EFI_STATUS SmmEnvironment::locateProtocol(const EFI_GUID &guid, void **interface) const {
  *interface = nullptr;
  // Installs are not checked for duplicates; with two entries for one GUID, the one installed
  // first is returned.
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
    // The caller's registration is only compared, never dereferenced, so an unknown value ends in
    // EFI_NOT_FOUND. A withdrawn notification stays in the list, inactive, so withdrawing it twice
    // fails the second time.
    for (auto &notification : notifications_) {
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
  notification->owner = images_.current();
  *registration = notification.get();
  notifications_.push_back(std::move(notification));
  return EFI_SUCCESS;
}

bool SmmEnvironment::locked() const {
  void *interface = nullptr;
  return locateProtocol(gEfiSmmReadyToLockProtocolGuid, &interface) == EFI_SUCCESS;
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

}  // namespace sim
