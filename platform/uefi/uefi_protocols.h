// SPDX-License-Identifier: BSD-2-Clause-Patent
// Firmware protocol interfaces the driver calls, and the GUIDs that name
// them, written from the UEFI, PI and Framework specifications; the HII
// types and protocols are in uefi_hii.h.
#pragma once

#include "uefi_hii.h"
#include "uefi_system_table.h"

// ---- Loaded image -----------------------------------------------------------
struct EFI_LOADED_IMAGE_PROTOCOL {
  // Nothing here is packed, so four bytes of padding follow this field and put ParentHandle at
  // offset 8.
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  // Called by the firmware when the image is to be unloaded; an image that leaves it null cannot
  // be unloaded once started.
  EFI_STATUS(EFIAPI *Unload)(EFI_HANDLE ImageHandle);
};
// The first ten fields take 8 bytes each, with Revision and LoadOptionsSize padded, which makes
// 80; the two 4-byte memory types share the next 8, giving 88.
static_assert(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == 88, "loaded image layout");

// ---- PCD access: the platform's token-number interface and the PI
// token-space interface ---------------------------------------------------------
struct PCD_PROTOCOL {
  // Calls go by slot position, so the order of the members is the interface: inserting, dropping
  // or swapping one redirects every call after it.
  VOID(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(UINTN TokenNumber);
  // The result carries no length; GetSize with the same token number gives it in bytes.
  VOID *(EFIAPI *GetPtr)(UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(UINTN TokenNumber);
  // The Ex forms take a token-space GUID as well, because a token number is unique only within its
  // token space.
  UINT8(EFIAPI *Get8Ex)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT16(EFIAPI *Get16Ex)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT32(EFIAPI *Get32Ex)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT64(EFIAPI *Get64Ex)(const EFI_GUID *Guid, UINTN TokenNumber);
  VOID *(EFIAPI *GetPtrEx)(const EFI_GUID *Guid, UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBoolEx)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINTN(EFIAPI *GetSizeEx)(const EFI_GUID *Guid, UINTN TokenNumber);
  // The setters return a status, while the getters return the bare value and so have no way to
  // report a failure.
  EFI_STATUS(EFIAPI *Set8)(UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16)(UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32)(UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64)(UINTN TokenNumber, UINT64 Value);
  // SizeOfBuffer goes both ways: the caller passes the byte count of Buffer, and when that exceeds
  // the token's maximum size the call fails and writes the maximum back.
  EFI_STATUS(EFIAPI *SetPtr)(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(UINTN TokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *Set8Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtrEx)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBoolEx)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);
  VOID *CallbackOnSet;
  VOID *CancelCallback;
  VOID *GetNextToken;
  VOID *GetNextTokenSpace;
};

// Here every getter and setter takes the GUID, so the slots differ from PCD_PROTOCOL after the
// getters: slot 8 is Set8 here but Get8Ex there. A pointer found under one GUID must not be used
// through the other type.
struct EFI_PCD_PROTOCOL {
  VOID(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(const EFI_GUID *Guid, UINTN TokenNumber);
  VOID *(EFIAPI *GetPtr)(const EFI_GUID *Guid, UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(const EFI_GUID *Guid, UINTN TokenNumber);
  EFI_STATUS(EFIAPI *Set8)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtr)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);
  // This and the next member are untyped placeholders for slots 14 and 15; they must stay so that
  // GetNextToken lands in slot 16.
  VOID *CallbackOnSet;
  VOID *CancelCallback;
  // Steps through the tokens of a token space: 0 in gives the first token,
  // 0 out means there are no more; EFI_NOT_FOUND for an unknown space.
  EFI_STATUS(EFIAPI *GetNextToken)(const EFI_GUID *Guid, UINTN *TokenNumber);
  VOID *GetNextTokenSpace;
};
static_assert(__builtin_offsetof(PCD_PROTOCOL, GetPtr) == 5 * 8, "PCD_PROTOCOL order");
static_assert(__builtin_offsetof(EFI_PCD_PROTOCOL, Set64) == 11 * 8, "EFI_PCD_PROTOCOL order");
static_assert(__builtin_offsetof(EFI_PCD_PROTOCOL, GetNextToken) == 16 * 8, "EFI_PCD_PROTOCOL order");

// ---- SMM ----------------------------------------------------------------------
struct EFI_SMM_SYSTEM_TABLE2;
struct EFI_SMM_BASE2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SMM_NOTIFY_FN)(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle);

