// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_RUNTIME_SERVICES of the emulated platform: variables over the NV
// store, with a firmware's rules (a bounded store, attributes kept, writes
// of a chosen variable failing); the other services answer
// EFI_UNSUPPORTED.
#include <cstring>

#include "firmware_tables.h"
#include "nv_store.h"

namespace sim {

namespace {

// Serves variables from the current platform's NV store and fills the table through which images
// call the runtime services. The functions receive no context, so those that do work look the
// platform up on each call, and one must be current by then. Filling the table only stores
// function pointers and needs no platform.
Platform &P() { return *Platform::current(); }

std::u16string nameOf(const CHAR16 *name) { return std::u16string(name); }

EFI_STATUS EFIAPI GetTime(EFI_TIME *, EFI_TIME_CAPABILITIES *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetTime(EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN *, BOOLEAN *, EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN, EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ConvertPointer(UINTN, VOID **) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI GetVariable(CHAR16 *name, EFI_GUID *guid, UINT32 *attributes, UINTN *size, VOID *data) {
  if (name == nullptr || guid == nullptr || size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const Variable *variable = P().nv().get(nameOf(name), *guid);
  if (variable == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Comes before the check of data, so a caller can ask for the length with a size of 0 and a null
  // buffer: for a 6-byte value it gets EFI_BUFFER_TOO_SMALL and 6 in *size. The attributes are not
  // written in that case.
  if (*size < variable->data.size()) {
    *size = variable->data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // The size offered is large enough here, so a null buffer is an error unless there is nothing to
  // copy.
  if (data == nullptr && !variable->data.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  if (!variable->data.empty()) {
    std::memcpy(data, variable->data.data(), variable->data.size());
  }
  *size = variable->data.size();
  if (attributes != nullptr) {
    *attributes = variable->attributes;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextVariableName(UINTN *, CHAR16 *, EFI_GUID *) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI SetVariable(CHAR16 *name, EFI_GUID *guid, UINT32 attributes, UINTN size, VOID *data) {
  if (name == nullptr || guid == nullptr || name[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *bytes = static_cast<const UINT8 *>(data);
  // Recorded before the checks that follow, so calls that are refused later appear in the record
  // too. Null data is recorded as no bytes, whatever the size.
  P().nv().recordSetCall({nameOf(name), *guid, attributes,
                          bytes == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + size)});
  NvStore &nv = P().nv();
  const Variable *existing = nv.get(nameOf(name), *guid);
  // Deleting: whatever the attributes passed.
  if (size == 0 || attributes == 0) {
    // Deleting a variable that does not exist is EFI_NOT_FOUND, even if writes of that name are
    // set to fail.
    if (existing == nullptr) {
      return EFI_NOT_FOUND;
    }
    // A deletion is a write to the store as well, so a variable whose writes fail also cannot be
    // deleted.
    if (nv.writeFails(nameOf(name))) {
      return EFI_DEVICE_ERROR;
    }
    nv.erase(nameOf(name), *guid);
    return EFI_SUCCESS;
  }
  // Only checked once deletion is ruled out, since a deletion may pass null data.
  if (data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Runtime access requires boot-service access, and a variable keeps the
  // attributes it was created with.
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)) {
    return EFI_INVALID_PARAMETER;
  }
  // PlatformLang, for example, is created non-volatile with boot-service and run-time access; a
  // write without the non-volatile bit is refused. To change its attributes, a caller deletes the
  // variable and creates it again.
  if (existing != nullptr && existing->attributes != attributes) {
    return EFI_INVALID_PARAMETER;
  }
  // A write that does not fit, or that the store's hardware refuses,
  // changes nothing.
  if (!nv.fits(nameOf(name), *guid, attributes, size)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Asked after the space check, so a write that neither fits nor would succeed reports
  // EFI_OUT_OF_RESOURCES.
  if (nv.writeFails(nameOf(name))) {
    return EFI_DEVICE_ERROR;
  }
  nv.set(nameOf(name), *guid, attributes, std::vector<uint8_t>(bytes, bytes + size));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32 *) { return EFI_UNSUPPORTED; }
// Reports a fault to the platform in place of a reset.
VOID EFIAPI ResetSystem(UINT32, EFI_STATUS, UINTN, VOID *) { P().fault("ResetSystem called"); }
EFI_STATUS EFIAPI UpdateCapsule(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI QueryCapsuleCapabilities(EFI_CAPSULE_HEADER **, UINTN, UINT64 *, UINT32 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI QueryVariableInfo(UINT32, UINT64 *, UINT64 *, UINT64 *) { return EFI_UNSUPPORTED; }

}  // namespace

void fillRuntimeServices(EFI_RUNTIME_SERVICES *t) {
  t->Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  // The major version is in the upper 16 bits and the minor, in tenths, in the lower: 2 and 70
  // make 0x00020046, UEFI 2.7.
  t->Hdr.Revision = (2u << 16) | 70u;
  t->Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  t->GetTime = GetTime;
  t->SetTime = SetTime;
  t->GetWakeupTime = GetWakeupTime;
  t->SetWakeupTime = SetWakeupTime;
  t->SetVirtualAddressMap = SetVirtualAddressMap;
  t->ConvertPointer = ConvertPointer;
  t->GetVariable = GetVariable;
  t->GetNextVariableName = GetNextVariableName;
  t->SetVariable = SetVariable;
  t->GetNextHighMonotonicCount = GetNextHighMonotonicCount;
  t->ResetSystem = ResetSystem;
  t->UpdateCapsule = UpdateCapsule;
  t->QueryCapsuleCapabilities = QueryCapsuleCapabilities;
  t->QueryVariableInfo = QueryVariableInfo;
}

}  // namespace sim
