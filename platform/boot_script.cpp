// SPDX-License-Identifier: BSD-2-Clause-Patent
// The S3 boot-script writer: appends I/O-write records to a table in ACPI
// NVS pages below 4 GiB, closes it at DXE SMM ready-to-lock and saves it
// into the lock boxes (unless each record went to the platform's own
// writer); inside SMM after locking it appends in place and mirrors each
// change into the table's lock box.
#include "boot_script.h"

#include "base_lib.h"
#include "firmware_services.h"
#include "platform_support.h"

static BOOT_SCRIPT_STATE *mCurrent = nullptr;
static BOOT_SCRIPT_DXE_PAGE *mDxePage = nullptr;
static BOOT_SCRIPT_STATE *mSmmState = nullptr;
static UINT32 mLockTimeLength = 0;
static EFI_EVENT mDxeReadyToLockEvent = nullptr;
static VOID *mDxeReadyToLockRegistration = nullptr;
static EFI_SMM_SYSTEM_TABLE2 *mSmst = nullptr;
static VOID *mSmmReadyToLockRegistration = nullptr;
// The platform's own writer, set when this module's table is private: the
// platform replays only its own table, so every record goes there too,
// and the lock boxes stay the platform's.
static EFI_S3_SAVE_STATE_PROTOCOL *mSaveState = nullptr;

static UINT8 *TableAt(const BOOT_SCRIPT_STATE *State, UINT32 Offset) {
  return (UINT8 *)(UINTN)State->TableBase + Offset;
}

// An I/O-write record's fields before its data; records follow each other
// byte by byte, so the fields are unaligned.
struct __attribute__((packed)) SCRIPT_IO_WRITE_HEAD {
  UINT16 OpCode;
  UINT8 Length;
  UINT32 Width;
  UINT32 Count;
  UINT64 Address;
};
static_assert(sizeof(SCRIPT_IO_WRITE_HEAD) == SCRIPT_IO_WRITE_HEAD_LENGTH, "I/O-write record layout");

static VOID CloseTable(BOOT_SCRIPT_STATE *State) {
  if (State->TableBase == 0) {
    return;
  }
  UINT8 *End = TableAt(State, State->TableLength);
  End[0] = (UINT8)SCRIPT_END_OPCODE;
  End[1] = (UINT8)(SCRIPT_END_OPCODE >> 8);
  End[2] = SCRIPT_END_LENGTH;
  StoreU32(TableAt(State, SCRIPT_HEADER_TABLE_LENGTH_OFFSET), State->TableLength + SCRIPT_END_LENGTH);
}

// The header's unnamed bytes are written as zeros so that a table's bytes
// do not depend on what the allocation held.
static VOID WriteHeader(UINT8 *Table) {
  MemZero(Table, SCRIPT_HEADER_LENGTH);
  Table[0] = (UINT8)SCRIPT_HEADER_OPCODE;
  Table[1] = (UINT8)(SCRIPT_HEADER_OPCODE >> 8);
  Table[2] = SCRIPT_HEADER_LENGTH;
}

// The first record allocates the table; a record that would run into the
// reserved pages moves the table to pages two larger.
static UINT8 *RoomInOpenTable(BOOT_SCRIPT_STATE *State, UINT32 Length) {
  BOOLEAN First = State->TableBase == 0;
  UINT64 Usable = (UINT64)(State->TablePages - PcdBootScriptReservePages) * EFI_PAGE_SIZE;
  if (First || Usable < (UINT64)State->TableLength + Length + SCRIPT_END_LENGTH) {
    UINT16 Pages = (UINT16)((First ? PcdBootScriptReservePages : State->TablePages) + 2);
    UINT8 *Table = (UINT8 *)AllocateNvsPagesBelow4GiB(Pages);
    if (Table == nullptr) {
      return nullptr;
    }
    if (First) {
      WriteHeader(Table);
      State->TableLength = SCRIPT_HEADER_LENGTH;
    } else {
      MemCopy(Table, TableAt(State, 0), State->TableLength);
      gBootServices->FreePages(State->TableBase, State->TablePages);
    }
    State->TableBase = (UINT64)(UINTN)Table;
    State->TablePages = Pages;
  }
  UINT8 *Room = TableAt(State, State->TableLength);
  State->TableLength += Length;
  return Room;
}

