// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's SMM communication protocol and the lock-box service behind
// it. The service answers the four lock-box messages (save, update,
// restore, set attributes), keeps what was saved with its attributes, and
// records every message it received so that tests and the report can show
// them. It never reads or writes outside the communication buffer or the
// buffers a message names; a named buffer must lie inside one live
// allocation of the platform's memory or the message is refused. Once SMM
// is locked, Communicate takes only a buffer that lies in one allocation
// of ACPI NVS or runtime-services data, as firmware that checks its
// communication buffers does (a buffer on a caller's stack or in
// boot-services memory is refused with EFI_ACCESS_DENIED).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/uefi_protocols.h"
#include "sim/firmware/firmware_protocol.h"
#include "sim/firmware/image_table.h"
#include "sim/firmware/memory.h"
#include "smm_services.h"

namespace sim {

struct LockBox {
  EFI_GUID guid;
  std::vector<uint8_t> bytes;
  uint64_t attributes = 0;
  uint64_t savedFrom = 0;  // the buffer address of the save, for restore in place
};

// One call of Communicate, as the service understood it.
struct LockBoxMessage {
  int image = 0;                     // the calling image
  EFI_STATUS communicateStatus = 0;  // what Communicate returned
  uint64_t commSize = 0;             // the size passed to Communicate
  uint64_t commBuffer = 0;           // the buffer passed to Communicate
  uint64_t messageLength = 0;        // the header's MessageLength
  uint32_t dataLength = 0;           // the block's own length field
  uint32_t command = 0;              // 0 when the message was not a lock-box block
  EFI_GUID guid{};
  uint64_t offset = 0;
  uint64_t buffer = 0;
  uint64_t length = 0;  // for restore: the length sent
  uint64_t attributes = 0;
  std::optional<EFI_STATUS> answer;   // the return status written into the block
  std::optional<uint64_t> lengthOut;  // restore: the length written back
};

class LockBoxService {
 public:
  LockBoxService(ImageTable &images, Memory &memory, const SmmEnvironment &smm);
  LockBoxService(const LockBoxService &) = delete;
  LockBoxService &operator=(const LockBoxService &) = delete;

  EFI_SMM_COMMUNICATION_PROTOCOL *protocol() { return &slot_.protocol; }
  const std::vector<LockBox> &boxes() const { return boxes_; }
  const LockBox *find(const EFI_GUID &guid) const;
  const std::vector<LockBoxMessage> &messages() const { return messages_; }

  // Faults for tests: every lock-box message is answered with this status
  // and changes nothing; or Communicate returns EFI_NOT_READY without
  // writing a reply.
  std::optional<EFI_STATUS> answerEveryMessageWith;
  bool unanswered = false;

  EFI_STATUS communicate(void *buffer, UINTN *size);
  // A save the platform's own SMM code makes, not through communication:
  // the rules of a save message (a lock box of that GUID stays as it is and
  // the save is refused with EFI_ALREADY_STARTED; the buffer must be live),
  // then the attributes given. It is not listed among the messages.
  EFI_STATUS saveInSmm(const EFI_GUID &guid, const void *buffer, uint64_t length, uint64_t attributes);
  // No lock boxes, no messages, no faults for tests.
  void reset();

 private:
  using Slot = ProtocolSlot<EFI_SMM_COMMUNICATION_PROTOCOL, LockBoxService>;
  static EFI_STATUS EFIAPI communicateThunk(const EFI_SMM_COMMUNICATION_PROTOCOL *self, VOID *buffer, UINTN *size);
  EFI_STATUS handle(uint8_t *block, uint64_t blockSize, LockBoxMessage &message);
  EFI_STATUS save(LockBoxMessage &message);
  EFI_STATUS update(LockBoxMessage &message);
  EFI_STATUS restore(LockBoxMessage &message);
  EFI_STATUS setAttributes(LockBoxMessage &message);
  LockBox *findBox(const EFI_GUID &guid);
  bool live(uint64_t address, uint64_t size) const;
  bool acceptedAfterLock(const void *buffer, uint64_t size) const;

  ImageTable &images_;
  Memory &memory_;
  const SmmEnvironment &smm_;
  Slot slot_{this};
  std::vector<LockBox> boxes_;
  std::vector<LockBoxMessage> messages_;
};

const char *lockBoxCommandName(uint32_t command);

}  // namespace sim
