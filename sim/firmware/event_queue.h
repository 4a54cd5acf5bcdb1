// SPDX-License-Identifier: BSD-2-Clause-Patent
// Events of the emulated platform: creation and event groups, the current
// TPL, and the queue of signalled notifications. A notification runs once
// the TPL drops below its own, highest TPL first and among equals in the
// order signalled, at its own TPL and as code of the image that created
// the event. A notification whose image was unloaded is never called: the
// platform records a fault instead.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fault_log.h"
#include "image_table.h"
#include "platform/uefi/uefi_protocols.h"

namespace sim {

// Events and handles are numbered together, in the order they are made;
// the numbers name events in fault messages.
class ObjectNumbers {
 public:
  uint64_t next() { return ++last_; }
  void reset() { last_ = 0; }

 private:
  uint64_t last_ = 0;
};

struct EventObject {
  uint32_t type;
  EFI_TPL tpl;
  EFI_EVENT_NOTIFY function;
  const void *context;
  bool hasGroup;
  EFI_GUID group;
  int owner;
  bool signaled = false;
  bool closed = false;
  uint64_t serial;
  unsigned notifications = 0;  // times its function ran
};

class EventQueue {
 public:
  EventQueue(ImageTable &images, FaultLog &faults, ObjectNumbers &numbers)
      : images_(images), faults_(faults), numbers_(numbers) {}
  EventQueue(const EventQueue &) = delete;
  EventQueue &operator=(const EventQueue &) = delete;

  // An exit-boot-services event joins that event group.
  EFI_STATUS create(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY function, const void *context, const EFI_GUID *group,
                    EFI_EVENT *event);
  // Signalling a member of a group signals the whole group.
  EFI_STATUS signal(EFI_EVENT event);
  EFI_STATUS close(EFI_EVENT event);
  // CheckEvent: a signalled event that has no notify function is reset.
  EFI_STATUS check(EFI_EVENT event);
  void signalGroup(const EFI_GUID &group);
  EFI_TPL raiseTpl(EFI_TPL tpl);
  void restoreTpl(EFI_TPL tpl);

  // An open event, or null.
  EventObject *find(EFI_EVENT event);
  const std::vector<std::unique_ptr<EventObject>> &all() const { return events_; }
  // The open events an image created.
  std::vector<std::string> leftoversOf(int imageId) const;
  // No events, nothing pending, TPL_APPLICATION.
  void reset();

 private:
  void markSignaled(EventObject *event);
  void dispatchPending();

  ImageTable &images_;
  FaultLog &faults_;
  ObjectNumbers &numbers_;
  std::vector<std::unique_ptr<EventObject>> events_;
  std::vector<EventObject *> pending_;
  EFI_TPL tpl_ = TPL_APPLICATION;
};

}  // namespace sim
