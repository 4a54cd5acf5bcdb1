// Form update: the package list walk and the per-package insertion.
#include "form_update.h"

#include "../platform/base_lib.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "hii_strings.h"

namespace {

constexpr UINTN IFR_OPCODE_HEADER_SIZE = sizeof(EFI_IFR_OP_HEADER);
constexpr UINTN PACKAGE_HEADER_SIZE = sizeof(EFI_HII_PACKAGE_HEADER);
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

// Builds the new list from the exported one: every package checked and
// copied, the first forms package that takes the insertion replaced by its
// updated copy. A forms package is walked into its place in NewList, so
// NewList has room for the exported list and twice all of Start: a forms
// package after the updated one still takes the insertion while it is
// checked, before its plain copy replaces what the walk wrote.
EFI_STATUS BuildUpdatedList(const UINT8 *Exported, UINTN ExportedSize, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                            const IFR_OPCODE_BUFFER *Start, UINT8 *NewList) {
  if (ExportedSize < LIST_HEADER_SIZE) {
    return EFI_NOT_FOUND;
  }
  MemCopy(NewList, Exported, LIST_HEADER_SIZE);
  UINTN ListLength = LoadU32(Exported + LIST_LENGTH_OFFSET);
  if (ListLength <= LIST_HEADER_SIZE || ListLength > ExportedSize) {
    return EFI_NOT_FOUND;
  }
  BOOLEAN Updated = FALSE;
  UINTN Write = LIST_HEADER_SIZE;
  for (UINTN Offset = LIST_HEADER_SIZE; Offset < ListLength;) {
    if (ListLength - Offset < PACKAGE_HEADER_SIZE) {
      return EFI_NOT_FOUND;
    }
    const UINT8 *Package = Exported + Offset;
    UINT32 Header = LoadU32(Package);
    UINTN PackageLength = HiiPackageHeaderLength(Header);
    if (PackageLength < PACKAGE_HEADER_SIZE || PackageLength > ListLength - Offset) {
      return EFI_NOT_FOUND;
    }
    UINT8 *Taken = NewList + Write;
    BOOLEAN TakenUpdated = FALSE;
    if (HiiPackageHeaderType(Header) == EFI_HII_PACKAGE_FORMS) {
      // Every forms package is walked, so that each is checked; only the
      // first that holds the label takes the insertion.
      EFI_STATUS Status = IfrFormPackageUpdate(FormSetGuid, FormId, Package, Start, Taken);
      if (Status == EFI_INVALID_PARAMETER) {
        return EFI_NOT_FOUND;
      }
      if (!Updated && Status == EFI_SUCCESS) {
        Updated = TRUE;
        TakenUpdated = TRUE;
      } else if (!Updated && Status != EFI_NOT_FOUND) {
        return Status;
      }
    }
    if (!TakenUpdated) {
      MemCopy(Taken, Package, PackageLength);
    }
    Write += HiiPackageHeaderLength(LoadU32(Taken));
    Offset += PackageLength;
  }
  if (!Updated) {
    return EFI_NOT_FOUND;
  }
  StoreU32(NewList + LIST_LENGTH_OFFSET, (UINT32)Write);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS IfrFormPackageUpdate(const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const UINT8 *Package,
                                const IFR_OPCODE_BUFFER *Start, UINT8 *NewPackage) {
  UINTN LabelLength = StartLabelLength(Start);
  UINT32 Header = LoadU32(Package);
  UINTN PackageLength = HiiPackageHeaderLength(Header);
  if (LabelLength == 0 || PackageLength < PACKAGE_HEADER_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN InFormSet = FALSE;
  BOOLEAN InForm = FALSE;
  BOOLEAN Inserted = FALSE;
  UINTN Write = PACKAGE_HEADER_SIZE;
  for (UINTN Read = PACKAGE_HEADER_SIZE; Read < PackageLength;) {
    const UINT8 *OpCode = Package + Read;
    if (PackageLength - Read < IFR_OPCODE_HEADER_SIZE) {
      return EFI_INVALID_PARAMETER;
    }
    UINTN Length = OpCode[1] & EFI_IFR_LENGTH_MASK;
    if (Length < IFR_OPCODE_HEADER_SIZE || Length > PackageLength - Read) {
      return EFI_INVALID_PARAMETER;
    }
    MemCopy(NewPackage + Write, OpCode, Length);
    Write += Length;
    Read += Length;
    if (Inserted) {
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
      UINTN Inserting = Start->Position - LabelLength;
      if (Inserting > EFI_HII_PACKAGE_LENGTH_MASK - PackageLength) {
        return EFI_BAD_BUFFER_SIZE;
      }
      MemCopy(NewPackage + Write, Start->Buffer + LabelLength, Inserting);
      Write += Inserting;
      Inserted = TRUE;
    }
  }
  if (!Inserted) {
    return EFI_NOT_FOUND;
  }
  StoreU32(NewPackage, HiiPackageHeaderValue((UINT32)Write, HiiPackageHeaderType(Header)));
  return EFI_SUCCESS;
}

EFI_STATUS HiiFormUpdate(EFI_HII_HANDLE HiiHandle, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                         const IFR_OPCODE_BUFFER *Start) {
  if (StartLabelLength(Start) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Exported = nullptr;
  UINTN ExportedSize = 0;
  EFI_STATUS Status = HiiPackageListExport(HiiHandle, &Exported, &ExportedSize);
  if (Exported == nullptr) {
    return Status;
  }
  UINT8 *NewList = nullptr;
  Status = EFI_OUT_OF_RESOURCES;
  if (Start->Position <= (~(UINTN)0 - ExportedSize) / 2) {
    NewList = (UINT8 *)PoolAllocateZero(ExportedSize + 2 * Start->Position);
  }
  if (NewList != nullptr) {
    Status = BuildUpdatedList(Exported, ExportedSize, FormSetGuid, FormId, Start, NewList);
    if (Status == EFI_SUCCESS) {
      Status = gHiiDatabase->UpdatePackageList(gHiiDatabase, HiiHandle, (const EFI_HII_PACKAGE_LIST_HEADER *)NewList);
    }
  }
  PoolFree(Exported);
  if (NewList != nullptr) {
    PoolFree(NewList);
  }
  return Status;
}
