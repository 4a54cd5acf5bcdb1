// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PI firmware storage layouts the volume tool reads and writes: the
// firmware volume header and its extension, the firmware file header in
// its two sizes, and the section headers, with the type codes, attribute
// bits and GUIDs that name them. Every offset is from the start of its
// header; every value is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guid.h"

namespace fv {

// ---- Firmware volume header -------------------------------------------------------------
constexpr size_t kVolumeFileSystemGuid = 16;
constexpr size_t kVolumeLength = 32;  // u64, the whole volume
constexpr size_t kVolumeSignature = 40;
constexpr uint32_t kVolumeSignatureValue = 0x4856465F;  // "_FVH"
constexpr size_t kVolumeAttributes = 44;                // u32
constexpr size_t kVolumeHeaderLength = 48;              // u16, through the block map's terminator
constexpr size_t kVolumeChecksum = 50;                  // u16, the header's u16 words sum to 0
constexpr size_t kVolumeExtHeaderOffset = 52;           // u16, 0 without an extension header
constexpr size_t kVolumeRevision = 55;
constexpr uint8_t kVolumeRevisionValue = 2;
constexpr size_t kVolumeBlockMap = 56;  // (u32 block count, u32 block length) pairs, then (0, 0)
constexpr size_t kBlockMapEntrySize = 8;
constexpr size_t kVolumeMinimumHeader = kVolumeBlockMap + 2 * kBlockMapEntrySize;

// Attributes: bit 11 makes erased bytes 0xFF (file states are then stored
// inverted); bits 16-20 give the volume's own alignment as a power of two.
constexpr uint32_t kVolumeErasePolarity = 0x00000800;
constexpr unsigned kVolumeAlignmentShift = 16;
constexpr uint32_t kVolumeAlignmentMask = 0x1F;
// Set, the volume's own alignment does not bound its files' alignment.
constexpr uint32_t kVolumeWeakAlignment = 0x80000000;

// Extension header: the volume's name, then the extension's own size.
constexpr size_t kExtHeaderName = 0;
constexpr size_t kExtHeaderSize = 16;  // u32
constexpr size_t kExtHeaderMinimum = 20;

// The file systems whose files the tool reads: the second holds large files.
constexpr Guid kFileSystem2 = Guid::of(0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3});
constexpr Guid kFileSystem3 = Guid::of(0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A});

// ---- Firmware file header -----------------------------------------------------------------
constexpr size_t kFileName = 0;
constexpr size_t kFileHeaderChecksum = 16;  // the header's bytes sum to 0, this byte and State taken as 0
constexpr size_t kFileDataChecksum = 17;    // the data's bytes and this one sum to 0, or 0xAA
constexpr size_t kFileType = 18;
constexpr size_t kFileAttributes = 19;
constexpr size_t kFileSize = 20;  // u24, header included
constexpr size_t kFileState = 23;
constexpr size_t kFileHeaderSize = 24;
constexpr size_t kFileExtendedSize = 24;  // u64 of a large file, whose u24 size is 0
constexpr size_t kLargeFileHeaderSize = 32;
constexpr size_t kFileAlignment = 8;  // every file starts on an 8-byte volume offset
constexpr uint32_t kMaxSmallFileSize = 0xFFFFFF;

constexpr uint8_t kFileAttribLargeFile = 0x01;
constexpr uint8_t kFileAttribDataAlignment2 = 0x02;  // selects the second alignment table
constexpr uint8_t kFileAttribFixed = 0x04;
constexpr uint8_t kFileAttribDataAlignmentMask = 0x38;
constexpr unsigned kFileAttribDataAlignmentShift = 3;
constexpr uint8_t kFileAttribChecksum = 0x40;
constexpr uint8_t kFileFixedChecksum = 0xAA;

// State bits as written with erase polarity 0; with polarity 1 the stored
// byte is their complement. A file counts from its highest bit set.
constexpr uint8_t kFileStateHeaderConstruction = 0x01;
constexpr uint8_t kFileStateHeaderValid = 0x02;
constexpr uint8_t kFileStateDataValid = 0x04;
constexpr uint8_t kFileStateMarkedForUpdate = 0x08;
constexpr uint8_t kFileStateDeleted = 0x10;
constexpr uint8_t kFileStateHeaderInvalid = 0x20;
constexpr uint8_t kFileStateValid = kFileStateHeaderConstruction | kFileStateHeaderValid | kFileStateDataValid;