static UINT8 *RoomInLockedTable(BOOT_SCRIPT_STATE *State, UINT32 Length) {
  // A table closed before any record was made has no memory to append to.
  if (State->TableBase == 0) {
    return nullptr;
  }
  if (LoadU32(TableAt(State, SCRIPT_HEADER_TABLE_LENGTH_OFFSET)) != State->TableLength + SCRIPT_END_LENGTH) {
    // The table in memory no longer matches the state: take it back from
    // the copy saved at closing.
    UINTN Restored = mLockTimeLength;
    LockBoxRestore(&gScriptTableCopyLockBoxGuid, TableAt(State, 0), &Restored);
    LockBoxUpdate(&gScriptTableLockBoxGuid, 0, TableAt(State, 0), Restored);
    State->TableLength = mLockTimeLength - SCRIPT_END_LENGTH;
  }
  UINT8 *Room = nullptr;
  if ((UINT64)State->TableLength + Length + SCRIPT_END_LENGTH <= (UINT64)State->TablePages * EFI_PAGE_SIZE) {
    Room = TableAt(State, State->TableLength);
    State->TableLength += Length;
    CloseTable(State);
  }
  if (Length != 0) {
    LockBoxUpdate(&gScriptTableLockBoxGuid, SCRIPT_HEADER_TABLE_LENGTH_OFFSET,
                  TableAt(State, SCRIPT_HEADER_TABLE_LENGTH_OFFSET), sizeof(UINT32));
  }
  return Room;
}

static UINT8 *RoomFor(BOOT_SCRIPT_STATE *State, UINT32 Length) {
  if (State->Closed == 0) {
    return RoomInOpenTable(State, Length);
  }
  if (State->SmmSide == 0) {
    return nullptr;  // closed: records from outside SMM are refused
  }
  return RoomInLockedTable(State, Length);
}

