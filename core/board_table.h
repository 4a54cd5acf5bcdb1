// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board resource table: the platform's byte-coded records, reached
// through pointer PCD token 209 and searched by device type and instance.
// Every walk over it is bounded. A walk ends, as at the end record, at:
// - a record whose length byte is 0 or 1;
// - a record whose two head bytes do not lie within the table's size as
//   the platform reports it (so a record whose length runs past the table
//   is the last one a walk visits).
// A field is read only when it lies within the table and within its
// record's length.
#pragma once

#include "sio.h"

// Record kinds.
constexpr UINT8 BOARD_RECORD_DEVICE = 0x00;
constexpr UINT8 BOARD_RECORD_COM_MODE = 0x02;
constexpr UINT8 BOARD_RECORD_DOS_NAME = 0x03;
constexpr UINT8 BOARD_RECORD_STANDARD_SIO = 0x10;
constexpr UINT8 BOARD_RECORD_END = 0xFF;

// Every record starts with its kind and its total length.
constexpr UINT8 BOARD_RECORD_KIND = 0;
constexpr UINT8 BOARD_RECORD_LENGTH = 1;
constexpr UINT8 BOARD_RECORD_HEAD_SIZE = 2;
// Byte 2 of the records that carry a flag.
constexpr UINT8 BOARD_RECORD_FLAG = 2;
//   device record
constexpr UINT8 BOARD_DEVICE_TYPE = 2;
constexpr UINT8 BOARD_DEVICE_INSTANCE = 3;
constexpr UINT8 BOARD_DEVICE_SIZE = 4;
//   COM-mode record: byte 2 says whether the UART's COM type is
//   selectable. Device programming sets the mode only for the value
//   BOARD_COM_MODE_SELECTABLE; the setup page asks the question for any
//   value but 0. Byte 3 is the default COM type (SIO_COM_TYPE_RS232 or
//   SIO_COM_TYPE_RS485).
constexpr UINT8 BOARD_COM_MODE_FLAG = 2;
constexpr UINT8 BOARD_COM_MODE_DEFAULT = 3;
constexpr UINT8 BOARD_COM_MODE_SIZE = 4;
constexpr UINT8 BOARD_COM_MODE_SELECTABLE = 1;
//   DOS-name record
constexpr UINT8 BOARD_DOS_NAME_PRESENT = 2;
constexpr UINT8 BOARD_DOS_NAME_TEXT = 3;
constexpr UINT8 BOARD_DOS_NAME_TEXT_SIZE = 10;
constexpr UINT8 BOARD_DOS_NAME_SIZE = BOARD_DOS_NAME_TEXT + BOARD_DOS_NAME_TEXT_SIZE;
//   standard Super I/O record: flag 1 publishes a standard child of the
//   LPC bridge at PCI bus, device and function
constexpr UINT8 BOARD_STANDARD_SIO_FLAG = BOARD_RECORD_FLAG;
constexpr UINT8 BOARD_STANDARD_SIO_BUS = 3;
constexpr UINT8 BOARD_STANDARD_SIO_DEVICE = 4;
constexpr UINT8 BOARD_STANDARD_SIO_FUNCTION = 5;
constexpr UINT8 BOARD_STANDARD_SIO_SIZE = 6;
constexpr UINT8 BOARD_STANDARD_SIO_PUBLISH = 1;

// How far a walk may go when the platform does not report the table's
// size: far beyond any real board's table, and still a bound.
constexpr UINTN SIO_BOARD_TABLE_SIZE_LIMIT = 0x1000;

// The end of the board table (one past its last byte); null with no table.
extern const UINT8 *gSioBoardTableEnd;

// Reads the board-table pointer and its size from the platform's PCDs into
// gSioBoardTable and gSioBoardTableEnd.
VOID SioLoadBoardTable();

// True when the first Bytes bytes of Record lie within the board table and
// within the record's own length (the head's two bytes only within the
// table). A record shorter than its kind's fields is malformed: the walks
// pass over it.
BOOLEAN SioBoardRecordFits(const UINT8 *Record, UINTN Bytes);
// The record's kind, or BOARD_RECORD_END for a record that ends the walk
// (kind 0xFF, a length below 2, or a head outside the table).
UINT8 SioBoardRecordKind(const UINT8 *Record);
// The step of every walk over a device block: the record after Record
// within its block, of any kind, or null when the block ends there. Record
// must be a record that does not end the walk. The consumers search with
// SioNextBlockRecordOf, which is built on it.
const UINT8 *SioNextBlockRecord(const UINT8 *Record);
// The one finder of a block's records: the first record after Record
// within its device block whose kind is Kind and whose first Size bytes lie
// within the table and the record; null when there is none. Record is the
// block's device record or a record of it found before; a consumer that
// wants a flag value tests it and searches on.
const UINT8 *SioNextBlockRecordOf(const UINT8 *Record, UINT8 Kind, UINT8 Size);

// The one lookup of a device block, from the start of the board table:
// the device record for Type and Instance; null when there is none or no
// table. Blocks are not told apart by chip: the table has no field for one.
const UINT8 *SioBoardDevice(UINT8 Type, UINT8 Instance);
// The same search in the cursor form callers of the board table know: it
// starts at *Cursor (set to the board-table pointer by the caller; a record
// of the table) and moves *Cursor to the device record, or sets it to null.
// ChipIndex is not used.
VOID SioFindBoardDevice(const UINT8 **Cursor, UINT8 ChipIndex, UINT8 Type, UINT8 Instance);
