// SPDX-License-Identifier: BSD-2-Clause-Patent
// Form update: the exported list checked and the label found in one walk,
// then the list copied once with the opcodes placed after the label.
#include "form_update.h"

#include "../platform/base_lib.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "hii_strings.h"

namespace {

constexpr UINTN IFR_OPCODE_HEADER_SIZE = sizeof(EFI_IFR_OP_HEADER);
constexpr UINTN PACKAGE_HEADER_SIZE = sizeof(EFI_HII_PACKAGE_HEADER);
// The type is the header's high byte, the last of its four.
constexpr UINTN PACKAGE_TYPE_OFFSET = EFI_HII_PACKAGE_TYPE_SHIFT / 8;
constexpr UINTN LIST_HEADER_SIZE = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
constexpr UINTN LIST_LENGTH_OFFSET = __builtin_offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength);
// Opcode fields the walk matches on.
constexpr UINTN FORM_SET_GUID_END = __builtin_offsetof(EFI_IFR_FORM_SET, Guid) + sizeof(EFI_GUID);
constexpr UINTN FORM_ID_END = __builtin_offsetof(EFI_IFR_FORM, FormId) + sizeof(EFI_FORM_ID);
static_assert(__builtin_offsetof(EFI_IFR_FORM, FormId) == __builtin_offsetof(EFI_IFR_FORM_MAP, FormId),
              "forms and form maps hold their id in one place");

// The length of Start's first opcode, the label, or 0 when Start does not
// begin with a whole opcode.
UINTN StartLabelLength(const IFR_OPCODE_BUFFER *Start) {
  if (Start->Position < IFR_OPCODE_HEADER_SIZE) {
    return 0;
  }
  UINTN Length = Start->Buffer[1] & EFI_IFR_LENGTH_MASK;
  return Length >= IFR_OPCODE_HEADER_SIZE && Length <= Start->Position ? Length : 0;
}

// Checks every opcode of a forms package of PackageLength bytes (at least
// its header) and finds where Start's opcodes less the label go: *InsertAt
// is the offset in the package just past the first opcode, inside form
// FormId of form set FormSetGuid, that equals the label, or 0 when there
// is none. FALSE when the package is not whole opcodes.
BOOLEAN FindInsertion(const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const UINT8 *Package, UINTN PackageLength,
                      const IFR_OPCODE_BUFFER *Start, UINTN LabelLength, UINTN *InsertAt) {
  BOOLEAN InFormSet = FALSE;
  BOOLEAN InForm = FALSE;
  UINTN Found = 0;
  for (UINTN Read = PACKAGE_HEADER_SIZE; Read < PackageLength;) {
    const UINT8 *OpCode = Package + Read;
    if (PackageLength - Read < IFR_OPCODE_HEADER_SIZE) {
      return FALSE;
    }
    UINTN Length = OpCode[1] & EFI_IFR_LENGTH_MASK;
    if (Length < IFR_OPCODE_HEADER_SIZE || Length > PackageLength - Read) {
      return FALSE;
    }
    Read += Length;
    if (Found != 0) {
      continue;
    }
    // A field is read only inside its opcode: one too short to hold it
    // does not match.
    if (OpCode[0] == EFI_IFR_FORM_SET_OP) {
      InFormSet = Length >= FORM_SET_GUID_END &&
                  GuidEqual((const EFI_GUID *)(OpCode + __builtin_offsetof(EFI_IFR_FORM_SET, Guid)), FormSetGuid);
    } else if (OpCode[0] == EFI_IFR_FORM_OP || OpCode[0] == EFI_IFR_FORM_MAP_OP) {
      InForm = Length >= FORM_ID_END && LoadU16(OpCode + __builtin_offsetof(EFI_IFR_FORM, FormId)) == FormId;
    }
    if (InFormSet && InForm && Length == LabelLength && MemCompare(OpCode, Start->Buffer, LabelLength) == 0) {
      Found = Read;
    }
  }
  *InsertAt = Found;
  return TRUE;
}

// Whether a package of PackageLength bytes still fits a package's 24-bit
// length with Inserting bytes more.
BOOLEAN TakesInsertion(UINTN PackageLength, UINTN Inserting) {
  return Inserting <= EFI_HII_PACKAGE_LENGTH_MASK - PackageLength;
}