EFI_STATUS BootScriptIoWrite(UINT32 Width, UINT64 Address, UINTN Count, const VOID *Buffer) {
  UINT32 Unit = 1u << (Width & 3);
  // A record longer than its 8-bit length can say would be cut short on
  // replay; it is refused instead.
  if (Count > SCRIPT_IO_WRITE_MAX_DATA || Unit * Count > SCRIPT_IO_WRITE_MAX_DATA) {
    return EFI_INVALID_PARAMETER;
  }
  if (Buffer == nullptr && Count != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (mCurrent == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 DataLength = (UINT32)(Unit * Count);
  UINT32 Length = SCRIPT_IO_WRITE_HEAD_LENGTH + DataLength;
  UINT8 *Record = RoomFor(mCurrent, Length);
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (mSaveState != nullptr) {
    // An I/O write takes the width, the address, the count and the data;
    // the width is passed in a full slot so that its upper half is zero.
    EFI_STATUS Status = mSaveState->Write(mSaveState, SCRIPT_IO_WRITE_OPCODE, (UINTN)Width, Address, Count, Buffer);
    if (EFI_ERROR(Status)) {
      // Outside SMM only an open table takes records, and it takes this
      // one back by shortening the length in use.
      mCurrent->TableLength -= Length;
      return Status;
    }
  }
  SCRIPT_IO_WRITE_HEAD *Head = (SCRIPT_IO_WRITE_HEAD *)Record;
  Head->OpCode = SCRIPT_IO_WRITE_OPCODE;
  Head->Length = (UINT8)Length;
  Head->Width = Width;
  Head->Count = (UINT32)Count;
  Head->Address = Address;
  // The data is short (one byte for each of the chip layer's writes), so
  // it is copied byte by byte.
  const UINT8 *Data = (const UINT8 *)Buffer;
  for (UINT32 Index = 0; Index < DataLength; Index++) {
    Record[SCRIPT_IO_WRITE_HEAD_LENGTH + Index] = Data[Index];
  }

  UINT32 Offset = (UINT32)(Record - TableAt(mCurrent, 0));
  if (mCurrent->Closed != 0 && mCurrent->SmmSide != 0 && Offset < mLockTimeLength) {
    LockBoxUpdate(&gScriptTableLockBoxGuid, Offset, Record, mLockTimeLength - Offset);
  }
  return EFI_SUCCESS;
}

// A lock box whose saved bytes resume puts back where they were saved from.
// Its callers name one of the writer's own lock boxes, never none: the
// attribute lets the compiler drop the request's check for a missing GUID.
__attribute__((nonnull(1))) static VOID SaveToRestoreInPlace(const EFI_GUID *Guid, const VOID *Buffer, UINTN Length) {
  LockBoxSave(Guid, Buffer, Length);
  LockBoxSetAttributes(Guid, LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE);
}

// Closes the table once for all modules and saves it into the lock boxes.
// A table whose records went to the platform's writer is not saved: the
// lock boxes of that name are the platform's, holding the table its resume
// replays, and a save or a change of attributes there would put this
// table in its place.
static VOID CloseAndSave(BOOT_SCRIPT_STATE *State) {
  if (State->Closed != 0) {
    return;
  }
  CloseTable(State);
  State->Closed = 1;
  if (mSaveState != nullptr) {
    return;
  }
  const VOID *Table = (const VOID *)(UINTN)State->TableBase;
  UINTN Length = State->TableLength + SCRIPT_END_LENGTH;
  SaveToRestoreInPlace(&gScriptTableLockBoxGuid, Table, Length);
  LockBoxSave(&gScriptTableCopyLockBoxGuid, Table, Length);
  SaveToRestoreInPlace(&gScriptTableAddressLockBoxGuid, State, sizeof(UINT64));
}

VOID EFIAPI OnDxeSmmReadyToLock(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBootServices->LocateProtocol((EFI_GUID *)&gEfiDxeSmmReadyToLockProtocolGuid, nullptr, &Interface))) {
    return;
  }
  if (mCurrent != nullptr) {
    CloseAndSave(mCurrent);
  }
}

// Locking SMM closes the table even when DXE SMM ready-to-lock has not been
// announced yet: an SMM instance copied from an open table would grow it
// and free the pages that the DXE instance, shared with the other modules,
// still points at. Once closed, DXE records are refused and SMM records
// are appended in place, whichever signal comes second.
EFI_STATUS EFIAPI OnSmmReadyToLock(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle) {
  (void)Protocol;
  (void)Interface;
  (void)Handle;
  if (mCurrent == mSmmState || mSmmState == nullptr) {
    return EFI_SUCCESS;
  }
  CloseAndSave(mCurrent);
  if (mSmmState->TableBase == 0) {
    *mSmmState = *mCurrent;
  }
  mCurrent = mSmmState;
  mCurrent->SmmSide = 1;
  mLockTimeLength = mCurrent->TableLength + SCRIPT_END_LENGTH;
  return EFI_SUCCESS;
}

// The module that holds the close notification must give it up before its
// image goes away; the next module to start then takes the duty over.
static VOID RegisterCloseNotifier() {
  mDxeReadyToLockEvent = NotifyOnProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, TPL_CALLBACK, OnDxeSmmReadyToLock,
                                          nullptr, &mDxeReadyToLockRegistration);
  if (mDxeReadyToLockEvent != nullptr) {
    mDxePage->CloseNotifierRegistered = 1;
  }
}

