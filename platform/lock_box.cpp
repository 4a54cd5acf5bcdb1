// SPDX-License-Identifier: BSD-2-Clause-Patent
// Lock-box client: each request is one SMM communication message holding a
// parameter block whose return-status field the service overwrites.
#include "base_lib.h"
#include "boot_script.h"
#include "firmware_services.h"
#include "platform_support.h"

constexpr UINT64 LOCK_BOX_NO_ANSWER = ~(UINT64)0;

// The SMM communication header and the parameter block, in wire layout.
struct LOCK_BOX_MESSAGE {
  EFI_GUID HeaderGuid;
  UINT64 MessageLength;
  UINT32 Command;
  UINT32 BlockSize;
  UINT64 ReturnStatus;  // overwritten by the service
  EFI_GUID Guid;
  UINT64 Fields[3];  // the request's own fields; 0 beyond those it has
};
static_assert(__builtin_offsetof(LOCK_BOX_MESSAGE, Command) == SMM_COMMUNICATE_HEADER_SIZE, "lock-box message layout");
static_assert(__builtin_offsetof(LOCK_BOX_MESSAGE, Fields) == SMM_COMMUNICATE_HEADER_SIZE + 32,
              "lock-box message layout");
static_assert(sizeof(LOCK_BOX_MESSAGE) == SMM_COMMUNICATE_HEADER_SIZE + LOCK_BOX_UPDATE_SIZE,
              "lock-box message layout");

// The parameter block's size for each command, indexed by the command.
static const UINT8 mBlockSizes[] = {0, LOCK_BOX_SAVE_SIZE, LOCK_BOX_UPDATE_SIZE, LOCK_BOX_RESTORE_SIZE,
                                    LOCK_BOX_SET_ATTRIBUTES_SIZE};
static_assert(LOCK_BOX_COMMAND_SAVE == 1 && LOCK_BOX_COMMAND_UPDATE == 2 && LOCK_BOX_COMMAND_RESTORE == 3 &&
                  LOCK_BOX_COMMAND_SET_ATTRIBUTES == 4,
              "block sizes indexed by command");

// SMM communication takes, once the platform has locked SMM down, only a
// buffer outside SMRAM that stays valid (ACPI NVS or runtime data), never
// one on the stack. One buffer, allocated on the first request, serves
// every request of the module.
static LOCK_BOX_MESSAGE *mMessage = nullptr;

// Sends one request, its own fields after the block's command, size,
// unanswered status and GUID. Returns EFI_NOT_STARTED when there is no SMM
// communication, EFI_OUT_OF_RESOURCES when there is no buffer, and
// Communicate's own status when it fails; otherwise the status the service
// wrote into the block, with the block's second field, as the service left
// it, in a non-null *Answer.
static EFI_STATUS SendRequest(UINT32 Command, const EFI_GUID *Guid, UINT64 Field0, UINT64 Field1, UINT64 Field2,
                              UINTN *Answer = nullptr) {
  EFI_SMM_COMMUNICATION_PROTOCOL *Communication =
      (EFI_SMM_COMMUNICATION_PROTOCOL *)LocateOrNull(&gEfiSmmCommunicationProtocolGuid);
  if (Communication == nullptr) {
    return EFI_NOT_STARTED;
  }
  if (mMessage == nullptr) {
    mMessage = (LOCK_BOX_MESSAGE *)PoolAllocateOfType(EfiACPIMemoryNVS, sizeof(LOCK_BOX_MESSAGE));
    if (mMessage == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  LOCK_BOX_MESSAGE *Message = mMessage;
  UINT32 BlockSize = mBlockSizes[Command];
  Message->HeaderGuid = gLockBoxCommunicationGuid;
  Message->MessageLength = BlockSize;
  Message->Command = Command;
  Message->BlockSize = BlockSize;
  Message->ReturnStatus = LOCK_BOX_NO_ANSWER;
  Message->Guid = *Guid;
  Message->Fields[0] = Field0;
  Message->Fields[1] = Field1;
  Message->Fields[2] = Field2;
  UINTN Size = SMM_COMMUNICATE_HEADER_SIZE + BlockSize;
  EFI_STATUS Status = Communication->Communicate(Communication, Message, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Answer != nullptr) {
    *Answer = (UINTN)Message->Fields[1];
  }
  return (EFI_STATUS)Message->ReturnStatus;
}

VOID LockBoxReleaseBuffer() {
  if (mMessage != nullptr) {
    PoolFree(mMessage);
    mMessage = nullptr;
  }
}

#if defined(SIO_UNIT_LIBRARY)
VOID LockBoxForgetBuffer() { mMessage = nullptr; }
#endif

EFI_STATUS LockBoxSave(const EFI_GUID *Guid, const VOID *Buffer, UINTN Length) {
  if (Guid == nullptr || Buffer == nullptr || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  return SendRequest(LOCK_BOX_COMMAND_SAVE, Guid, (UINT64)(UINTN)Buffer, Length, 0);
}

EFI_STATUS LockBoxUpdate(const EFI_GUID *Guid, UINTN Offset, const VOID *Buffer, UINTN Length) {
  if (Guid == nullptr || Buffer == nullptr || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  return SendRequest(LOCK_BOX_COMMAND_UPDATE, Guid, Offset, (UINT64)(UINTN)Buffer, Length);
}

// The service writes the saved length back into the block's length field.
EFI_STATUS LockBoxRestore(const EFI_GUID *Guid, VOID *Buffer, UINTN *Length) {
  if (Guid == nullptr || ((Buffer == nullptr) != (Length == nullptr))) {
    return EFI_INVALID_PARAMETER;
  }
  return SendRequest(LOCK_BOX_COMMAND_RESTORE, Guid, (UINT64)(UINTN)Buffer, Length == nullptr ? 0 : *Length, 0, Length);
}

EFI_STATUS LockBoxSetAttributes(const EFI_GUID *Guid, UINT64 Attributes) {
  if (Guid == nullptr || (Attributes & ~LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  return SendRequest(LOCK_BOX_COMMAND_SET_ATTRIBUTES, Guid, Attributes, 0, 0);
}
