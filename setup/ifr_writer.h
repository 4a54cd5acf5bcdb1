// SPDX-License-Identifier: BSD-2-Clause-Patent
// IFR opcodes written at compile time into a resource array, one function
// per opcode with the opcode's fields as arguments. Each opcode's length
// comes from its layout in uefi_ifr.h, and the fields written must fill
// exactly that length.
#pragma once

#include "../platform/uefi/uefi_ifr.h"
#include "resource_writer.h"

constexpr BOOLEAN IFR_OPENS_SCOPE = TRUE;

struct SIO_IFR_OPCODE {
  UINTN Start;
  UINTN Length;
};

constexpr SIO_IFR_OPCODE IfrPutHeader(SIO_RESOURCE_WRITER *Out, UINT8 OpCode, UINTN Length, BOOLEAN Scope) {
  if (Length > EFI_IFR_MAX_LENGTH) {
    SioResourceBadLength();
  }
  SIO_IFR_OPCODE OpCodeStart = {Out->Size, Length};
  ResourcePutU8(Out, OpCode);
  ResourcePutU8(Out, (UINT8)(Length | (Scope ? EFI_IFR_SCOPE_BIT : 0)));
  return OpCodeStart;
}

constexpr VOID IfrCheckLength(const SIO_RESOURCE_WRITER *Out, SIO_IFR_OPCODE OpCode) {
  if (Out->Size - OpCode.Start != OpCode.Length) {
    SioResourceBadLength();
  }
}

// An opcode that is its header alone: suppress-if, disable-if, not, or,
// true, end.
constexpr VOID IfrPutBare(SIO_RESOURCE_WRITER *Out, UINT8 OpCode, BOOLEAN Scope) {
  IfrCheckLength(Out, IfrPutHeader(Out, OpCode, sizeof(EFI_IFR_OP_HEADER), Scope));
}
constexpr VOID IfrPutSuppressIf(SIO_RESOURCE_WRITER *Out) { IfrPutBare(Out, EFI_IFR_SUPPRESS_IF_OP, IFR_OPENS_SCOPE); }
constexpr VOID IfrPutDisableIf(SIO_RESOURCE_WRITER *Out) { IfrPutBare(Out, EFI_IFR_DISABLE_IF_OP, IFR_OPENS_SCOPE); }
constexpr VOID IfrPutNot(SIO_RESOURCE_WRITER *Out) { IfrPutBare(Out, EFI_IFR_NOT_OP, FALSE); }
constexpr VOID IfrPutOr(SIO_RESOURCE_WRITER *Out) { IfrPutBare(Out, EFI_IFR_OR_OP, FALSE); }
constexpr VOID IfrPutTrue(SIO_RESOURCE_WRITER *Out) { IfrPutBare(Out, EFI_IFR_TRUE_OP, FALSE); }
constexpr VOID IfrPutEnd(SIO_RESOURCE_WRITER *Out) { IfrPutBare(Out, EFI_IFR_END_OP, FALSE); }

// A form set with its class GUIDs; the flags byte holds their count.
template <UINTN ClassCount>
constexpr VOID IfrPutFormSet(SIO_RESOURCE_WRITER *Out, const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help,
                             const EFI_GUID (&ClassGuids)[ClassCount]) {
  static_assert(ClassCount >= 1 && ClassCount <= 3, "a form set names one to three class GUIDs");
  SIO_IFR_OPCODE OpCode =
      IfrPutHeader(Out, EFI_IFR_FORM_SET_OP,
                   __builtin_offsetof(EFI_IFR_FORM_SET, ClassGuid) + ClassCount * sizeof(EFI_GUID), IFR_OPENS_SCOPE);
  ResourcePutGuid(Out, Guid);
  ResourcePutU16(Out, Title);
  ResourcePutU16(Out, Help);
  ResourcePutU8(Out, (UINT8)ClassCount);
  for (const EFI_GUID &ClassGuid : ClassGuids) {
    ResourcePutGuid(Out, ClassGuid);
  }
  IfrCheckLength(Out, OpCode);
}

