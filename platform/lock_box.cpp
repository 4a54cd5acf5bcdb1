// Lock-box client: each request is one SMM communication message holding a
// parameter block whose return-status field the service overwrites.
#include "base_lib.h"
#include "boot_script.h"
#include "firmware_services.h"

constexpr UINT64 LOCK_BOX_NO_ANSWER = ~(UINT64)0;

struct LOCK_BOX_MESSAGE {
  UINT8 Bytes[SMM_COMMUNICATE_HEADER_SIZE + LOCK_BOX_UPDATE_SIZE];
  UINT8 *Block() { return Bytes + SMM_COMMUNICATE_HEADER_SIZE; }
};

// One request: the header, the block's command, size, unanswered status
// and GUID, then the request's own fields at bytes 32, 40 and 48 of the
// block (a field the request does not have stays 0). Returns
// EFI_NOT_STARTED, with Sent left FALSE, when there is no SMM
// communication; otherwise the status the service wrote into the block.
static EFI_STATUS SendRequest(LOCK_BOX_MESSAGE &Message, UINT32 Command, UINT32 BlockSize, const EFI_GUID *Guid,
                              UINT64 Field32, UINT64 Field40, UINT64 Field48, BOOLEAN *Sent = nullptr) {
  MemZero(Message.Bytes, sizeof(Message.Bytes));
  GuidCopy((EFI_GUID *)Message.Bytes, &gLockBoxCommunicationGuid);
  StoreU64(Message.Bytes + 16, BlockSize);
  StoreU32(Message.Block() + 0, Command);
  StoreU32(Message.Block() + 4, BlockSize);
  StoreU64(Message.Block() + 8, LOCK_BOX_NO_ANSWER);
  GuidCopy((EFI_GUID *)(Message.Block() + 16), Guid);
  StoreU64(Message.Block() + 32, Field32);
  StoreU64(Message.Block() + 40, Field40);
  StoreU64(Message.Block() + 48, Field48);
  EFI_SMM_COMMUNICATION_PROTOCOL *Communication =
      (EFI_SMM_COMMUNICATION_PROTOCOL *)LocateOrNull(&gEfiSmmCommunicationProtocolGuid);
  if (Communication == nullptr) {
    return EFI_NOT_STARTED;
  }
  if (Sent != nullptr) {
    *Sent = TRUE;
  }
  UINTN Size = SMM_COMMUNICATE_HEADER_SIZE + BlockSize;
  Communication->Communicate(Communication, Message.Bytes, &Size);
  return (EFI_STATUS)LoadU64(Message.Block() + 8);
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
    *Length = (UINTN)LoadU64(Message.Block() + 40);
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