EFI_STATUS BootScriptInitialize() {
  UINT64 DxeState = GetPcd64(&gBootScriptPcdTokenSpaceGuid, PcdBootScriptDxeState);
  if (DxeState == 0) {
    VOID *Page = AllocateNvsPagesBelow4GiB(1);
    if (Page == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    SetPcd64(&gBootScriptPcdTokenSpaceGuid, PcdBootScriptDxeState, (UINT64)(UINTN)Page);
    MemZero(Page, sizeof(BOOT_SCRIPT_DXE_PAGE));
    DxeState = (UINT64)(UINTN)Page;
  }
  // A platform without the shared state's PCDs keeps none of this
  // module's state there: its table is the module's own.
  BOOLEAN PrivateTable = GetPcd64(&gBootScriptPcdTokenSpaceGuid, PcdBootScriptDxeState) == 0;
  mDxePage = (BOOT_SCRIPT_DXE_PAGE *)(UINTN)DxeState;
  // The instance is current before the notification is signalled: with the
  // ready-to-lock protocol already installed, the notify function runs
  // inside the signal and must find the state it closes.
  mCurrent = &mDxePage->State;
  if (mDxePage->CloseNotifierRegistered == 0 && mDxePage->State.Closed == 0) {
    RegisterCloseNotifier();
  }

  if (!CodeRunsInSmm()) {
    if (PrivateTable) {
      mSaveState = (EFI_S3_SAVE_STATE_PROTOCOL *)LocateOrNull(&gEfiS3SaveStateProtocolGuid);
    }
    return EFI_SUCCESS;
  }
  mSmst = LocateSmst();
  if (mSmst == nullptr) {
    return EFI_SUCCESS;
  }
  UINT64 SmmState = GetPcd64(&gBootScriptPcdTokenSpaceGuid, PcdBootScriptSmmState);
  if (SmmState == 0) {
    VOID *Buffer = nullptr;
    if (EFI_ERROR(mSmst->SmmAllocatePool(EfiRuntimeServicesData, sizeof(BOOT_SCRIPT_STATE), &Buffer))) {
      return EFI_OUT_OF_RESOURCES;
    }
    SetPcd64(&gBootScriptPcdTokenSpaceGuid, PcdBootScriptSmmState, (UINT64)(UINTN)Buffer);
    MemZero(Buffer, sizeof(BOOT_SCRIPT_STATE));
    SmmState = (UINT64)(UINTN)Buffer;
  }
  mSmmState = (BOOT_SCRIPT_STATE *)(UINTN)SmmState;
  mSmst->SmmRegisterProtocolNotify(&gEfiSmmReadyToLockProtocolGuid, OnSmmReadyToLock, &mSmmReadyToLockRegistration);
  return EFI_SUCCESS;
}

// Withdraws every notification whose function lives in this image. The
// shared state, the table and the lock boxes stay for the other modules.
EFI_STATUS BootScriptDestructor() {
  if (CloseKeptEvent(&mDxeReadyToLockEvent)) {
    mDxePage->CloseNotifierRegistered = 0;
  }
  WithdrawSmmNotify(mSmst, &gEfiSmmReadyToLockProtocolGuid, &mSmmReadyToLockRegistration);
  LockBoxReleaseBuffer();
  return EFI_SUCCESS;
}

#if defined(SIO_UNIT_LIBRARY)
// The unit library runs the writer for many emulated platforms in one
// process; each run starts as a module that has not been constructed yet.
VOID BootScriptForgetModuleState() {
  mCurrent = nullptr;
  mDxePage = nullptr;
  mSmmState = nullptr;
  mLockTimeLength = 0;
  mDxeReadyToLockEvent = nullptr;
  mDxeReadyToLockRegistration = nullptr;
  mSmst = nullptr;
  mSmmReadyToLockRegistration = nullptr;
  mSaveState = nullptr;
  LockBoxForgetBuffer();
}
#endif
