// SPDX-License-Identifier: BSD-2-Clause-Patent
// Walks over the board resource table. The table belongs to the platform;
// the driver keeps its pointer and its end and never changes it.
#include "board_table.h"

#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"

const UINT8 *gSioBoardTableEnd = nullptr;

// The size comes from the same PCD protocol as the pointer. A platform
// that reports no size gets the fixed limit, so that a table without an
// end record cannot send a walk on for ever.
static UINTN BoardTableSize() {
  UINTN Size = GetPcdSize(PcdSioBoardResourceTable);
  return Size == 0 ? SIO_BOARD_TABLE_SIZE_LIMIT : Size;
}

VOID SioLoadBoardTable() {
  gSioBoardTable = (const UINT8 *)GetPcdPointer(PcdSioBoardResourceTable);
  gSioBoardTableEnd = gSioBoardTable == nullptr ? nullptr : gSioBoardTable + BoardTableSize();
}

// How many bytes a record may use: what is left of the table, and, once
// the record's two head bytes are in the table, no more than the record's
// own length byte says. A byte past that length belongs to the next record.
BOOLEAN SioBoardRecordFits(const UINT8 *Record, UINTN Bytes) {
  if (gSioBoardTable == nullptr || Record < gSioBoardTable || Record >= gSioBoardTableEnd) {
    return FALSE;
  }
  UINTN Room = (UINTN)(gSioBoardTableEnd - Record);
  if (Room >= BOARD_RECORD_HEAD_SIZE && Record[BOARD_RECORD_LENGTH] < Room) {
    Room = Record[BOARD_RECORD_LENGTH];
  }
  return Bytes <= Room;
}

UINT8 SioBoardRecordKind(const UINT8 *Record) {
  if (!SioBoardRecordFits(Record, BOARD_RECORD_HEAD_SIZE) || Record[BOARD_RECORD_LENGTH] < BOARD_RECORD_HEAD_SIZE) {
    return BOARD_RECORD_END;
  }
  return Record[BOARD_RECORD_KIND];
}

// Steps by the length byte; the result may lie past the table, which the
// next SioBoardRecordKind reports as the end.
static const UINT8 *NextRecord(const UINT8 *Record) {
  UINTN Offset = (UINTN)(Record - gSioBoardTable) + Record[BOARD_RECORD_LENGTH];
  return gSioBoardTable + Offset;
}

const UINT8 *SioNextBlockRecord(const UINT8 *Record) {
  const UINT8 *Next = NextRecord(Record);
  UINT8 Kind = SioBoardRecordKind(Next);
  return (Kind == BOARD_RECORD_DEVICE || Kind == BOARD_RECORD_END) ? nullptr : Next;
}

const UINT8 *SioNextBlockRecordOf(const UINT8 *Record, UINT8 Kind, UINT8 Size) {
  do {
    Record = SioNextBlockRecord(Record);
  } while (Record != nullptr && (Record[BOARD_RECORD_KIND] != Kind || !SioBoardRecordFits(Record, Size)));
  return Record;
}

// The search both entries share: from From on, across blocks, device
// records and sub-records alike, to the end record.
static const UINT8 *DeviceRecordFrom(const UINT8 *From, UINT8 Type, UINT8 Instance) {
  if (From == nullptr) {
    return nullptr;
  }
  const UINT8 *Record = From;
  for (UINT8 Kind = SioBoardRecordKind(Record); Kind != BOARD_RECORD_END; Kind = SioBoardRecordKind(Record)) {
    if (Kind == BOARD_RECORD_DEVICE && SioBoardRecordFits(Record, BOARD_DEVICE_SIZE) &&
        Record[BOARD_DEVICE_TYPE] == Type && Record[BOARD_DEVICE_INSTANCE] == Instance) {
      return Record;
    }
    Record = NextRecord(Record);
  }
  return nullptr;
}

const UINT8 *SioBoardDevice(UINT8 Type, UINT8 Instance) { return DeviceRecordFrom(gSioBoardTable, Type, Instance); }

VOID SioFindBoardDevice(const UINT8 **Cursor, UINT8 ChipIndex, UINT8 Type, UINT8 Instance) {
  (void)ChipIndex;
  *Cursor = DeviceRecordFrom(*Cursor, Type, Instance);
}
