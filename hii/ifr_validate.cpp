// SPDX-License-Identifier: BSD-2-Clause-Patent
// The IFR walk of the validation: the package list, the first forms
// package, the storage declarations and the four question kinds. Every
// field is read only inside its opcode, every opcode only inside its
// package and every package only inside the list.
#include "ifr_validate.h"

#include "../platform/base_lib.h"
#include "../platform/platform_support.h"
#include "../platform/uefi/uefi_ifr.h"
#include "config_string.h"
#include "hii_strings.h"

namespace {

constexpr UINT64 LIST_HEADER_SIZE = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
constexpr UINT64 PACKAGE_HEADER_SIZE = sizeof(EFI_HII_PACKAGE_HEADER);
constexpr UINTN OPCODE_HEADER_SIZE = sizeof(EFI_IFR_OP_HEADER);

// Question fields, alike in the four question opcodes.
constexpr UINTN QUESTION_AT = __builtin_offsetof(EFI_IFR_ONE_OF, Question);
constexpr UINTN QUESTION_VARSTORE_ID_AT = QUESTION_AT + __builtin_offsetof(EFI_IFR_QUESTION_HEADER, VarStoreId);
constexpr UINTN QUESTION_VAR_INFO_AT = QUESTION_AT + __builtin_offsetof(EFI_IFR_QUESTION_HEADER, VarStoreInfo);
constexpr UINTN QUESTION_VAR_INFO_END = QUESTION_VAR_INFO_AT + sizeof(UINT16);
static_assert(__builtin_offsetof(EFI_IFR_CHECKBOX, Question) == QUESTION_AT &&
                  __builtin_offsetof(EFI_IFR_NUMERIC, Question) == QUESTION_AT &&
                  __builtin_offsetof(EFI_IFR_STRING, Question) == QUESTION_AT,
              "every question kind holds its question header in one place");
constexpr UINTN NUMERIC_FLAGS_AT = __builtin_offsetof(EFI_IFR_NUMERIC, Flags);
constexpr UINTN NUMERIC_MIN_AT = __builtin_offsetof(EFI_IFR_NUMERIC, data);
static_assert(__builtin_offsetof(EFI_IFR_ONE_OF, Flags) == NUMERIC_FLAGS_AT, "one-of and numeric flags alike");
constexpr UINTN STRING_MAX_SIZE_AT = __builtin_offsetof(EFI_IFR_STRING, MaxSize);
// The shortest opcode that holds every field its check reads; a numeric
// question also holds its minimum and maximum.
constexpr UINTN ONE_OF_MIN_LENGTH = NUMERIC_FLAGS_AT + 1;
constexpr UINTN CHECKBOX_MIN_LENGTH = QUESTION_VAR_INFO_END;
constexpr UINTN NUMERIC_MIN_LENGTH = NUMERIC_FLAGS_AT + 1;
constexpr UINTN STRING_MIN_LENGTH = STRING_MAX_SIZE_AT + 1;

constexpr UINTN OPTION_VALUE_AT = __builtin_offsetof(EFI_IFR_ONE_OF_OPTION, Value);

// Storage declarations: each matches only when it holds its GUID, id, size
// and a name that ends inside it.
constexpr UINTN VARSTORE_GUID_AT = __builtin_offsetof(EFI_IFR_VARSTORE, Guid);
constexpr UINTN VARSTORE_ID_AT = __builtin_offsetof(EFI_IFR_VARSTORE, VarStoreId);
constexpr UINTN VARSTORE_SIZE_AT = __builtin_offsetof(EFI_IFR_VARSTORE, Size);
constexpr UINTN VARSTORE_NAME_AT = __builtin_offsetof(EFI_IFR_VARSTORE, Name);
constexpr UINTN NAME_VALUE_ID_AT = __builtin_offsetof(EFI_IFR_VARSTORE_NAME_VALUE, VarStoreId);
constexpr UINTN NAME_VALUE_GUID_AT = __builtin_offsetof(EFI_IFR_VARSTORE_NAME_VALUE, Guid);
constexpr UINTN NAME_VALUE_MIN_LENGTH = sizeof(EFI_IFR_VARSTORE_NAME_VALUE);
constexpr UINTN EFI_VARSTORE_ID_AT = __builtin_offsetof(EFI_IFR_VARSTORE_EFI, VarStoreId);
constexpr UINTN EFI_VARSTORE_GUID_AT = __builtin_offsetof(EFI_IFR_VARSTORE_EFI, Guid);
constexpr UINTN EFI_VARSTORE_SIZE_AT = __builtin_offsetof(EFI_IFR_VARSTORE_EFI, Size);
constexpr UINTN EFI_VARSTORE_NAME_AT = __builtin_offsetof(EFI_IFR_VARSTORE_EFI, Name);
// An EFI varstore is looked at only from this length on: a name of at
// least one byte.
constexpr UINTN EFI_VARSTORE_MIN_LENGTH = EFI_VARSTORE_NAME_AT + 1;

// Where the walk stands.
struct IFR_WALK {
  const EFI_GUID *VarGuid;
  const CHAR16 *VarName;
  const UINT8 *Image;
  const CONFIG_BLOCK *BlockList;
  const CHAR16 *Response;
  EFI_HII_HANDLE HiiHandle;
  BOOLEAN NameValue;
  // Set where the walk has nothing more to find and ends.
  BOOLEAN Done;
  // The matched storage; VarStoreId 0 while none is.
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  // The one-of whose options are being compared: OpCode is the one-of's
  // until an option matches, Scope the depth of scopes open inside it.
  CONFIG_BLOCK OneOf;
  UINT64 Value;
};

// The low Bytes bytes of Value, 1 to 8 of them: the bytes above are shifted
// out at the top and the rest back down (a shift below 64 bits for every
// such count).
UINT64 LowBytes(UINT64 Value, UINTN Bytes) {
  UINTN Above = 8 * (sizeof(UINT64) - Bytes);
  return (Value << Above) >> Above;
}

// 1 << (Flags & 3) bytes: the storage size of a one-of or numeric value.
UINTN NumericSize(UINT8 Flags) { return (UINTN)1 << (Flags & EFI_IFR_NUMERIC_SIZE); }

// Whether the ASCII name in the Room bytes at Name, each byte widened as a
// signed 8-bit value, is VarName; a name with no terminator inside its
// opcode is none.
BOOLEAN AsciiNameEquals(const UINT8 *Name, UINTN Room, const CHAR16 *VarName) {
  for (UINTN Index = 0; Index < Room; Index++) {
    CHAR16 Char = (CHAR16)(INT16)(INT8)Name[Index];
    if (Char != VarName[Index]) {
      return FALSE;
    }
    if (Char == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Where a buffer storage declaration holds its fields, and the length from
// which it is looked at.
struct BUFFER_STORE_FIELDS {
  UINT8 MinLength;
  UINT8 GuidAt;
  UINT8 IdAt;
  UINT8 SizeAt;
  UINT8 NameAt;
};
constexpr BUFFER_STORE_FIELDS VARSTORE_FIELDS = {VARSTORE_NAME_AT, VARSTORE_GUID_AT, VARSTORE_ID_AT, VARSTORE_SIZE_AT,
                                                 VARSTORE_NAME_AT};
constexpr BUFFER_STORE_FIELDS EFI_VARSTORE_FIELDS = {EFI_VARSTORE_MIN_LENGTH, EFI_VARSTORE_GUID_AT, EFI_VARSTORE_ID_AT,
                                                     EFI_VARSTORE_SIZE_AT, EFI_VARSTORE_NAME_AT};

// A buffer storage (VARSTORE or VARSTORE_EFI) matches by its GUID and name.
VOID MatchBufferStore(IFR_WALK *Walk, const UINT8 *OpCode, UINTN Length, const BUFFER_STORE_FIELDS *Fields) {
  if (Length >= Fields->MinLength && GuidEqual((const EFI_GUID *)(OpCode + Fields->GuidAt), Walk->VarGuid) &&
      AsciiNameEquals(OpCode + Fields->NameAt, Length - Fields->NameAt, Walk->VarName)) {
    Walk->VarStoreId = LoadU16(OpCode + Fields->IdAt);
    Walk->Size = LoadU16(OpCode + Fields->SizeAt);
  }
}

VOID MatchVarStore(IFR_WALK *Walk, const UINT8 *OpCode, UINTN Length) {
  if (Walk->VarStoreId != 0) {
    return;
  }
  switch (OpCode[0]) {
    case EFI_IFR_VARSTORE_OP:
      MatchBufferStore(Walk, OpCode, Length, &VARSTORE_FIELDS);
      break;
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      if (Length >= NAME_VALUE_MIN_LENGTH &&
          GuidEqual((const EFI_GUID *)(OpCode + NAME_VALUE_GUID_AT), Walk->VarGuid)) {
        Walk->VarStoreId = LoadU16(OpCode + NAME_VALUE_ID_AT);
      }
      break;
    case EFI_IFR_VARSTORE_EFI_OP:
      MatchBufferStore(Walk, OpCode, Length, &EFI_VARSTORE_FIELDS);
      break;
    default:
      break;
  }
}

// Whether a NUL character ends the string at Text within its first Size
// bytes, an even count: its size in bytes, terminator included, is then at
// most Size. Reads no more than those bytes, and none past a NUL.
BOOLEAN StringFits(const UINT8 *Text, UINTN Size) {
  for (UINTN At = 0; At < Size; At += sizeof(CHAR16)) {
    if (LoadU16(Text + At) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// The width of a question's range: one byte for a checkbox, two for each
// character a string may hold, the numeric size for a one-of or numeric
// question; FALSE when the opcode is too short for the fields its check
// reads. A numeric question also holds its minimum and then its maximum,
// each Width bytes.
BOOLEAN ReadQuestionWidth(const UINT8 *OpCode, UINTN Length, UINTN *Width) {
  switch (OpCode[0]) {
    case EFI_IFR_CHECKBOX_OP:
      *Width = sizeof(UINT8);
      return Length >= CHECKBOX_MIN_LENGTH;
    case EFI_IFR_STRING_OP:
      if (Length < STRING_MIN_LENGTH) {
        return FALSE;
      }
      *Width = sizeof(CHAR16) * OpCode[STRING_MAX_SIZE_AT];
      return TRUE;
    default:
      static_assert(ONE_OF_MIN_LENGTH == NUMERIC_MIN_LENGTH, "one-of and numeric questions read their flags alike");
      if (Length < NUMERIC_MIN_LENGTH) {
        return FALSE;
      }
      *Width = NumericSize(OpCode[NUMERIC_FLAGS_AT]);
      return OpCode[0] != EFI_IFR_NUMERIC_OP || Length >= NUMERIC_MIN_AT + 2 * *Width;
  }
}

// A question of a name/value response: *Text set to the second character
// of its name, from where a string question's text is measured to the end
// of the whole response, and for the other kinds the value of the element
// it names read into Walk->Value. *Text stays null when the name cannot be
// fetched, is empty or occurs nowhere.
EFI_STATUS ReadNamedQuestion(IFR_WALK *Walk, const UINT8 *OpCode, const UINT8 **Text) {
  CHAR16 *Name = HiiStringGet(Walk->HiiHandle, LoadU16(OpCode + QUESTION_VAR_INFO_AT));
  if (Name == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // An empty name names no element (and would be found at the response's
  // end, with no second character to measure from).
  const CHAR16 *Found = Name[0] != 0 ? WStrFind(Walk->Response, Name) : nullptr;
  if (Found != nullptr) {
    *Text = (const UINT8 *)(Found + 1);
    if (OpCode[0] != EFI_IFR_STRING_OP) {
      Status = ConfigReadNamedValue(Walk->Response, Name, &Walk->Value);
    }
  }
  PoolFree(Name);
  return Status;
}

// Reads the question whose range is Width bytes at its VarOffset: *Text
// set to where its value lies, and for a kind other than a string the
// value read into Walk->Value. *Text stays null for a question the
// response does not hold, which is skipped.
EFI_STATUS ReadQuestion(IFR_WALK *Walk, const UINT8 *OpCode, UINTN Width, const UINT8 **Text) {
  if (Walk->VarStoreId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (LoadU16(OpCode + QUESTION_VARSTORE_ID_AT) != Walk->VarStoreId) {
    return EFI_SUCCESS;
  }
  if (Walk->NameValue) {
    return ReadNamedQuestion(Walk, OpCode, Text);
  }
  UINT16 VarOffset = LoadU16(OpCode + QUESTION_VAR_INFO_AT);
  if (!BlockListCovers(Walk->BlockList, VarOffset, (UINT16)Width)) {
    return EFI_SUCCESS;
  }
  if ((UINTN)VarOffset + Width > Walk->Size) {
    return EFI_INVALID_PARAMETER;
  }
  *Text = Walk->Image + VarOffset;
  if (OpCode[0] != EFI_IFR_STRING_OP) {
    Walk->Value = LoadLittleEndian(*Text, Width);
  }
  return EFI_SUCCESS;
}

// One question of the four kinds: its opcode long enough for every field
// its check reads, its value read, then the check of its kind.
EFI_STATUS CheckQuestion(IFR_WALK *Walk, const UINT8 *OpCode, UINTN Length) {
  UINTN Width = 0;
  if (!ReadQuestionWidth(OpCode, Length, &Width)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Text = nullptr;
  EFI_STATUS Status = ReadQuestion(Walk, OpCode, Width, &Text);
  if (Status != EFI_SUCCESS || Text == nullptr) {
    return Status;
  }
  // A one-of is checked by its options, so its range holds every value.
  UINT64 Value = Walk->Value;
  UINT64 Minimum = 0;
  UINT64 Maximum = ~0ull;
  switch (OpCode[0]) {
    case EFI_IFR_STRING_OP:
      return StringFits(Text, Width) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case EFI_IFR_ONE_OF_OP:
      Walk->OneOf.OpCode = EFI_IFR_ONE_OF_OP;
      Walk->OneOf.Scope = (OpCode[1] & EFI_IFR_SCOPE_BIT) != 0 ? 1 : 0;
      break;
    case EFI_IFR_CHECKBOX_OP:
      Maximum = 1;
      break;
    default:
      // A numeric question compares only its value's low Width bytes.
      Value = LowBytes(Value, Width);
      Minimum = LoadLittleEndian(OpCode + NUMERIC_MIN_AT, Width);
      Maximum = LoadLittleEndian(OpCode + NUMERIC_MIN_AT + Width, Width);
      break;
  }
  return Value < Minimum || Value > Maximum ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

// An option of the one-of being compared: its value bytes, as many as the
// opcode holds up to eight, read as a zero-extended 64-bit number.
EFI_STATUS CompareOption(IFR_WALK *Walk, const UINT8 *OpCode, UINTN Length) {
  if (Length < OPTION_VALUE_AT) {
    return EFI_INVALID_PARAMETER;
  }
  if (LoadLittleEndian(OpCode + OPTION_VALUE_AT, Length - OPTION_VALUE_AT) == Walk->Value) {
    Walk->OneOf.OpCode = 0;
  }
  return EFI_SUCCESS;
}

// One opcode of Length bytes, all inside the package. Walk->Done ends the
// walk early with the status returned.
// Not inlined: in its one caller its locals would join the caller's and
// spill to the stack, which costs the setup image more bytes than the call.
__attribute__((noinline)) EFI_STATUS HandleOpCode(IFR_WALK *Walk, const UINT8 *OpCode, UINTN Length) {
  CONFIG_BLOCK *OneOf = &Walk->OneOf;
  UINT8 Scope = (OpCode[1] & EFI_IFR_SCOPE_BIT) != 0 ? 1 : 0;
  switch (OpCode[0]) {
    case EFI_IFR_VARSTORE_OP:
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
    case EFI_IFR_VARSTORE_EFI_OP:
      MatchVarStore(Walk, OpCode, Length);
      return EFI_SUCCESS;
    case EFI_IFR_FORM_OP:
    case EFI_IFR_FORM_MAP_OP:
      // A form before the storage's declaration holds nothing of it.
      Walk->Done = Walk->VarStoreId == 0;
      return EFI_SUCCESS;
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_STRING_OP:
      return CheckQuestion(Walk, OpCode, Length);
    case EFI_IFR_ONE_OF_OPTION_OP:
      // The option's own scope is not counted.
      if (OneOf->Scope != 0 && OneOf->OpCode == EFI_IFR_ONE_OF_OP) {
        return CompareOption(Walk, OpCode, Length);
      }
      return EFI_SUCCESS;
    case EFI_IFR_END_OP:
      if (OneOf->Scope > 0) {
        OneOf->Scope--;
        // The one-of's scope closed with no option matching its value.
        if (OneOf->Scope == 0 && OneOf->OpCode == EFI_IFR_ONE_OF_OP) {
          return EFI_INVALID_PARAMETER;
        }
      }
      return EFI_SUCCESS;
    default:
      if (OneOf->Scope > 0) {
        OneOf->Scope = (UINT8)(OneOf->Scope + Scope);
      }
      return EFI_SUCCESS;
  }
}

EFI_STATUS WalkFormsPackage(IFR_WALK *Walk, const UINT8 *Package, UINT64 PackageLength) {
  for (UINT64 Offset = PACKAGE_HEADER_SIZE; Offset < PackageLength;) {
    if (PackageLength - Offset < OPCODE_HEADER_SIZE) {
      return EFI_INVALID_PARAMETER;
    }
    const UINT8 *OpCode = Package + Offset;
    UINTN Length = OpCode[1] & EFI_IFR_LENGTH_MASK;
    if (Length < OPCODE_HEADER_SIZE || Length > PackageLength - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS Status = HandleOpCode(Walk, OpCode, Length);
    if (EFI_ERROR(Status) || Walk->Done) {
      return Status;
    }
    Offset += Length;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS IfrValidateQuestions(const UINT8 *PackageList, UINT64 PackageListLength, const EFI_GUID *VarGuid,
                                const CHAR16 *VarName, const UINT8 *Image, const CONFIG_BLOCK *BlockList,
                                const CHAR16 *Response, EFI_HII_HANDLE HiiHandle, BOOLEAN NameValue) {
  IFR_WALK Walk = {};
  Walk.VarGuid = VarGuid;
  Walk.VarName = VarName;
  Walk.Image = Image;
  Walk.BlockList = BlockList;
  Walk.Response = Response;
  Walk.HiiHandle = HiiHandle;
  Walk.NameValue = NameValue;
  for (UINT64 Offset = LIST_HEADER_SIZE; Offset < PackageListLength;) {
    if (PackageListLength - Offset < PACKAGE_HEADER_SIZE) {
      return EFI_INVALID_PARAMETER;
    }
    UINT32 Header = LoadU32(PackageList + Offset);
    UINT64 Length = HiiPackageHeaderLength(Header);
    // A length shorter than the header would not move the walk on.
    if (Length < PACKAGE_HEADER_SIZE || Length > PackageListLength - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    // Only the first forms package is looked at.
    if (HiiPackageHeaderType(Header) == EFI_HII_PACKAGE_FORMS) {
      return WalkFormsPackage(&Walk, PackageList + Offset, Length);
    }
    Offset += Length;
  }
  return EFI_SUCCESS;
}