struct EFI_SMM_BASE2_PROTOCOL {
  // The answer arrives through InSmram; the returned status tells only whether the query itself
  // worked, so a caller has to look at both.
  EFI_STATUS(EFIAPI *InSmm)(const EFI_SMM_BASE2_PROTOCOL *This, BOOLEAN *InSmram);
  // Succeeds only while the processor is in SMM, so InSmm is asked first. The table type needs no
  // more than its forward declaration here.
  EFI_STATUS(EFIAPI *GetSmstLocation)(const EFI_SMM_BASE2_PROTOCOL *This, EFI_SMM_SYSTEM_TABLE2 **Smst);
};

struct EFI_SMM_IO_ACCESS2 {
  VOID *Read;
  VOID *Write;
};

// Members typed VOID * only hold their place and cannot be called without a cast to the proper
// function type.
struct EFI_SMM_SYSTEM_TABLE2 {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *SmmFirmwareVendor;
  UINT32 SmmFirmwareRevision;
  VOID *SmmInstallConfigurationTable;
  EFI_SMM_IO_ACCESS2 SmmIoMem;
  EFI_SMM_IO_ACCESS2 SmmIoIo;
  EFI_STATUS(EFIAPI *SmmAllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  EFI_STATUS(EFIAPI *SmmFreePool)(VOID *Buffer);
  // Memory is read as well as written: for the allocation types that take an address it holds the
  // requested address or upper limit on entry, and the allocated base on return.
  EFI_STATUS(EFIAPI *SmmAllocatePages)
  (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS(EFIAPI *SmmFreePages)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  VOID *SmmStartupThisAp;
  // An index from 0 to NumberOfCpus - 1, which also selects the CPU's entry in the
  // CpuSaveStateSize and CpuSaveState arrays.
  UINTN CurrentlyExecutingCpu;
  UINTN NumberOfCpus;
  UINTN *CpuSaveStateSize;
  VOID **CpuSaveState;
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *SmmConfigurationTable;
  VOID *SmmInstallProtocolInterface;
  VOID *SmmUninstallProtocolInterface;
  VOID *SmmHandleProtocol;
  // Function runs when Protocol is installed in the SMM protocol database, which is separate from
  // the boot services one. A null Function with an existing Registration removes that callback.
  EFI_STATUS(EFIAPI *SmmRegisterProtocolNotify)
  (const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration);
  VOID *SmmLocateHandle;
  // Protocol is not const here, unlike in SmmRegisterProtocolNotify, so passing one of the const
  // GUIDs declared below needs a cast.
  EFI_STATUS(EFIAPI *SmmLocateProtocol)(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  VOID *SmiManage;
  VOID *SmiHandlerRegister;
  VOID *SmiHandlerUnRegister;
};
// The 24-byte table header, the vendor pointer, the padded revision and one placeholder reach 48;
// the two 16-byte access pairs bring it to 80.
static_assert(__builtin_offsetof(EFI_SMM_SYSTEM_TABLE2, SmmAllocatePool) == 80, "SMST layout");
static_assert(__builtin_offsetof(EFI_SMM_SYSTEM_TABLE2, SmmRegisterProtocolNotify) == 192, "SMST layout");
static_assert(__builtin_offsetof(EFI_SMM_SYSTEM_TABLE2, SmmLocateProtocol) == 208, "SMST layout");

struct EFI_SMM_COMMUNICATION_PROTOCOL {
  // CommBuffer begins with an EFI_SMM_COMMUNICATE_HEADER, whose HeaderGuid selects the SMI handler
  // that receives the data.
  EFI_STATUS(EFIAPI *Communicate)(const EFI_SMM_COMMUNICATION_PROTOCOL *This, VOID *CommBuffer, UINTN *CommSize);
};

struct EFI_SMM_COMMUNICATE_HEADER {
  EFI_GUID HeaderGuid;
  // Counts the bytes of Data only, not the header. Data starts at offset 24, but sizeof the struct
  // is 32 because of tail padding, so a 16-byte message needs 24 + 16 = 40 bytes, computed from
  // the offset of Data.
  UINTN MessageLength;
  UINT8 Data[1];
};

// ---- S3 save state --------------------------------------------------------------------
// The platform's own boot-script writer. Write and Insert take a
// boot-script opcode (the same numbers as the table's record opcodes) and
// then the opcode's own arguments as variable arguments, one 8-byte slot
// each.
typedef VOID *EFI_S3_BOOT_SCRIPT_POSITION;

struct EFI_S3_SAVE_STATE_PROTOCOL {
  EFI_STATUS(EFIAPI *Write)(const EFI_S3_SAVE_STATE_PROTOCOL *This, UINT16 OpCode, ...);
  EFI_STATUS(EFIAPI *Insert)
  (const EFI_S3_SAVE_STATE_PROTOCOL *This, BOOLEAN BeforeOrAfter, EFI_S3_BOOT_SCRIPT_POSITION *Position, UINT16 OpCode,
   ...);
  EFI_STATUS(EFIAPI *Label)
  (const EFI_S3_SAVE_STATE_PROTOCOL *This, BOOLEAN BeforeOrAfter, BOOLEAN CreateIfNotFound,
   EFI_S3_BOOT_SCRIPT_POSITION *Position, const CHAR8 *Label);
  EFI_STATUS(EFIAPI *Compare)
  (const EFI_S3_SAVE_STATE_PROTOCOL *This, EFI_S3_BOOT_SCRIPT_POSITION Position1, EFI_S3_BOOT_SCRIPT_POSITION Position2,
   UINTN *RelativePosition);
};

// ---- Firmware volumes -------------------------------------------------------------
typedef UINT8 EFI_SECTION_TYPE;
#define EFI_SECTION_PE32 ((EFI_SECTION_TYPE)0x10)
#define EFI_SECTION_TE ((EFI_SECTION_TYPE)0x12)
#define EFI_SECTION_RAW ((EFI_SECTION_TYPE)0x19)

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  VOID *GetVolumeAttributes;
  VOID *SetVolumeAttributes;
  VOID *ReadFile;
  // SectionInstance counts from 0 among the sections of that type in the file. With *Buffer null
  // on entry the firmware allocates the buffer from pool and the caller frees it; otherwise
  // *BufferSize gives the room available.
  EFI_STATUS(EFIAPI *ReadSection)
  (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, EFI_SECTION_TYPE SectionType,
   UINTN SectionInstance, VOID **Buffer, UINTN *BufferSize, UINT32 *AuthenticationStatus);
  VOID *WriteFile;
  VOID *GetNextFile;
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  VOID *GetInfo;
  VOID *SetInfo;
};

// ---- Framework ACPI support --------------------------------------------------------
typedef UINT32 EFI_ACPI_TABLE_VERSION;

struct EFI_ACPI_SUPPORT_PROTOCOL {
  EFI_STATUS(EFIAPI *GetAcpiTable)
  (EFI_ACPI_SUPPORT_PROTOCOL *This, INTN Index, VOID **Table, EFI_ACPI_TABLE_VERSION *Version, UINTN *Handle);
  // A *Handle of 0 adds Table as a new one and returns its handle; a nonzero handle replaces that
  // table, or removes it when Table is null. Checksum asks for the table's checksum to be
  // recalculated.
  EFI_STATUS(EFIAPI *SetAcpiTable)
  (EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table, BOOLEAN Checksum, EFI_ACPI_TABLE_VERSION Version, UINTN *Handle);
  // Changes made through SetAcpiTable reach the published tables for Version only after this call.
  EFI_STATUS(EFIAPI *PublishTables)(EFI_ACPI_SUPPORT_PROTOCOL *This, EFI_ACPI_TABLE_VERSION Version);
};

// ---- ACPI table protocol (UEFI) ------------------------------------------------------
// InstallAcpiTable copies the table (Size is its header's Length), computes
// the copy's checksum and returns a key; UninstallAcpiTable removes the
// table of a key.
struct EFI_ACPI_TABLE_PROTOCOL {
  EFI_STATUS(EFIAPI *InstallAcpiTable)
  (EFI_ACPI_TABLE_PROTOCOL *This, VOID *AcpiTableBuffer, UINTN AcpiTableBufferSize, UINTN *TableKey);
  EFI_STATUS(EFIAPI *UninstallAcpiTable)(EFI_ACPI_TABLE_PROTOCOL *This, UINTN TableKey);
};

// ---- Runtime registration ---------------------------------------------------------
// Slots 0 and 1 are not used by this driver.
struct RUNTIME_REGISTRATION_PROTOCOL {
  // The two unused slots fill the first 16 bytes, which puts Register at offset 16 and Unregister
  // at 24.
  VOID *Slot0;
  VOID *Slot1;
  EFI_STATUS(EFIAPI *Register)(VOID *Address);
  EFI_STATUS(EFIAPI *Unregister)(VOID *Address);
};

// ---- GUIDs ---------------------------------------------------------------------------
// Defined once in platform/guids.cpp.
extern const EFI_GUID gEfiLoadedImageProtocolGuid;
extern const EFI_GUID gEfiDevicePathProtocolGuid;
extern const EFI_GUID gPcdProtocolGuid;
extern const EFI_GUID gEfiPcdProtocolGuid;
extern const EFI_GUID gEfiSmmBase2ProtocolGuid;
extern const EFI_GUID gEfiSmmCommunicationProtocolGuid;
extern const EFI_GUID gEfiSmmVariableProtocolGuid;
extern const EFI_GUID gEfiDxeSmmReadyToLockProtocolGuid;
extern const EFI_GUID gEfiSmmReadyToLockProtocolGuid;
extern const EFI_GUID gEfiS3SaveStateProtocolGuid;
extern const EFI_GUID gEfiFirmwareVolume2ProtocolGuid;
extern const EFI_GUID gEfiAcpiSupportProtocolGuid;
extern const EFI_GUID gEfiAcpiTableProtocolGuid;
extern const EFI_GUID gEfiHiiStringProtocolGuid;
extern const EFI_GUID gEfiHiiDatabaseProtocolGuid;
extern const EFI_GUID gEfiHiiConfigRoutingProtocolGuid;
extern const EFI_GUID gEfiHiiConfigAccessProtocolGuid;
extern const EFI_GUID gEfiHiiFontProtocolGuid;
extern const EFI_GUID gEfiHiiImageProtocolGuid;
// Names an entry of the system table's configuration table, not a protocol, so LocateProtocol does
// not find it.
extern const EFI_GUID gEfiHobListGuid;
extern const EFI_GUID gEfiGlobalVariableGuid;
// This and the next GUID name event groups, which are passed to CreateEventEx.
extern const EFI_GUID gEfiEventGroupExitBootServicesGuid;
extern const EFI_GUID gEfiEventGroupReadyToBootGuid;
extern const EFI_GUID gRuntimeRegistrationProtocolGuid;
extern const EFI_GUID gTscFrequencyTableGuid;
