// SPDX-License-Identifier: BSD-2-Clause-Patent
// The RS232/RS485 questions: for every UART record whose board block lets
// its COM type be chosen, a one-of question on its ComType byte goes into
// the registered form after the label that ends the port's block.
#include "../core/board_table.h"
#include "../hii/form_update.h"
#include "../hii/ifr_builder.h"
#include "../platform/base_lib.h"
#include "../platform/uefi/uefi_ifr.h"
#include "setup_private.h"
#include "setup_resources.h"

// Question ids of the inserted questions start here, one per UART instance.
constexpr EFI_QUESTION_ID SIO_SETUP_COM_TYPE_QUESTION_FIRST = 0x4850;

// The first COM-mode record of the block that lets the COM type be chosen:
// for the question any non-zero flag does, where the board pass programs
// the mode only for a flag of exactly BOARD_COM_MODE_SELECTABLE.
static const UINT8 *SelectableComMode(const UINT8 *DeviceRecord) {
  const UINT8 *Record = SioNextBlockRecordOf(DeviceRecord, BOARD_RECORD_COM_MODE, BOARD_COM_MODE_SIZE);
  while (Record != nullptr && Record[BOARD_COM_MODE_FLAG] == 0) {
    Record = SioNextBlockRecordOf(Record, BOARD_RECORD_COM_MODE, BOARD_COM_MODE_SIZE);
  }
  return Record;
}

// A UART stood for by an earlier record already has its question: a
// question id is used once in a form set.
static BOOLEAN UartSeenBefore(const SIO_SETUP_DATA *Data, UINTN Index) {
  for (UINTN Earlier = 0; Earlier < Index; Earlier++) {
    if (Data->Records[Earlier].Type == SIO_TYPE_UART &&
        Data->Records[Earlier].Instance == Data->Records[Index].Instance) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS SioSetupAddComTypeQuestions() {
  const SIO_SETUP_DATA *Data = &SioSetupPrivate->VariableData;
  for (UINTN Index = 0; Index < SioSetupRecordsInUse(Data); Index++) {
    const SIO_SETUP_RECORD *Record = &Data->Records[Index];
    if (Record->Type != SIO_TYPE_UART || UartSeenBefore(Data, Index)) {
      continue;
    }
    const UINT8 *Device = SioBoardDevice(SIO_TYPE_UART, Record->Instance);
    const UINT8 *ComMode = Device == nullptr ? nullptr : SelectableComMode(Device);
    if (ComMode != nullptr) {
      SioSetupCreateComTypeQuestion((UINT16)(SIO_SETUP_LABEL_FIRST + Record->Instance),
                                    ComMode[BOARD_COM_MODE_DEFAULT]);
    }
  }
  return EFI_SUCCESS;
}

namespace {

#pragma pack(push, 1)
// A one-of option on one byte.
struct COM_TYPE_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  UINT8 Value;
};

// What one UART's question inserts, in order:
// - the label it goes after (the form update finds this label in the form
//   and inserts only what follows it);
// - the one-of question on the instance's ComType byte, its minimum,
//   maximum and step all zero;
// - the RS232 and RS485 options;
// - the end of the one-of's scope.
struct COM_TYPE_QUESTION {
  EFI_IFR_GUID_LABEL Label;
  EFI_IFR_OP_HEADER OneOfHeader;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 OneOfFlags;
  UINT8 Minimum;
  UINT8 Maximum;
  UINT8 Step;
  COM_TYPE_OPTION Options[2];
  EFI_IFR_END End;
};
#pragma pack(pop)
static_assert(sizeof(COM_TYPE_OPTION) == 7 && sizeof(COM_TYPE_QUESTION) == 21 + 17 + 2 * 7 + 2,
              "the inserted opcodes have their one-byte-value lengths");

constexpr UINT8 OpLength(UINTN Size, UINT8 Scope = 0) { return (UINT8)(Size | Scope); }

constexpr COM_TYPE_OPTION ComTypeOption(EFI_STRING_ID Text, UINT8 Value) {
  return {{EFI_IFR_ONE_OF_OPTION_OP, OpLength(sizeof(COM_TYPE_OPTION))}, Text, 0, EFI_IFR_TYPE_NUM_SIZE_8, Value};
}

// Instance 0's question with no default; the instance's fields and the
// default flag are set when it is inserted.
constexpr COM_TYPE_QUESTION COM_TYPE_QUESTION_TEMPLATE = {
    {{EFI_IFR_GUID_OP, OpLength(sizeof(EFI_IFR_GUID_LABEL))}, gIfrExtensionGuid, EFI_IFR_EXTEND_OP_LABEL, 0},
    {EFI_IFR_ONE_OF_OP,
     OpLength(__builtin_offsetof(COM_TYPE_QUESTION, Options) - __builtin_offsetof(COM_TYPE_QUESTION, OneOfHeader),
              EFI_IFR_SCOPE_BIT)},
    {{SIO_STR_COM_TYPE, SIO_STR_COM_TYPE_HELP},
     SIO_SETUP_COM_TYPE_QUESTION_FIRST,
     SIO_SETUP_VARSTORE_ID,
     {SIO_SETUP_COM_TYPE_OFFSET},
     EFI_IFR_FLAG_CALLBACK},
    EFI_IFR_NUMERIC_SIZE_1,
    0,
    0,
    0,
    {ComTypeOption(SIO_STR_RS232, SIO_COM_TYPE_RS232), ComTypeOption(SIO_STR_RS485, SIO_COM_TYPE_RS485)},
    {{EFI_IFR_END_OP, OpLength(sizeof(EFI_IFR_END))}}};

}  // namespace

// The question is built on the stack from its template, so the only
// allocations are the form update's.
// Not inlined: in its one caller its locals would join the caller's and
// spill to the stack, which costs the setup image more bytes than the call.
__attribute__((noinline)) EFI_STATUS SioSetupCreateComTypeQuestion(UINT16 Label, UINT8 DefaultComType) {
  if (Label < SIO_SETUP_LABEL_FIRST || Label >= SIO_SETUP_LABEL_FIRST + SIO_SETUP_COM_TYPE_COUNT) {
    return EFI_UNSUPPORTED;
  }
  UINT16 Instance = (UINT16)(Label - SIO_SETUP_LABEL_FIRST);
  COM_TYPE_QUESTION Question = COM_TYPE_QUESTION_TEMPLATE;
  Question.Label.Number = Label;
  Question.Question.QuestionId = (EFI_QUESTION_ID)(SIO_SETUP_COM_TYPE_QUESTION_FIRST + Instance);
  Question.Question.VarStoreInfo.VarOffset = (UINT16)(SIO_SETUP_COM_TYPE_OFFSET + Instance);
  Question.Options[DefaultComType == SIO_COM_TYPE_RS232 ? 0 : 1].Flags = EFI_IFR_OPTION_DEFAULT;
  IFR_OPCODE_BUFFER Start = {(UINT8 *)&Question, sizeof(Question), sizeof(Question)};
  return HiiFormUpdate(SioSetupPrivate->HiiHandle, &gSioSetupFormSetGuid, SIO_SETUP_FORM_ID, &Start);
}
