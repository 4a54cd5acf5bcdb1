// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "protocol_database.h"

#include <algorithm>
#include <cstring>

#include "sim/formats/bytes.h"
#include "sim/formats/guid_util.h"
#include "sim/formats/standard_sio_wire.h"

namespace sim {

// Keeps the handles with their interfaces, the recorded opens and the notification registrations,
// and answers lookups over them. A handle is the address of its object and is looked up in the
// live list before use, so an unknown pointer is refused without being read. Installing an
// interface queues its handle on each active registration of the GUID and then signals the events;
// lookups by registration key take handles from those queues. Uninstalling first has the drivers
// that hold the interface let go, then drops its open records.
HandleObject *ProtocolDatabase::findHandle(EFI_HANDLE handle) const {
  for (const auto &candidate : handles_) {
    if (candidate.get() == handle) {
      return candidate.get();
    }
  }
  return nullptr;
}

// Handles are emptied before they become spares, because install reuses a spare as it is and
// renews only its serial. Registrations and open records hold plain pointers to handles, so they
// are cleared along with them. The disconnect hook stays set.
void ProtocolDatabase::reset() {
  for (auto &handle : handles_) {
    handle->interfaces.clear();
    spareHandles_.push_back(std::move(handle));
  }
  handles_.clear();
  registrations_.clear();
  opens_.clear();
}

void ProtocolDatabase::notifyRegistrations(const EFI_GUID &guid, HandleObject *handle) {
  // The events are gathered first and signalled after the loop. Every matching queue then holds
  // the handle before the first event is signalled, and registrations_ is not being walked while
  // signal runs, so a registration added meanwhile cannot invalidate the loop.
  std::vector<EventObject *> toSignal;
  for (auto &registration : registrations_) {
    if (registration->active && sameGuid(registration->guid, guid)) {
      registration->pending.push_back(handle);
      toSignal.push_back(registration->event);
    }
  }
  for (EventObject *event : toSignal) {
    events_.signal(event);
  }
}

EFI_STATUS ProtocolDatabase::install(EFI_HANDLE *handle, const EFI_GUID &guid, void *interface) {
  if (handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleObject *target = nullptr;
  if (*handle == nullptr) {
    if (spareHandles_.empty()) {
      handles_.push_back(std::make_unique<HandleObject>());
    } else {
      // A reused object also goes to the end of the list, which keeps handles_ in the order
      // handles were made; locateProtocol depends on that order.
      handles_.push_back(std::move(spareHandles_.back()));
      spareHandles_.pop_back();
    }
    target = handles_.back().get();
    // Drawn for a reused object too, which would otherwise still carry its number from before the
    // reset.
    target->serial = numbers_.next();
  } else {
    target = findHandle(*handle);
    if (target == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // Keeps each GUID at most once per handle, so lookups can stop at the first match. A new
    // handle has no interfaces and needs no such check.
    for (const auto &entry : target->interfaces) {
      if (sameGuid(entry.guid, guid)) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  target->interfaces.push_back({guid, interface, images_.current()});
  *handle = target;
  // Comes last: the interface is on the handle and the caller's handle is written before any event
  // is signalled, so whatever the signal runs can already look the interface up.
  notifyRegistrations(guid, target);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::uninstall(EFI_HANDLE handle, const EFI_GUID &guid, void *interface) {
  HandleObject *target = findHandle(handle);
  if (target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Both the GUID and the interface pointer must match; the right GUID with another pointer is
  // EFI_NOT_FOUND.
  auto it = std::find_if(target->interfaces.begin(), target->interfaces.end(), [&](const InterfaceEntry &entry) {
    return sameGuid(entry.guid, guid) && entry.interface == interface;
  });
  if (it == target->interfaces.end()) {
    return EFI_NOT_FOUND;
  }
  auto heldBy = [&](const OpenRecord &open) { return open.handle == target && sameGuid(open.guid, guid); };
  auto byDriver = [&](const OpenRecord &open) {
    return heldBy(open) && (open.attributes & (kOpenByDriver | kOpenExclusive)) != 0;
  };
  // As the firmware disconnects the drivers that hold the interface: each
  // is asked to stop, and one that does not let go keeps it installed.
  for (auto open = std::find_if(opens_.begin(), opens_.end(), byDriver); open != opens_.end();
       open = std::find_if(opens_.begin(), opens_.end(), byDriver)) {
    // A copy, because the hook may lead to close, which erases from opens_ and would leave the
    // iterator and its record invalid.
    OpenRecord held = *open;
    // The hook's answer alone is not enough: the record of this agent and controller must also be
    // gone. Otherwise the next search would find it again and the loop would not end. With no hook
    // set, an interface held by a driver cannot be uninstalled.
    if (!disconnect_ || !disconnect_(held.agent, held.controller) ||
        std::any_of(opens_.begin(), opens_.end(), [&](const OpenRecord &still) {
          return byDriver(still) && still.agent == held.agent && still.controller == held.controller;
        })) {
      return EFI_ACCESS_DENIED;
    }
  }
  // Searched again because the hook may have changed the handle's interfaces, which invalidates
  // the earlier iterator. The interface may even be gone by now. The handle object itself stays
  // put, being owned through a unique_ptr.
  it = std::find_if(target->interfaces.begin(), target->interfaces.end(), [&](const InterfaceEntry &entry) {
    return sameGuid(entry.guid, guid) && entry.interface == interface;
  });
  if (it == target->interfaces.end()) {
    return EFI_NOT_FOUND;
  }
  // No driver or exclusive record is left at this point, so this removes the opens made only for
  // child controllers.
  std::erase_if(opens_, heldBy);
  // The handle stays in handles_ even when this was its last interface, so pointers to it in other
  // records remain valid.
  target->interfaces.erase(it);
  for (auto &registration : registrations_) {
    registration->pending.erase(std::remove(registration->pending.begin(), registration->pending.end(), target),
                                registration->pending.end());
  }
  return EFI_SUCCESS;
}

// Clears the result before looking, so a failed lookup leaves null there. An unknown handle gives
// EFI_INVALID_PARAMETER, a known one without the GUID EFI_UNSUPPORTED.
EFI_STATUS ProtocolDatabase::handleProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void **interface) {
  if (interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *interface = nullptr;
  HandleObject *target = findHandle(handle);
  if (target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const auto &entry : target->interfaces) {
    if (sameGuid(entry.guid, guid)) {
      *interface = entry.interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS ProtocolDatabase::open(EFI_HANDLE handle, const EFI_GUID &guid, void **interface, EFI_HANDLE agent,
                                  EFI_HANDLE controller, uint32_t attributes) {
  // The caller may pass no interface pointer; the lookup then writes here and still checks the
  // handle and the GUID.
  void *scratch = nullptr;
  EFI_STATUS status = handleProtocol(handle, guid, interface ? interface : &scratch);
  // An open with none of these three attributes is finished here, as a plain lookup.
  if (EFI_ERROR(status) || (attributes & (kOpenByChildController | kOpenByDriver | kOpenExclusive)) == 0) {
    return status;
  }
  // The agent must be a live handle for each recorded open, the controller only for a child open.
  if (findHandle(agent) == nullptr || ((attributes & kOpenByChildController) && findHandle(controller) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  HandleObject *target = findHandle(handle);
  if (attributes & kOpenByDriver) {
    // If agent A holds the interface by driver, a second such open by A gets EFI_ALREADY_STARTED
    // and one by B gets EFI_ACCESS_DENIED, whatever the controller.
    for (const OpenRecord &open : opens_) {
      if (open.handle == target && sameGuid(open.guid, guid) && (open.attributes & kOpenByDriver)) {
        return open.agent == agent ? EFI_ALREADY_STARTED : EFI_ACCESS_DENIED;
      }
    }
  }
  // Stores the calling image beside the agent: close matches on the agent, leftoversOf on the
  // image.
  opens_.push_back({target, guid, agent, controller, attributes, images_.current()});
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::close(EFI_HANDLE handle, const EFI_GUID &guid, EFI_HANDLE agent, EFI_HANDLE controller) {
  auto it = std::find_if(opens_.begin(), opens_.end(), [&](const OpenRecord &open) {
    return open.handle == handle && sameGuid(open.guid, guid) && open.agent == agent && open.controller == controller;
  });
  if (it == opens_.end()) {
    // A live handle without a matching record gives EFI_NOT_FOUND; that includes opens that left
    // no record.
    return findHandle(handle) == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  }
  opens_.erase(it);
  return EFI_SUCCESS;
}

// Returns the handles in the order they were made, each once.
std::vector<HandleObject *> ProtocolDatabase::handlesWith(const EFI_GUID &guid) const {
  std::vector<HandleObject *> found;
  for (const auto &handle : handles_) {
    for (const auto &entry : handle->interfaces) {
      if (sameGuid(entry.guid, guid)) {
        found.push_back(handle.get());
        break;
      }
    }
  }
  return found;
}

EFI_STATUS ProtocolDatabase::locateProtocol(const EFI_GUID &guid, void *key, void **interface) {
  if (interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *interface = nullptr;
  if (key != nullptr) {
    // The key is only compared as an address until it is found, so a wrong key is never
    // dereferenced.
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [key](const auto &registration) { return registration.get() == key; });
    if (it == registrations_.end()) {
      return EFI_INVALID_PARAMETER;
    }
    NotifyRegistration &registration = **it;
    // With a key, the registration's own GUID is used and not the argument. Handles that no longer
    // carry it are dropped on the way. With two good handles queued, two calls succeed and the
    // third returns EFI_NOT_FOUND.
    while (!registration.pending.empty()) {
      HandleObject *handle = registration.pending.front();
      registration.pending.pop_front();
      if (!EFI_ERROR(handleProtocol(handle, registration.guid, interface))) {
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  // The first handle that carries the GUID, in the order handles were made.
  for (const auto &handle : handles_) {
    for (const auto &entry : handle->interfaces) {
      if (sameGuid(entry.guid, guid)) {
        *interface = entry.interface;
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ProtocolDatabase::registerNotify(const EFI_GUID &guid, EFI_EVENT event, void **registration) {
  EventObject *target = events_.find(event);
  if (target == nullptr || registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The object's address is the key given to the caller; owning it through a unique_ptr keeps that
  // address when the vector grows. The queue starts empty: handles that already carry the GUID are
  // not queued, only later installs.
  auto object = std::make_unique<NotifyRegistration>();
  object->guid = guid;
  object->event = target;
  object->owner = images_.current();
  *registration = object.get();
  registrations_.push_back(std::move(object));
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *guid, void *key,
                                                UINTN *count, EFI_HANDLE **buffer) {
  if (count == nullptr || buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<HandleObject *> found;
  if (type == ByProtocol) {
    if (guid == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    found = handlesWith(*guid);
  } else if (type == AllHandles) {
    for (const auto &handle : handles_) {
      // Handles whose interfaces have all been uninstalled are still listed but do not count as
      // handles here.
      if (!handle->interfaces.empty()) {
        found.push_back(handle.get());
      }
    }
  } else if (type == ByRegisterNotify) {
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [key](const auto &registration) { return registration.get() == key; });
    if (it == registrations_.end()) {
      return EFI_INVALID_PARAMETER;
    }
    // Hands out at most one handle per call, the oldest queued, so a caller repeats the call until
    // EFI_NOT_FOUND.
    if (!(*it)->pending.empty()) {
      found.push_back((*it)->pending.front());
      (*it)->pending.pop_front();
    }
  } else {
    return EFI_INVALID_PARAMETER;
  }
  *count = 0;
  *buffer = nullptr;
  if (found.empty()) {
    return EFI_NOT_FOUND;
  }
  void *array = nullptr;
  EFI_STATUS status =
      memory_.allocatePool(EfiBootServicesData, found.size() * sizeof(EFI_HANDLE), images_.current(), &array);
  if (EFI_ERROR(status)) {
    return status;
  }
  std::memcpy(array, found.data(), found.size() * sizeof(EFI_HANDLE));
  *count = found.size();
  *buffer = static_cast<EFI_HANDLE *>(array);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::locateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *guid, void *key, UINTN *size,
                                          EFI_HANDLE *buffer) {
  if (size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN count = 0;
  EFI_HANDLE *found = nullptr;
  EFI_STATUS status = locateHandleBuffer(type, guid, key, &count, &found);
  if (EFI_ERROR(status)) {
    return status;
  }
  // With 8-byte handles, three matches need 24 bytes. A caller offering 16 gets
  // EFI_BUFFER_TOO_SMALL and 24 in *size; a null buffer is treated the same way.
  UINTN needed = count * sizeof(EFI_HANDLE);
  bool fits = *size >= needed && buffer != nullptr;
  if (fits) {
    std::memcpy(buffer, found, needed);
  }
  *size = needed;
  // The pool buffer is only an intermediate copy and is released whether or not the handles
  // fitted.
  memory_.freePool(found);
  return fits ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}

// Finds the handle whose device path is the longest prefix of *path, and
// moves *path past that prefix.
EFI_STATUS ProtocolDatabase::locateDevicePath(const EFI_GUID &guid, EFI_DEVICE_PATH_PROTOCOL **path,
                                              EFI_HANDLE *device) {
  if (path == nullptr || *path == nullptr || device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto nodeLength = [](const EFI_DEVICE_PATH_PROTOCOL *node) { return le16(node->Length); };
  auto isEnd = [](const EFI_DEVICE_PATH_PROTOCOL *node) {
    return node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
  };
  // Adds up the node lengths up to the end node, which is not counted: nodes of 12 and 6 bytes
  // give 18. A node shorter than its 4-byte header makes the path malformed and gives the value
  // -1; a length of 0 would otherwise never advance.
  auto size = [&](const EFI_DEVICE_PATH_PROTOCOL *node) {
    size_t total = 0;
    while (!isEnd(node)) {
      int length = nodeLength(node);
      if (length < 4) {
        return static_cast<size_t>(-1);
      }
      total += length;
      node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const uint8_t *>(node) + length);
    }
    return total;
  };
  size_t wanted = size(*path);
  if (wanted == static_cast<size_t>(-1)) {
    return EFI_INVALID_PARAMETER;
  }
  HandleObject *best = nullptr;
  size_t bestSize = 0;
  for (HandleObject *handle : handlesWith(guid)) {
    void *candidate = nullptr;
    if (EFI_ERROR(handleProtocol(handle, gEfiDevicePathProtocolGuid, &candidate))) {
      continue;
    }
    size_t candidateSize = size(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(candidate));
    // A longer path cannot be a prefix, and comparing it would read beyond the nodes of the wanted
    // path.
    if (candidateSize == static_cast<size_t>(-1) || candidateSize > wanted) {
      continue;
    }
    // On equal lengths the earlier handle wins. The null test lets a path of only an end node,
    // size 0, match when nothing else has.
    if (std::memcmp(candidate, *path, candidateSize) == 0 && (best == nullptr || candidateSize > bestSize)) {
      best = handle;
      bestSize = candidateSize;
    }
  }
  if (best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *device = best;
  *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<uint8_t *>(*path) + bestSize);
  // The caller's path now starts at the first node that was not matched, or at the end node when
  // the whole path matched.
  return EFI_SUCCESS;
}

// An inactive registration queues no new handles and its event pointer is not signalled again, so
// the event object may go away. The registration itself stays in the list.
void ProtocolDatabase::eventClosed(const EventObject *event) {
  for (auto &registration : registrations_) {
    if (registration->event == event) {
      registration->active = false;
    }
  }
}

std::vector<std::string> ProtocolDatabase::leftoversOf(int imageId) const {
  std::vector<std::string> left;
  for (const auto &registration : registrations_) {
    if (registration->owner == imageId && registration->active) {
      left.push_back("protocol notification for " + guidToString(registration->guid));
    }
  }
  for (const auto &handle : handles_) {
    for (const auto &entry : handle->interfaces) {
      // Ownership is per interface, so an image is charged for what it put on a handle that
      // another image made.
      if (entry.owner == imageId) {
        left.push_back("installed protocol " + guidToString(entry.guid));
      }
    }
  }
  for (const OpenRecord &open : opens_) {
    if (open.owner == imageId) {
      left.push_back("protocol " + guidToString(open.guid) + " open with attributes " +
                     std::to_string(open.attributes));
    }
  }
  return left;
}

}  // namespace sim