constexpr VOID IfrPutDefaultStore(SIO_RESOURCE_WRITER *Out, EFI_STRING_ID Name, EFI_DEFAULT_ID DefaultId) {
  SIO_IFR_OPCODE OpCode = IfrPutHeader(Out, EFI_IFR_DEFAULTSTORE_OP, sizeof(EFI_IFR_DEFAULTSTORE), FALSE);
  ResourcePutU16(Out, Name);
  ResourcePutU16(Out, DefaultId);
  IfrCheckLength(Out, OpCode);
}

// A buffer varstore; its ASCII name is Name's UCS-2 text, narrowed.
constexpr VOID IfrPutVarStore(SIO_RESOURCE_WRITER *Out, const EFI_GUID &Guid, EFI_VARSTORE_ID VarStoreId, UINT16 Size,
                              const CHAR16 *Name) {
  UINTN NameSize = 1;
  while (Name[NameSize - 1] != 0) {
    NameSize++;
  }
  SIO_IFR_OPCODE OpCode =
      IfrPutHeader(Out, EFI_IFR_VARSTORE_OP, __builtin_offsetof(EFI_IFR_VARSTORE, Name) + NameSize, FALSE);
  ResourcePutGuid(Out, Guid);
  ResourcePutU16(Out, VarStoreId);
  ResourcePutU16(Out, Size);
  for (UINTN Index = 0; Index < NameSize; Index++) {
    if (Name[Index] > 0x7F) {
      SioResourceBadText();
    }
    ResourcePutU8(Out, (UINT8)Name[Index]);
  }
  IfrCheckLength(Out, OpCode);
}

constexpr VOID IfrPutForm(SIO_RESOURCE_WRITER *Out, EFI_FORM_ID FormId, EFI_STRING_ID Title) {
  SIO_IFR_OPCODE OpCode = IfrPutHeader(Out, EFI_IFR_FORM_OP, sizeof(EFI_IFR_FORM), IFR_OPENS_SCOPE);
  ResourcePutU16(Out, FormId);
  ResourcePutU16(Out, Title);
  IfrCheckLength(Out, OpCode);
}

constexpr VOID IfrPutEqIdVal(SIO_RESOURCE_WRITER *Out, EFI_QUESTION_ID QuestionId, UINT16 Value, BOOLEAN Scope) {
  SIO_IFR_OPCODE OpCode = IfrPutHeader(Out, EFI_IFR_EQ_ID_VAL_OP, sizeof(EFI_IFR_EQ_ID_VAL), Scope);
  ResourcePutU16(Out, QuestionId);
  ResourcePutU16(Out, Value);
  IfrCheckLength(Out, OpCode);
}

// A question on Width bytes (1 or 2) at VarOffset of a buffer varstore.
struct SIO_IFR_QUESTION {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
  EFI_QUESTION_ID QuestionId;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 VarOffset;
  UINT8 Flags;
  UINT8 Width;
};

constexpr VOID IfrPutValue(SIO_RESOURCE_WRITER *Out, UINT8 Width, UINT16 Value) {
  if (Width == 2) {
    ResourcePutU16(Out, Value);
  } else {
    ResourcePutU8(Out, (UINT8)Value);
  }
}

// The one-of and numeric storage size, and the option and default value
// type, of a width.
constexpr UINT8 IfrWidthSize(UINT8 Width) { return Width == 2 ? EFI_IFR_NUMERIC_SIZE_2 : EFI_IFR_NUMERIC_SIZE_1; }
constexpr UINT8 IfrWidthType(UINT8 Width) { return Width == 2 ? EFI_IFR_TYPE_NUM_SIZE_16 : EFI_IFR_TYPE_NUM_SIZE_8; }

