// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_BOOT_SERVICES of the emulated platform: each slot forwards to the
// current Platform. Services the driver has no use for answer
// EFI_UNSUPPORTED rather than pretending to work.
#include <cstring>

#include "event_queue.h"
#include "firmware_tables.h"
#include "protocol_database.h"
#include "sim/hardware/io_bus.h"
#include "system_tables.h"

namespace sim {

namespace {

Platform &P() { return *Platform::current(); }

EFI_TPL EFIAPI RaiseTpl(EFI_TPL tpl) { return P().eventQueue().raiseTpl(tpl); }
VOID EFIAPI RestoreTpl(EFI_TPL tpl) { P().eventQueue().restoreTpl(tpl); }

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                EFI_PHYSICAL_ADDRESS *memory) {
  return P().memory().allocatePages(type, memoryType, pages, P().currentImage(), memory);
}
EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) { return P().memory().freePages(memory, pages); }
EFI_STATUS EFIAPI GetMemoryMap(UINTN *, EFI_MEMORY_DESCRIPTOR *, UINTN *, UINTN *, UINT32 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
  return P().memory().allocatePool(type, size, P().currentImage(), buffer);
}
EFI_STATUS EFIAPI FreePool(VOID *buffer) {
  EFI_STATUS status = P().memory().freePool(buffer);
  if (EFI_ERROR(status)) {
    P().fault("FreePool of a buffer that is not live pool");
  }
  return status;
}

