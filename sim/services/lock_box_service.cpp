// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "lock_box_service.h"

#include <cstring>

#include "sim/formats/bytes.h"
#include "sim/formats/guid_util.h"
#include "sim/formats/wire_formats.h"

namespace sim {

namespace {

// Block size of each command; the block's data length must be at least this.
size_t blockSizeOf(uint32_t command) {
  // An unknown command gives 0, which handle() takes as unsupported, so a new command needs its
  // size here before it can be dispatched.
  switch (command) {
    case kLockBoxSave:
      return kLockBoxSaveSize;
    case kLockBoxUpdate:
      return kLockBoxUpdateSize;
    case kLockBoxRestore:
      return kLockBoxRestoreSize;
    case kLockBoxSetAttributes:
      return kLockBoxSetAttributesSize;
    default:
      return 0;
  }
}

}  // namespace

const char *lockBoxCommandName(uint32_t command) {
  switch (command) {
    case kLockBoxSave:
      return "save";
    case kLockBoxUpdate:
      return "update";
    case kLockBoxRestore:
      return "restore";
    case kLockBoxSetAttributes:
      return "set-attributes";
    default:
      return "unknown";
  }
}

LockBoxService::LockBoxService(ImageTable &images, Memory &memory, const SmmEnvironment &smm)
    : images_(images), memory_(memory), smm_(smm) {
  reset();
}

void LockBoxService::reset() {
  answerEveryMessageWith.reset();
  unanswered = false;
  boxes_.clear();
  messages_.clear();
  slot_.protocol = {};
  slot_.protocol.Communicate = communicateThunk;
}

EFI_STATUS EFIAPI LockBoxService::communicateThunk(const EFI_SMM_COMMUNICATION_PROTOCOL *self, VOID *buffer,
                                                   UINTN *size) {
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Slot::ownerOf(self).communicate(buffer, size);
}

const LockBox *LockBoxService::find(const EFI_GUID &guid) const {
  for (const LockBox &box : boxes_) {
    if (sameGuid(box.guid, guid)) {
      return &box;
    }
  }
  return nullptr;
}

// The cast only drops the const that find() adds, since this method is not const itself. The
// pointer lasts until boxes_ next grows or is cleared.
LockBox *LockBoxService::findBox(const EFI_GUID &guid) { return const_cast<LockBox *>(find(guid)); }

bool LockBoxService::live(uint64_t address, uint64_t size) const {
  // The sum test refuses a range that wraps: address 0xFFFFFFFFFFFFF000 with size 0x1000 adds up
  // to 0, which is not above the address.
  return address != 0 && size != 0 && address + size > address &&
         memory_.contains(reinterpret_cast<const void *>(address), size);
}

bool LockBoxService::acceptedAfterLock(const void *buffer, uint64_t size) const {
  const Allocation *allocation = memory_.find(buffer);
  return allocation != nullptr && memory_.contains(buffer, size) &&
         (allocation->type == EfiACPIMemoryNVS || allocation->type == EfiRuntimeServicesData);
}

// The communication buffer: a 24-byte header (GUID, message length) and the
// message. Sizes are checked before anything past the header is read.
EFI_STATUS LockBoxService::communicate(void *buffer, UINTN *size) {
  // Every path below sets status and falls through to the end, so refused calls are logged too. An
  // early return would lose the message.
  LockBoxMessage message;
  message.image = images_.current();
  EFI_STATUS status = EFI_SUCCESS;
  message.commBuffer = reinterpret_cast<uint64_t>(buffer);
  // commSize stays 0 in this branch because size itself may be null.
  if (buffer == nullptr || size == nullptr || *size < kCommunicateHeaderSize) {
    status = EFI_INVALID_PARAMETER;
  } else if (smm_.locked() && !acceptedAfterLock(buffer, *size)) {
    message.commSize = *size;
    status = EFI_ACCESS_DENIED;
  } else if (unanswered) {
    status = EFI_NOT_READY;
  } else {
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    EFI_GUID headerGuid;
    // Copied rather than cast, since the caller's buffer need not be aligned for an EFI_GUID.
    std::memcpy(&headerGuid, bytes + kCommunicateHeaderGuid, sizeof headerGuid);
    uint64_t messageLength = le64(bytes + kCommunicateMessageLength);
    message.commSize = *size;
    message.messageLength = messageLength;
    if (!sameGuid(headerGuid, kLockBoxCommunication)) {
      status = EFI_NOT_FOUND;  // no handler for that GUID
    } else if (messageLength > *size - kCommunicateHeaderSize || messageLength < kLockBoxHeadSize) {
      status = EFI_INVALID_PARAMETER;
    } else {
      uint8_t *block = bytes + kCommunicateHeaderSize;
      // The command's result travels in the block, while Communicate itself still returns
      // EFI_SUCCESS. A failed save therefore shows as an error in answer and success in
      // communicateStatus.
      EFI_STATUS answer = handle(block, messageLength, message);
      storeLe(block + kLockBoxReturnStatus, answer, 8);
      message.answer = answer;
    }
  }
  message.communicateStatus = status;
  messages_.push_back(message);
  return status;
}

// Decodes the block into the message first and acts on it second. The log thus holds the decoded
// fields even when the command is then refused, and the command methods work from the message
// alone, not from the block.
EFI_STATUS LockBoxService::handle(uint8_t *block, uint64_t blockSize, LockBoxMessage &message) {
  message.command = le32(block + kLockBoxCommand);
  uint64_t dataLength = le32(block + kLockBoxDataLength);
  message.dataLength = static_cast<uint32_t>(dataLength);
  size_t needed = blockSizeOf(message.command);
  if (needed == 0) {
    return EFI_UNSUPPORTED;
  }
  // Both bounds matter: the data length must cover the fields of this command and must fit in the
  // message received. The reads below rely on them to stay inside the block.
  if (dataLength < needed || dataLength > blockSize) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(&message.guid, block + kLockBoxGuid, sizeof(EFI_GUID));
  switch (message.command) {
    case kLockBoxSave:
      message.buffer = le64(block + kLockBoxSaveBuffer);
      message.length = le64(block + kLockBoxSaveLength);
      break;
    case kLockBoxUpdate:
      message.offset = le64(block + kLockBoxUpdateOffset);
      message.buffer = le64(block + kLockBoxUpdateBuffer);
      message.length = le64(block + kLockBoxUpdateLength);
      break;
    case kLockBoxRestore:
      message.buffer = le64(block + kLockBoxRestoreBuffer);
      message.length = le64(block + kLockBoxRestoreLength);
      break;
    // Only set-attributes arrives here, as unknown commands have already returned.
    default:
      message.attributes = le64(block + kLockBoxSetAttributesValue);
      break;
  }
  // Placed after decoding so that the log shows what was asked, and before the dispatch so that no
  // lock box changes.
  if (answerEveryMessageWith) {
    return *answerEveryMessageWith;
  }
  EFI_STATUS status = EFI_UNSUPPORTED;
  switch (message.command) {
    case kLockBoxSave:
      status = save(message);
      break;
    case kLockBoxUpdate:
      status = update(message);
      break;
    case kLockBoxRestore:
      status = restore(message);
      // Set on success and when the buffer was too small, so the caller learns the size needed.
      // Other failures leave the length field as it was sent.
      if (message.lengthOut) {
        storeLe(block + kLockBoxRestoreLength, *message.lengthOut, 8);
      }
      break;
    default:
      status = setAttributes(message);
      break;
  }
  return status;
}

// The duplicate test comes before the buffer test, so saving an existing GUID from a dead buffer
// reports EFI_ALREADY_STARTED.
EFI_STATUS LockBoxService::save(LockBoxMessage &message) {
  if (message.buffer == 0 || message.length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (findBox(message.guid) != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  if (!live(message.buffer, message.length)) {
    return EFI_ACCESS_DENIED;
  }
  const uint8_t *data = reinterpret_cast<const uint8_t *>(message.buffer);
  // The lock box owns a copy, so later changes to the caller's buffer do not reach it. The address
  // is kept only for a restore in place, and attributes start at 0.
  boxes_.push_back({message.guid, std::vector<uint8_t>(data, data + message.length), 0, message.buffer});
  return EFI_SUCCESS;
}

EFI_STATUS LockBoxService::saveInSmm(const EFI_GUID &guid, const void *buffer, uint64_t length, uint64_t attributes) {
  LockBoxMessage message;
  message.command = kLockBoxSave;
  message.guid = guid;
  message.buffer = reinterpret_cast<uint64_t>(buffer);
  message.length = length;
  EFI_STATUS status = save(message);
  // back() is the new lock box only after a successful save; on failure it could be another one,
  // or there could be none.
  if (status == EFI_SUCCESS) {
    boxes_.back().attributes = attributes;
  }
  return status;
}

// An update stays within the saved length: a lock box keeps the size it was
// saved with, so an update reaching past it is refused and changes nothing.
EFI_STATUS LockBoxService::update(LockBoxMessage &message) {
  if (message.buffer == 0 || message.length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  LockBox *box = findBox(message.guid);
  if (box == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Comparing with the space left avoids overflow in offset plus length. For 16 saved bytes and
  // offset 12, a length of 4 passes and 5 is refused; at offset 16 nothing is left, so even 1 is
  // refused.
  if (message.offset > box->bytes.size() || message.length > box->bytes.size() - message.offset) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!live(message.buffer, message.length)) {
    return EFI_ACCESS_DENIED;
  }
  std::memcpy(box->bytes.data() + message.offset, reinterpret_cast<const void *>(message.buffer), message.length);
  return EFI_SUCCESS;
}

// Without a buffer, a lock box with attribute 1 is written back to where it
// was saved from; any other lock box needs a buffer.
EFI_STATUS LockBoxService::restore(LockBoxMessage &message) {
  LockBox *box = findBox(message.guid);
  if (box == nullptr) {
    return EFI_NOT_FOUND;
  }
  uint64_t size = box->bytes.size();
  uint64_t target = message.buffer;
  // With no buffer the length sent is ignored and the whole lock box goes back to its saved
  // address. With a buffer, a longer length is fine, but only the saved size is written.
  if (target == 0) {
    if ((box->attributes & kLockBoxRestoreInPlace) == 0) {
      return EFI_INVALID_PARAMETER;
    }
    target = box->savedFrom;
  } else if (message.length < size) {
    message.lengthOut = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Checked for the in-place address too, since the memory that was live at the save may have been
  // freed by now.
  if (!live(target, size)) {
    return EFI_ACCESS_DENIED;
  }
  std::memcpy(reinterpret_cast<void *>(target), box->bytes.data(), size);
  message.lengthOut = size;
  return EFI_SUCCESS;
}

EFI_STATUS LockBoxService::setAttributes(LockBoxMessage &message) {
  LockBox *box = findBox(message.guid);
  if (box == nullptr) {
    return EFI_NOT_FOUND;
  }
  if ((message.attributes & ~kLockBoxRestoreInPlace) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The value replaces the old one rather than adding to it, so sending 0 turns restore in place
  // off again.
  box->attributes = message.attributes;
  return EFI_SUCCESS;
}

}  // namespace sim
