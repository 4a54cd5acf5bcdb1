// Lock-box client: each request is one SMM communication message holding a
// parameter block whose return-status field the service overwrites.
#include "base_lib.h"
#include "boot_script.h"
#include "firmware_services.h"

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

// Sends one request, its own fields after the block's command, size,
// unanswered status and GUID. Returns EFI_NOT_STARTED, with Sent left
// FALSE, when there is no SMM communication; otherwise the status the
// service wrote into the block.
static EFI_STATUS SendRequest(LOCK_BOX_MESSAGE &Message, UINT32 Command, UINT32 BlockSize, const EFI_GUID *Guid,
                              UINT64 Field0, UINT64 Field1, UINT64 Field2, BOOLEAN *Sent = nullptr) {
  Message.HeaderGuid = gLockBoxCommunicationGuid;
  Message.MessageLength = BlockSize;
  Message.Command = Command;
  Message.BlockSize = BlockSize;
  Message.ReturnStatus = LOCK_BOX_NO_ANSWER;
  Message.Guid = *Guid;
  Message.Fields[0] = Field0;
  Message.Fields[1] = Field1;
  Message.Fields[2] = Field2;
  EFI_SMM_COMMUNICATION_PROTOCOL *Communication =
      (EFI_SMM_COMMUNICATION_PROTOCOL *)LocateOrNull(&gEfiSmmCommunicationProtocolGuid);
  if (Communication == nullptr) {
    return EFI_NOT_STARTED;
  }
  if (Sent != nullptr) {
    *Sent = TRUE;
  }
  UINTN Size = SMM_COMMUNICATE_HEADER_SIZE + BlockSize;
  Communication->Communicate(Communication, &Message, &Size);
  return (EFI_STATUS)Message.ReturnStatus;
}

EFI_STATUS LockBoxSave(const EFI_GUID *Guid, const VOID *Buffer, UINTN Length) {
  if (Guid == nullptr || Buffer == nullptr || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  LOCK_BOX_MESSAGE Message;
  return SendRequest(Message, LOCK_BOX_COMMAND_SAVE, LOCK_BOX_SAVE_SIZE, Guid, (UINT64)(UINTN)Buffer, Length, 0);
}

EFI_STATUS LockBoxUpdate(const EFI_GUID *Guid, UINTN Offset, const VOID *Buffer, UINTN Length) {
  if (Guid == nullptr || Buffer == nullptr || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  LOCK_BOX_MESSAGE Message;
  return SendRequest(Message, LOCK_BOX_COMMAND_UPDATE, LOCK_BOX_UPDATE_SIZE, Guid, Offset, (UINT64)(UINTN)Buffer,
                     Length);
}

EFI_STATUS LockBoxRestore(const EFI_GUID *Guid, VOID *Buffer, UINTN *Length) {
  if (Guid == nullptr || ((Buffer == nullptr) != (Length == nullptr))) {
    return EFI_INVALID_PARAMETER;
  }
  LOCK_BOX_MESSAGE Message;
  BOOLEAN Sent = FALSE;
  EFI_STATUS Status = SendRequest(Message, LOCK_BOX_COMMAND_RESTORE, LOCK_BOX_RESTORE_SIZE, Guid, (UINT64)(UINTN)Buffer,
                                  Length == nullptr ? 0 : *Length, 0, &Sent);
  if (Sent && Length != nullptr) {
    *Length = (UINTN)Message.Fields[1];
  }
  return Status;
}

EFI_STATUS LockBoxSetAttributes(const EFI_GUID *Guid, UINT64 Attributes) {
  if (Guid == nullptr || (Attributes & ~LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  LOCK_BOX_MESSAGE Message;
  return SendRequest(Message, LOCK_BOX_COMMAND_SET_ATTRIBUTES, LOCK_BOX_SET_ATTRIBUTES_SIZE, Guid, Attributes, 0, 0);
}
