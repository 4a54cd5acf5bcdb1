// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "event_queue.h"

#include <algorithm>

#include "sim/formats/guid_util.h"

namespace sim {

EventObject *EventQueue::find(EFI_EVENT event) {
  for (auto &candidate : events_) {
    if (candidate.get() == event) {
      return candidate->closed ? nullptr : candidate.get();
    }
  }
  return nullptr;
}

EFI_STATUS EventQueue::create(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY function, const void *context,
                              const EFI_GUID *group, EFI_EVENT *event) {
  if (event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool notify = (type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
  if (notify && (function == nullptr || tpl <= TPL_APPLICATION || tpl >= TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  auto object = std::make_unique<EventObject>();
  object->type = type;
  object->tpl = tpl;
  object->function = function;
  object->context = context;
  object->hasGroup = group != nullptr;
  if (group) {
    object->group = *group;
  } else if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    object->hasGroup = true;
    object->group = gEfiEventGroupExitBootServicesGuid;
  }
  object->owner = images_.current();
  object->serial = numbers_.next();
  *event = object.get();
  events_.push_back(std::move(object));
  return EFI_SUCCESS;
}

void EventQueue::reset() {
  events_.clear();
  pending_.clear();
  tpl_ = TPL_APPLICATION;
}

void EventQueue::markSignaled(EventObject *event) {
  if ((event->type & EVT_NOTIFY_SIGNAL) && !event->signaled) {
    event->signaled = true;
    pending_.push_back(event);
  } else {
    event->signaled = true;
  }
}

void EventQueue::dispatchPending() {
  for (;;) {
    auto next = std::max_element(pending_.begin(), pending_.end(),
                                 [](EventObject *a, EventObject *b) { return a->tpl < b->tpl; });
    if (next == pending_.end() || (*next)->tpl <= tpl_) {
      return;
    }
    // Among events of the same TPL the first signalled runs first.
    EFI_TPL top = (*next)->tpl;
    next = std::find_if(pending_.begin(), pending_.end(), [top](EventObject *e) { return e->tpl == top; });
    EventObject *event = *next;
    pending_.erase(next);
    event->signaled = false;
    ImageRecord *owner = images_.find(event->owner);
    if (owner != nullptr && owner->unloaded) {
      faults_.add("notification of event #" + std::to_string(event->serial) + " would call into unloaded image " +
                  owner->name);
      continue;
    }
    EFI_TPL saved = tpl_;
    tpl_ = event->tpl;
    event->notifications++;
    images_.runAs(event->owner, [&] { event->function(event, const_cast<void *>(event->context)); });
    tpl_ = saved;
  }
}

void EventQueue::signalGroup(const EFI_GUID &group) {
  for (auto &event : events_) {
    if (!event->closed && event->hasGroup && sameGuid(event->group, group)) {
      markSignaled(event.get());
    }
  }
  dispatchPending();
}

EFI_STATUS EventQueue::signal(EFI_EVENT handle) {
  EventObject *event = find(handle);
  if (event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (event->hasGroup) {
    signalGroup(event->group);
    return EFI_SUCCESS;
  }
  markSignaled(event);
  dispatchPending();
  return EFI_SUCCESS;
}

EFI_STATUS EventQueue::close(EFI_EVENT handle) {
  EventObject *event = find(handle);
  if (event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  event->closed = true;
  pending_.erase(std::remove(pending_.begin(), pending_.end(), event), pending_.end());
  return EFI_SUCCESS;
}

EFI_STATUS EventQueue::check(EFI_EVENT handle) {
  EventObject *event = find(handle);
  if (event == nullptr || (event->type & EVT_NOTIFY_SIGNAL)) {
    return EFI_INVALID_PARAMETER;
  }
  if (event->signaled) {
    event->signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_TPL EventQueue::raiseTpl(EFI_TPL tpl) {
  EFI_TPL old = tpl_;
  if (tpl < old) {
    faults_.add("RaiseTPL to a lower TPL");
  }
  tpl_ = tpl;
  return old;
}

void EventQueue::restoreTpl(EFI_TPL tpl) {
  tpl_ = tpl;
  dispatchPending();
}

std::vector<std::string> EventQueue::leftoversOf(int imageId) const {
  std::vector<std::string> left;
  for (const auto &event : events_) {
    if (event->owner == imageId && !event->closed) {
      left.push_back("open event #" + std::to_string(event->serial));
    }
  }
  return left;
}

}  // namespace sim
