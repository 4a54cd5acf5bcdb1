// SPDX-License-Identifier: BSD-2-Clause-Patent
// The byte formats the emulated firmware shares with the driver: the PCD
// tokens it serves, the boot-script writer's shared state and table, the
// lock boxes and the lock-box messages, the SSDT's firmware file and the
// ACPI table header. They are written out here from their definitions and
// every emulator file takes them from here, so that the emulator judges
// the driver's bytes by its own values and never by the driver's
// constants. All multi-byte fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/uefi/uefi_base.h"

namespace sim {

// ---- PCDs --------------------------------------------------------------------------

// The pointer PCD that holds the board resource table.
constexpr uint64_t kBoardTablePcdToken = 209;

// The 64-bit PCDs that hold the addresses of the boot-script writer's DXE
// and SMM state, in token space A1AFF049-FDEB-442A-B320-13AB4CB72BBC.
inline constexpr EFI_GUID kBootScriptPcdTokenSpace = {
    0xA1AFF049, 0xFDEB, 0x442A, {0xB3, 0x20, 0x13, 0xAB, 0x4C, 0xB7, 0x2B, 0xBC}};
constexpr uint64_t kBootScriptDxeStateToken = 0x30000;
constexpr uint64_t kBootScriptSmmStateToken = 0x30001;

// ---- The boot-script writer's shared state ------------------------------------------

constexpr size_t kScriptStateSize = 16;
constexpr size_t kScriptStateTableBase = 0;    // u64
constexpr size_t kScriptStateTableLength = 8;  // u32: header and records, no end record
constexpr size_t kScriptStateTablePages = 12;  // u16: 4 KiB pages allocated
constexpr size_t kScriptStateClosed = 14;      // u8
constexpr size_t kScriptStateSmmSide = 15;     // u8
constexpr uint64_t kScriptTablePageSize = 4096;

// ---- Boot-script table records --------------------------------------------------------

// Every record begins with a u16 opcode and a u8 total length.
constexpr size_t kScriptRecordOpcode = 0;
constexpr size_t kScriptRecordLength = 2;
constexpr size_t kScriptRecordHeadLength = 3;

constexpr uint16_t kScriptHeaderOpcode = 0x00AA;
constexpr size_t kScriptHeaderLength = 13;
constexpr size_t kScriptHeaderTableLength = 5;  // u32: 0 while open, then the whole table

constexpr uint16_t kScriptIoWriteOpcode = 0x0000;
constexpr size_t kScriptIoWriteWidth = 3;     // u32 width code: unit = 1 << (code & 3) bytes
constexpr size_t kScriptIoWriteCount = 7;     // u32 number of units
constexpr size_t kScriptIoWriteAddress = 11;  // u64 I/O port
constexpr size_t kScriptIoWriteHeadLength = 19;

constexpr uint16_t kScriptEndOpcode = 0x00FF;
constexpr size_t kScriptEndLength = 3;

// ---- The platform's S3 save-state protocol and its table ------------------------------

// EFI_S3_SAVE_STATE_PROTOCOL: E857CAF6-C046-45DC-BE3F-EE0765FBA887.
inline constexpr EFI_GUID kS3SaveStateProtocol = {
    0xE857CAF6, 0xC046, 0x45DC, {0xBE, 0x3F, 0xEE, 0x07, 0x65, 0xFB, 0xA8, 0x87}};

// The boot-script opcodes that Write and Insert take, with their variable
// arguments in order (one 8-byte slot each): the three writes take the
// width (EFI_BOOT_SCRIPT_WIDTH), the u64 address, the UINTN count and the
// data pointer; the three read-writes the width, the u64 address, the data
// pointer and the mask pointer; stall the UINTN duration in microseconds;
// dispatch the entry point; dispatch 2 the entry point and its context.
constexpr uint16_t kSaveStateIoWrite = 0x00;
constexpr uint16_t kSaveStateIoReadWrite = 0x01;
constexpr uint16_t kSaveStateMemWrite = 0x02;
constexpr uint16_t kSaveStateMemReadWrite = 0x03;
constexpr uint16_t kSaveStatePciConfigWrite = 0x04;
constexpr uint16_t kSaveStatePciConfigReadWrite = 0x05;
constexpr uint16_t kSaveStateSmbusExecute = 0x06;
constexpr uint16_t kSaveStateStall = 0x07;
constexpr uint16_t kSaveStateDispatch = 0x08;
constexpr uint16_t kSaveStateDispatch2 = 0x09;
// The widths 0 to 3 (8 to 64 bits) are the ones the platform's table
// holds; 4 to 7 are the FIFO forms (every unit at the one address) and 8
// to 11 the fill forms, which it does not take; codes from 12 on are not
// widths.
constexpr uint32_t kSaveStatePlainWidths = 4;
constexpr uint32_t kSaveStateWidthCodes = 12;

// Records of the platform's table, framed as the writer's (u16 opcode, u8
// length): the three writes as the I/O-write record above (width, count,
// address, data); a read-write: u32 width at 3, u64 address at 7, then the
// data unit and the mask unit; stall: u64 duration at 3; dispatch: u64
// entry point at 3; dispatch 2: u64 entry point at 3 and u64 context at 11.
constexpr size_t kScriptReadWriteWidth = 3;
constexpr size_t kScriptReadWriteAddress = 7;
constexpr size_t kScriptReadWriteHeadLength = 15;
constexpr size_t kScriptValue = 3;
constexpr size_t kScriptSecondValue = 11;
constexpr size_t kScriptOneValueLength = 11;
constexpr size_t kScriptTwoValueLength = 19;

// ---- Lock boxes ------------------------------------------------------------------------

// The boot-script table (AEA6B965-DCF5-4311-B4B8-0F12464494D2), its copy at
// closing (B5AF1D7A-B8CF-4EB3-8925-A820E16B687D) and its address
// (1810AB4A-2314-4DF6-81EB-67C6EC058591).
inline constexpr EFI_GUID kScriptTableLockBox = {
    0xAEA6B965, 0xDCF5, 0x4311, {0xB4, 0xB8, 0x0F, 0x12, 0x46, 0x44, 0x94, 0xD2}};
inline constexpr EFI_GUID kScriptTableCopyLockBox = {
    0xB5AF1D7A, 0xB8CF, 0x4EB3, {0x89, 0x25, 0xA8, 0x20, 0xE1, 0x6B, 0x68, 0x7D}};
inline constexpr EFI_GUID kScriptTableAddressLockBox = {
    0x1810AB4A, 0x2314, 0x4DF6, {0x81, 0xEB, 0x67, 0xC6, 0xEC, 0x05, 0x85, 0x91}};

// The one attribute this lock-box service knows: a restore without a
// buffer writes the saved bytes back to where they were saved from.
constexpr uint64_t kLockBoxRestoreInPlace = 1;

// ---- Lock-box messages through SMM communication ----------------------------------------

// EFI_SMM_COMMUNICATE_HEADER: HeaderGuid, then the u64 MessageLength (the
// size of the parameter block that follows).
constexpr size_t kCommunicateHeaderGuid = 0;
constexpr size_t kCommunicateMessageLength = 16;
constexpr size_t kCommunicateHeaderSize = 24;
// The HeaderGuid of lock-box messages: 2A3CFEBD-27E8-4D0A-8B79-D688C2A3E1C0.
inline constexpr EFI_GUID kLockBoxCommunication = {
    0x2A3CFEBD, 0x27E8, 0x4D0A, {0x8B, 0x79, 0xD6, 0x88, 0xC2, 0xA3, 0xE1, 0xC0}};

// The parameter block's head, the same for every command.
constexpr size_t kLockBoxCommand = 0;       // u32
constexpr size_t kLockBoxDataLength = 4;    // u32: the size of the whole block
constexpr size_t kLockBoxReturnStatus = 8;  // u64: written by the service
constexpr size_t kLockBoxHeadSize = 16;
constexpr size_t kLockBoxGuid = 16;  // every command names its lock box here

constexpr uint32_t kLockBoxSave = 1;
constexpr uint32_t kLockBoxUpdate = 2;
constexpr uint32_t kLockBoxRestore = 3;
constexpr uint32_t kLockBoxSetAttributes = 4;

// Block sizes and the fields after the GUID, by command.
constexpr size_t kLockBoxSaveSize = 48;
constexpr size_t kLockBoxSaveBuffer = 32;  // u64
constexpr size_t kLockBoxSaveLength = 40;  // u64
constexpr size_t kLockBoxUpdateSize = 56;
constexpr size_t kLockBoxUpdateOffset = 32;  // u64: into the saved data
constexpr size_t kLockBoxUpdateBuffer = 40;  // u64
constexpr size_t kLockBoxUpdateLength = 48;  // u64
constexpr size_t kLockBoxRestoreSize = 48;
constexpr size_t kLockBoxRestoreBuffer = 32;  // u64: 0 when the caller gives none
constexpr size_t kLockBoxRestoreLength = 40;  // u64: in, the buffer's size; out, the data's
constexpr size_t kLockBoxSetAttributesSize = 40;
constexpr size_t kLockBoxSetAttributesValue = 32;  // u64

// ---- The SSDT's firmware file -------------------------------------------------------------

// C35C0A9B-1926-41B1-90D7-23996041F967, read as raw sections.
inline constexpr EFI_GUID kSsdtFileGuid = {
    0xC35C0A9B, 0x1926, 0x41B1, {0x90, 0xD7, 0x23, 0x99, 0x60, 0x41, 0xF9, 0x67}};

// ---- The setup variable and the setup handle ----------------------------------------------

// CD2E75EC-4162-411D-B7F1-E1D882E697AB: the setup variable's vendor GUID,
// which is also its form set's and the vendor GUID of the setup handle's
// device path.
inline constexpr EFI_GUID kSetupFormSetGuid = {
    0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
inline constexpr char16_t kSetupVariableName[] = u"MarlowbeckSetup00";
constexpr uint32_t kSetupVariableAttributes = 7;  // non-volatile, boot-service and runtime access
constexpr size_t kSetupVariableSize = 67;
// The setup handle's device path starts with a hardware vendor node whose
// GUID follows the four-byte node header.
constexpr uint8_t kDevicePathHardwareType = 0x01;
constexpr uint8_t kDevicePathVendorSubType = 0x04;
constexpr size_t kDevicePathVendorGuid = 4;
constexpr size_t kDevicePathVendorNodeSize = 20;

// ---- ACPI table header ----------------------------------------------------------------------

constexpr size_t kAcpiHeaderSize = 36;
constexpr size_t kAcpiHeaderLength = 4;    // u32: the whole table
constexpr size_t kAcpiHeaderChecksum = 9;  // u8: the table's bytes sum to 0

}  // namespace sim