constexpr uint8_t kFileTypeRaw = 0x01;
constexpr uint8_t kFileTypeFreeform = 0x02;
constexpr uint8_t kFileTypeDxeCore = 0x05;
constexpr uint8_t kFileTypeDriver = 0x07;
constexpr uint8_t kFileTypeVolumeImage = 0x0B;
constexpr uint8_t kFileTypeMmCoreStandalone = 0x0F;  // the last type made of sections
constexpr uint8_t kFileTypePad = 0xF0;

// ---- Sections -------------------------------------------------------------------------------
constexpr size_t kSectionSize = 0;  // u24, header included; 0xFFFFFF for the u32 form
constexpr size_t kSectionType = 3;
constexpr size_t kSectionHeaderSize = 4;
constexpr size_t kSectionExtendedSize = 4;  // u32
constexpr size_t kLargeSectionHeaderSize = 8;
constexpr size_t kSectionAlignment = 4;  // every section starts on a 4-byte offset of its list

constexpr uint8_t kSectionCompression = 0x01;
constexpr uint8_t kSectionGuidDefined = 0x02;
constexpr uint8_t kSectionPe32 = 0x10;
constexpr uint8_t kSectionDxeDepex = 0x13;
constexpr uint8_t kSectionVersion = 0x14;
constexpr uint8_t kSectionUserInterface = 0x15;
constexpr uint8_t kSectionVolumeImage = 0x17;
constexpr uint8_t kSectionRaw = 0x19;

// Compression section: the size of what it holds uncompressed, then how
// it is compressed: 0 not at all, 1 with the standard (Huffman) method.
constexpr size_t kCompressionUncompressedLength = 0;  // u32, after the common header
constexpr size_t kCompressionType = 4;
constexpr size_t kCompressionFieldsSize = 5;
constexpr uint8_t kCompressionNone = 0x00;
constexpr uint8_t kCompressionStandard = 0x01;

// GUID-defined section: the GUID naming its encoding, where its data
// starts (from the section's start), and its attributes.
constexpr size_t kGuidedDefinition = 0;   // after the common header
constexpr size_t kGuidedDataOffset = 16;  // u16
constexpr size_t kGuidedAttributes = 18;  // u16
constexpr size_t kGuidedFieldsSize = 20;
constexpr uint16_t kGuidedProcessingRequired = 0x0001;

// The LZMA encoding of a GUID-defined section: the .lzma ("alone") stream,
// a properties byte, a u32 dictionary size and the u64 size of the
// decoded bytes, then the coded data.
constexpr Guid kLzmaSectionGuid =
    Guid::of(0xEE4E5898, 0x3914, 0x4259, {0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF});

// Version section: a u16 build number, then the version text.
constexpr size_t kVersionBuildNumber = 0;

// ---- The PE32+ image of a driver file -----------------------------------------------------
// Its DOS header's "MZ" and the offset of the "PE\0\0" signature, the
// optional header after the 20-byte file header, and the subsystem in it.
constexpr uint16_t kDosSignature = 0x5A4D;
constexpr size_t kDosPeOffset = 0x3C;  // u32
constexpr uint32_t kPeSignature = 0x00004550;
constexpr size_t kPeOptionalHeader = 24;   // from the PE signature
constexpr size_t kOptionalSubsystem = 68;  // u16, from the optional header
constexpr uint16_t kPe32PlusMagic = 0x020B;
constexpr uint16_t kSubsystemBootServiceDriver = 11;
constexpr uint16_t kSubsystemRuntimeDriver = 12;

// ---- DXE dependency expressions ---------------------------------------------------------------
constexpr uint8_t kDepexPush = 0x02;  // followed by a protocol GUID
constexpr uint8_t kDepexAnd = 0x03;
constexpr uint8_t kDepexEnd = 0x08;

}  // namespace fv
