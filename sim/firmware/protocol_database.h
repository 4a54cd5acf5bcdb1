// SPDX-License-Identifier: BSD-2-Clause-Patent
// The handle and protocol database of the emulated platform: handles with
// their interfaces (each recorded with the image that installed it), and
// protocol notifications, which queue every handle that receives an
// interface of their GUID and signal their event. LocateProtocol with a
// registration key hands out each queued handle once.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "event_queue.h"
#include "image_table.h"
#include "memory.h"
#include "platform/uefi/uefi_protocols.h"

namespace sim {

struct InterfaceEntry {
  EFI_GUID guid;
  void *interface;
  int owner;
};

struct HandleObject {
  uint64_t serial;
  std::vector<InterfaceEntry> interfaces;
};

// An OpenProtocol by a driver (BY_DRIVER, EXCLUSIVE) or for a child
// controller (BY_CHILD_CONTROLLER); the other attributes leave no record.
struct OpenRecord {
  HandleObject *handle;
  EFI_GUID guid;
  EFI_HANDLE agent;
  EFI_HANDLE controller;
  uint32_t attributes;
  int owner;
};

struct NotifyRegistration {
  EFI_GUID guid;
  EventObject *event;
  std::deque<HandleObject *> pending;
  int owner;
  bool active = true;  // false once its event is closed
};

class ProtocolDatabase {
 public:
  ProtocolDatabase(ImageTable &images, EventQueue &events, Memory &memory, ObjectNumbers &numbers)
      : images_(images), events_(events), memory_(memory), numbers_(numbers) {}
  ProtocolDatabase(const ProtocolDatabase &) = delete;
  ProtocolDatabase &operator=(const ProtocolDatabase &) = delete;

  // A null *handle asks for a new handle; a GUID a handle already carries
  // is refused.
  EFI_STATUS install(EFI_HANDLE *handle, const EFI_GUID &guid, void *interface);
  // An interface that a driver holds open (BY_DRIVER) is withdrawn only
  // once the driver stops for that controller (the disconnect hook, as
  // DisconnectController would); otherwise EFI_ACCESS_DENIED.
  EFI_STATUS uninstall(EFI_HANDLE handle, const EFI_GUID &guid, void *interface);
  // Asks the driver whose agent handle is `agent` to stop managing
  // `controller`; true when it did.
  using Disconnect = std::function<bool(EFI_HANDLE agent, EFI_HANDLE controller)>;
  void setDisconnect(Disconnect disconnect) { disconnect_ = std::move(disconnect); }
  // OpenProtocol and CloseProtocol with the records above; a second
  // BY_DRIVER open is EFI_ALREADY_STARTED for the same agent and
  // EFI_ACCESS_DENIED for another.
  EFI_STATUS open(EFI_HANDLE handle, const EFI_GUID &guid, void **interface, EFI_HANDLE agent, EFI_HANDLE controller,
                  uint32_t attributes);
  EFI_STATUS close(EFI_HANDLE handle, const EFI_GUID &guid, EFI_HANDLE agent, EFI_HANDLE controller);
  const std::vector<OpenRecord> &opens() const { return opens_; }
  EFI_STATUS handleProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void **interface);
  EFI_STATUS locateProtocol(const EFI_GUID &guid, void *registration, void **interface);
  EFI_STATUS registerNotify(const EFI_GUID &guid, EFI_EVENT event, void **registration);
  // The handle buffer is pool owned by the calling image.
  EFI_STATUS locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *guid, void *key, UINTN *count,
                                EFI_HANDLE **buffer);
  EFI_STATUS locateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *guid, void *key, UINTN *size,
                          EFI_HANDLE *buffer);
  EFI_STATUS locateDevicePath(const EFI_GUID &guid, EFI_DEVICE_PATH_PROTOCOL **path, EFI_HANDLE *device);
  // The registrations of a closed event hand out nothing more.
  void eventClosed(const EventObject *event);

  std::vector<HandleObject *> handlesWith(const EFI_GUID &guid) const;
  HandleObject *findHandle(EFI_HANDLE handle) const;
  const std::vector<std::unique_ptr<HandleObject>> &handles() const { return handles_; }
  const std::vector<std::unique_ptr<NotifyRegistration>> &registrations() const { return registrations_; }
  // The active notifications, the installed interfaces and the open
  // records an image owns.
  std::vector<std::string> leftoversOf(int imageId) const;
  // No handles and no notifications. The handle objects are kept, empty,
  // for the handles of the next boot.
  void reset();

 private:
  void notifyRegistrations(const EFI_GUID &guid, HandleObject *handle);

  ImageTable &images_;
  EventQueue &events_;
  Memory &memory_;
  ObjectNumbers &numbers_;
  std::vector<std::unique_ptr<HandleObject>> handles_;
  std::vector<std::unique_ptr<HandleObject>> spareHandles_;
  std::vector<std::unique_ptr<NotifyRegistration>> registrations_;
  std::vector<OpenRecord> opens_;
  Disconnect disconnect_;
};

}  // namespace sim