// Checks the exported list whole, its length and every package's, every
// forms package by FindInsertion, and finds where Start's opcodes go: in
// the first forms package that holds the label (a later one is only
// checked). *ListLength is the list's own length, *PackageAt the offset of
// that package and *InsertAt the offset in the list where the opcodes go.
// EFI_BAD_BUFFER_SIZE, the rest of the list unchecked, when that package
// cannot take them.
EFI_STATUS FindListInsertion(const UINT8 *Exported, UINTN ExportedSize, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                             const IFR_OPCODE_BUFFER *Start, UINTN LabelLength, UINTN *ListLength, UINTN *PackageAt,
                             UINTN *InsertAt) {
  if (ExportedSize < LIST_HEADER_SIZE) {
    return EFI_NOT_FOUND;
  }
  UINTN Length = LoadU32(Exported + LIST_LENGTH_OFFSET);
  if (Length <= LIST_HEADER_SIZE || Length > ExportedSize) {
    return EFI_NOT_FOUND;
  }
  *ListLength = Length;
  UINTN Inserted = 0;
  for (UINTN Offset = LIST_HEADER_SIZE; Offset < Length;) {
    if (Length - Offset < PACKAGE_HEADER_SIZE) {
      return EFI_NOT_FOUND;
    }
    const UINT8 *Package = Exported + Offset;
    UINTN PackageLength = HiiPackageHeaderLength(LoadU32(Package));
    if (PackageLength < PACKAGE_HEADER_SIZE || PackageLength > Length - Offset) {
      return EFI_NOT_FOUND;
    }
    if (Package[PACKAGE_TYPE_OFFSET] == EFI_HII_PACKAGE_FORMS) {
      UINTN At = 0;
      if (!FindInsertion(FormSetGuid, FormId, Package, PackageLength, Start, LabelLength, &At)) {
        return EFI_NOT_FOUND;
      }
      if (Inserted == 0 && At != 0) {
        if (!TakesInsertion(PackageLength, Start->Position - LabelLength)) {
          return EFI_BAD_BUFFER_SIZE;
        }
        *PackageAt = Offset;
        Inserted = Offset + At;
      }
    }
    Offset += PackageLength;
  }
  *InsertAt = Inserted;
  return Inserted != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Copies Length bytes of Source to Dest with Inserted's Count bytes placed
// at offset At, and adds Count to the 24-bit length in the package header
// at offset PackageAt of the copy; the caller has checked that the sum
// stays within it, so the type byte above is kept.
VOID CopyWithInsertion(UINT8 *Dest, const UINT8 *Source, UINTN Length, UINTN PackageAt, UINTN At, const UINT8 *Inserted,
                       UINTN Count) {
  MemCopy(Dest, Source, At);
  MemCopy(Dest + At, Inserted, Count);
  MemCopy(Dest + At + Count, Source + At, Length - At);
  StoreU32(Dest + PackageAt, LoadU32(Dest + PackageAt) + (UINT32)Count);
}

}  // namespace

EFI_STATUS IfrFormPackageUpdate(const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const UINT8 *Package,
                                const IFR_OPCODE_BUFFER *Start, UINT8 *NewPackage) {
  UINTN LabelLength = StartLabelLength(Start);
  UINTN PackageLength = HiiPackageHeaderLength(LoadU32(Package));
  if (LabelLength == 0 || PackageLength < PACKAGE_HEADER_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN InsertAt = 0;
  if (!FindInsertion(FormSetGuid, FormId, Package, PackageLength, Start, LabelLength, &InsertAt)) {
    return EFI_INVALID_PARAMETER;
  }
  if (InsertAt == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Inserting = Start->Position - LabelLength;
  if (!TakesInsertion(PackageLength, Inserting)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  CopyWithInsertion(NewPackage, Package, PackageLength, 0, InsertAt, Start->Buffer + LabelLength, Inserting);
  return EFI_SUCCESS;
}

EFI_STATUS HiiFormUpdate(EFI_HII_HANDLE HiiHandle, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                         const IFR_OPCODE_BUFFER *Start) {
  UINTN LabelLength = StartLabelLength(Start);
  if (LabelLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Exported = nullptr;
  UINTN ExportedSize = 0;
  EFI_STATUS Status = HiiPackageListExport(HiiHandle, &Exported, &ExportedSize);
  if (Exported == nullptr) {
    return Status;
  }
  // The new list is allocated before the walk, so that a failed allocation
  // gives EFI_OUT_OF_RESOURCES whatever the list holds.
  UINTN Inserting = Start->Position - LabelLength;
  UINT8 *NewList = nullptr;
  Status = EFI_OUT_OF_RESOURCES;
  if (Inserting <= ~(UINTN)0 - ExportedSize) {
    NewList = (UINT8 *)PoolAllocate(ExportedSize + Inserting);
  }
  if (NewList != nullptr) {
    UINTN ListLength = 0;
    UINTN PackageAt = 0;
    UINTN InsertAt = 0;
    Status = FindListInsertion(Exported, ExportedSize, FormSetGuid, FormId, Start, LabelLength, &ListLength, &PackageAt,
                               &InsertAt);
    if (Status == EFI_SUCCESS) {
      CopyWithInsertion(NewList, Exported, ListLength, PackageAt, InsertAt, Start->Buffer + LabelLength, Inserting);
      // The copied list header holds the list's own length, as does the
      // package header its package's: both grow by the insertion.
      StoreU32(NewList + LIST_LENGTH_OFFSET, LoadU32(NewList + LIST_LENGTH_OFFSET) + (UINT32)Inserting);
      Status = gHiiDatabase->UpdatePackageList(gHiiDatabase, HiiHandle, (const EFI_HII_PACKAGE_LIST_HEADER *)NewList);
    }
    PoolFree(NewList);
  }
  PoolFree(Exported);
  return Status;
}