EFI_STATUS EFIAPI CreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY function, VOID *context, EFI_EVENT *event) {
  return P().createEvent(type, tpl, function, context, nullptr, event);
}
EFI_STATUS EFIAPI CreateEventEx(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY function, const VOID *context,
                                const EFI_GUID *group, EFI_EVENT *event) {
  return P().createEvent(type, tpl, function, context, group, event);
}
EFI_STATUS EFIAPI SetTimer(EFI_EVENT, EFI_TIMER_DELAY, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI WaitForEvent(UINTN, EFI_EVENT *, UINTN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SignalEvent(EFI_EVENT event) { return P().signalEvent(event); }
EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event) {
  EFI_STATUS status = P().closeEvent(event);
  if (EFI_ERROR(status)) {
    P().fault("CloseEvent of an event that is not open");
  }
  return status;
}
EFI_STATUS EFIAPI CheckEvent(EFI_EVENT event) { return P().eventQueue().check(event); }

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *handle, EFI_GUID *protocol, EFI_INTERFACE_TYPE type,
                                           VOID *interface) {
  if (protocol == nullptr || type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  return P().installProtocol(handle, *protocol, interface);
}
EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE handle, EFI_GUID *protocol, VOID *oldInterface,
                                             VOID *newInterface) {
  if (protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = P().uninstallProtocol(handle, *protocol, oldInterface);
  if (EFI_ERROR(status)) {
    return status;
  }
  return P().installProtocol(&handle, *protocol, newInterface);
}
EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID *protocol, VOID *interface) {
  if (protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return P().uninstallProtocol(handle, *protocol, interface);
}
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **interface) {
  if (protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return P().handleProtocol(handle, *protocol, interface);
}
EFI_STATUS EFIAPI RegisterProtocolNotify(EFI_GUID *protocol, EFI_EVENT event, VOID **registration) {
  if (protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return P().registerProtocolNotify(*protocol, event, registration);
}
EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *protocol, VOID *key, UINTN *size,
                               EFI_HANDLE *buffer) {
  return P().protocols().locateHandle(type, protocol, key, size, buffer);
}
EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID *protocol, EFI_DEVICE_PATH_PROTOCOL **path, EFI_HANDLE *device) {
  if (protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return P().protocols().locateDevicePath(*protocol, path, device);
}
EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID *guid, VOID *table) {
  if (guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return P().tables().installConfigurationTable(*guid, table);
}

EFI_STATUS EFIAPI LoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI StartImage(EFI_HANDLE, UINTN *, CHAR16 **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Exit(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE, UINTN) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *count) {
  if (count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *count = P().tables().nextMonotonicCount();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Stall(UINTN microseconds) {
  P().bus().clock().advance(static_cast<uint64_t>(microseconds) * 1000);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetWatchdogTimer(UINTN, UINT64, UINTN, CHAR16 *) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI ConnectController(EFI_HANDLE, EFI_HANDLE *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **interface, EFI_HANDLE agent,
                               EFI_HANDLE controller, UINT32 attributes) {
  if (protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return P().protocols().open(handle, *protocol, interface, agent, controller, attributes);
}
EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE handle, EFI_GUID *protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  if (protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return P().protocols().close(handle, *protocol, agent, controller);
}
EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE, EFI_GUID *, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **, UINTN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE, EFI_GUID ***, UINTN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *protocol, VOID *key, UINTN *count,
                                     EFI_HANDLE **buffer) {
  return P().protocols().locateHandleBuffer(type, protocol, key, count, buffer);
}
EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *protocol, VOID *registration, VOID **interface) {
  if (protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return P().locateProtocol(*protocol, registration, interface);
}

// The variable arguments of the two multiple-interface services: pairs of
// GUID and interface, ended by a null GUID.
std::vector<std::pair<EFI_GUID *, VOID *>> guidInterfacePairs(__builtin_ms_va_list &args) {
  std::vector<std::pair<EFI_GUID *, VOID *>> pairs;
  for (;;) {
    EFI_GUID *guid = __builtin_va_arg(args, EFI_GUID *);
    if (guid == nullptr) {
      return pairs;
    }
    pairs.push_back({guid, __builtin_va_arg(args, VOID *)});
  }
}

EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *handle, ...) {
  if (handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, handle);
  std::vector<std::pair<EFI_GUID *, VOID *>> pairs = guidInterfacePairs(args);
  __builtin_ms_va_end(args);
  EFI_HANDLE original = *handle;
  for (size_t i = 0; i < pairs.size(); i++) {
    EFI_STATUS status = P().installProtocol(handle, *pairs[i].first, pairs[i].second);
    if (EFI_ERROR(status)) {
      for (size_t j = 0; j < i; j++) {
        P().uninstallProtocol(*handle, *pairs[j].first, pairs[j].second);
      }
      *handle = original;
      return status;
    }
  }
  return EFI_SUCCESS;
}
// All or nothing: when one pair cannot be withdrawn, those already
// withdrawn go back on the handle.
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...) {
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, handle);
  std::vector<std::pair<EFI_GUID *, VOID *>> pairs = guidInterfacePairs(args);
  __builtin_ms_va_end(args);
  for (size_t i = 0; i < pairs.size(); i++) {
    if (EFI_ERROR(P().uninstallProtocol(handle, *pairs[i].first, pairs[i].second))) {
      for (size_t j = 0; j < i; j++) {
        P().installProtocol(&handle, *pairs[j].first, pairs[j].second);
      }
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CalculateCrc32(VOID *data, UINTN size, UINT32 *crc) {
  if (data == nullptr || crc == nullptr || size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 value = 0xFFFFFFFFu;
  const UINT8 *bytes = static_cast<const UINT8 *>(data);
  for (UINTN i = 0; i < size; i++) {
    value ^= bytes[i];
    for (int bit = 0; bit < 8; bit++) {
      value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
    }
  }
  *crc = ~value;
  return EFI_SUCCESS;
}
VOID EFIAPI CopyMem(VOID *dest, VOID *source, UINTN length) { std::memmove(dest, source, length); }
VOID EFIAPI SetMem(VOID *buffer, UINTN size, UINT8 value) { std::memset(buffer, value, size); }

}  // namespace

void fillBootServices(EFI_BOOT_SERVICES *t) {
  t->Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  t->Hdr.Revision = (2u << 16) | 70u;
  t->Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  t->RaiseTPL = RaiseTpl;
  t->RestoreTPL = RestoreTpl;
  t->AllocatePages = AllocatePages;
  t->FreePages = FreePages;
  t->GetMemoryMap = GetMemoryMap;
  t->AllocatePool = AllocatePool;
  t->FreePool = FreePool;
  t->CreateEvent = CreateEvent;
  t->SetTimer = SetTimer;
  t->WaitForEvent = WaitForEvent;
  t->SignalEvent = SignalEvent;
  t->CloseEvent = CloseEvent;
  t->CheckEvent = CheckEvent;
  t->InstallProtocolInterface = InstallProtocolInterface;
  t->ReinstallProtocolInterface = ReinstallProtocolInterface;
  t->UninstallProtocolInterface = UninstallProtocolInterface;
  t->HandleProtocol = HandleProtocol;
  t->RegisterProtocolNotify = RegisterProtocolNotify;
  t->LocateHandle = LocateHandle;
  t->LocateDevicePath = LocateDevicePath;
  t->InstallConfigurationTable = InstallConfigurationTable;
  t->LoadImage = LoadImage;
  t->StartImage = StartImage;
  t->Exit = Exit;
  t->UnloadImage = UnloadImage;
  t->ExitBootServices = ExitBootServices;
  t->GetNextMonotonicCount = GetNextMonotonicCount;
  t->Stall = Stall;
  t->SetWatchdogTimer = SetWatchdogTimer;
  t->ConnectController = ConnectController;
  t->DisconnectController = DisconnectController;
  t->OpenProtocol = OpenProtocol;
  t->CloseProtocol = CloseProtocol;
  t->OpenProtocolInformation = OpenProtocolInformation;
  t->ProtocolsPerHandle = ProtocolsPerHandle;
  t->LocateHandleBuffer = LocateHandleBuffer;
  t->LocateProtocol = LocateProtocol;
  t->InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  t->UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
  t->CalculateCrc32 = CalculateCrc32;
  t->CopyMem = CopyMem;
  t->SetMem = SetMem;
  t->CreateEventEx = CreateEventEx;
}

}  // namespace sim