// One-of and numeric questions: the question header, the flags (storage
// size, shown as unsigned decimal), then minimum, maximum and step, each
// as wide as the storage. Both open a scope.
constexpr VOID IfrPutRangedQuestion(SIO_RESOURCE_WRITER *Out, UINT8 OpCodeByte, const SIO_IFR_QUESTION &Question,
                                    UINT16 Minimum, UINT16 Maximum, UINT16 Step) {
  SIO_IFR_OPCODE OpCode =
      IfrPutHeader(Out, OpCodeByte, __builtin_offsetof(EFI_IFR_ONE_OF, data) + 3 * Question.Width, IFR_OPENS_SCOPE);
  ResourcePutU16(Out, Question.Prompt);
  ResourcePutU16(Out, Question.Help);
  ResourcePutU16(Out, Question.QuestionId);
  ResourcePutU16(Out, Question.VarStoreId);
  ResourcePutU16(Out, Question.VarOffset);
  ResourcePutU8(Out, Question.Flags);
  ResourcePutU8(Out, (UINT8)(IfrWidthSize(Question.Width) | EFI_IFR_DISPLAY_UINT_DEC));
  IfrPutValue(Out, Question.Width, Minimum);
  IfrPutValue(Out, Question.Width, Maximum);
  IfrPutValue(Out, Question.Width, Step);
  IfrCheckLength(Out, OpCode);
}
static_assert(__builtin_offsetof(EFI_IFR_ONE_OF, data) == __builtin_offsetof(EFI_IFR_NUMERIC, data),
              "one-of and numeric share their layout");

constexpr VOID IfrPutOneOf(SIO_RESOURCE_WRITER *Out, const SIO_IFR_QUESTION &Question, UINT16 Minimum, UINT16 Maximum,
                           UINT16 Step) {
  IfrPutRangedQuestion(Out, EFI_IFR_ONE_OF_OP, Question, Minimum, Maximum, Step);
}

constexpr VOID IfrPutNumeric(SIO_RESOURCE_WRITER *Out, const SIO_IFR_QUESTION &Question, UINT16 Minimum, UINT16 Maximum,
                             UINT16 Step) {
  IfrPutRangedQuestion(Out, EFI_IFR_NUMERIC_OP, Question, Minimum, Maximum, Step);
}

// The option's flags repeat its value type in the low bits, besides the
// default bit.
constexpr VOID IfrPutOneOfOption(SIO_RESOURCE_WRITER *Out, EFI_STRING_ID Option, BOOLEAN Default, UINT8 Width,
                                 UINT16 Value) {
  SIO_IFR_OPCODE OpCode =
      IfrPutHeader(Out, EFI_IFR_ONE_OF_OPTION_OP, __builtin_offsetof(EFI_IFR_ONE_OF_OPTION, Value) + Width, FALSE);
  ResourcePutU16(Out, Option);
  ResourcePutU8(Out, (UINT8)(IfrWidthType(Width) | (Default ? EFI_IFR_OPTION_DEFAULT : 0)));
  ResourcePutU8(Out, IfrWidthType(Width));
  IfrPutValue(Out, Width, Value);
  IfrCheckLength(Out, OpCode);
}

constexpr VOID IfrPutDefault(SIO_RESOURCE_WRITER *Out, EFI_DEFAULT_ID DefaultId, UINT8 Width, UINT16 Value) {
  SIO_IFR_OPCODE OpCode =
      IfrPutHeader(Out, EFI_IFR_DEFAULT_OP, __builtin_offsetof(EFI_IFR_DEFAULT, Value) + Width, FALSE);
  ResourcePutU16(Out, DefaultId);
  ResourcePutU8(Out, IfrWidthType(Width));
  IfrPutValue(Out, Width, Value);
  IfrCheckLength(Out, OpCode);
}

// A label of the IFR extension GUID, the place where opcodes are inserted
// at run time.
constexpr VOID IfrPutLabel(SIO_RESOURCE_WRITER *Out, UINT16 Number) {
  SIO_IFR_OPCODE OpCode = IfrPutHeader(Out, EFI_IFR_GUID_OP, sizeof(EFI_IFR_GUID_LABEL), FALSE);
  ResourcePutGuid(Out, gIfrExtensionGuid);
  ResourcePutU8(Out, EFI_IFR_EXTEND_OP_LABEL);
  ResourcePutU16(Out, Number);
  IfrCheckLength(Out, OpCode);
}
