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
// The COM type values the options store.
constexpr UINT8 SIO_SETUP_COM_TYPE_RS232 = 0;
constexpr UINT8 SIO_SETUP_COM_TYPE_RS485 = 1;

// The first COM-mode record of the block whose selectable flag is set.
static const UINT8 *SelectableComMode(const UINT8 *DeviceRecord) {
  for (const UINT8 *Record = SioNextBlockRecord(DeviceRecord); Record != nullptr; Record = SioNextBlockRecord(Record)) {
    if (Record[BOARD_RECORD_KIND] == BOARD_RECORD_COM_MODE && SioBoardRecordFits(Record, BOARD_COM_MODE_SIZE) &&
        Record[BOARD_COM_MODE_FLAG] != 0) {
      return Record;
    }
  }
  return nullptr;
}

EFI_STATUS SioSetupAddComTypeQuestions() {
  const SIO_SETUP_DATA *Data = &SioSetupPrivate->VariableData;
  for (UINTN Index = 0; Index < SioSetupRecordsInUse(Data); Index++) {
    const SIO_SETUP_RECORD *Record = &Data->Records[Index];
    if (Record->Type != SIO_TYPE_UART) {
      continue;
    }
    const UINT8 *Cursor = gSioBoardTable;
    SioFindBoardDevice(&Cursor, gSioChipContext.ChipIndex, SIO_TYPE_UART, Record->Instance);
    if (Cursor == nullptr) {
      continue;
    }
    const UINT8 *ComMode = SelectableComMode(Cursor);
    if (ComMode != nullptr) {
      SioSetupCreateComTypeQuestion((UINT16)(SIO_SETUP_LABEL_FIRST + Record->Instance),
                                    ComMode[BOARD_COM_MODE_DEFAULT]);
    }
  }
  return EFI_SUCCESS;
}

// Both buffers are freed on every return; the form is updated only when
// every opcode was emitted.
// Not inlined: in its one caller its locals would join the caller's and
// spill to the stack, which costs the setup image more bytes than the call.
__attribute__((noinline)) EFI_STATUS SioSetupCreateComTypeQuestion(UINT16 Label, UINT8 DefaultComType) {
  if (Label < SIO_SETUP_LABEL_FIRST || Label >= SIO_SETUP_LABEL_FIRST + SIO_SETUP_COM_TYPE_COUNT) {
    return EFI_UNSUPPORTED;
  }
  UINT16 Instance = (UINT16)(Label - SIO_SETUP_LABEL_FIRST);
  IFR_OPCODE_BUFFER *Start = IfrBufferCreate();
  IFR_OPCODE_BUFFER *Options = IfrBufferCreate();
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Start != nullptr && Options != nullptr) {
    EFI_IFR_GUID_LABEL Marker = {};
    Marker.Guid = gIfrExtensionGuid;
    Marker.ExtendOpCode = EFI_IFR_EXTEND_OP_LABEL;
    Marker.Number = Label;
    UINT8 *LabelOp = IfrEmitOpCode(Start, (const UINT8 *)&Marker, EFI_IFR_GUID_OP, sizeof(Marker), 0, 0);
    UINT8 Rs232Flags = DefaultComType == SIO_SETUP_COM_TYPE_RS232 ? EFI_IFR_OPTION_DEFAULT : 0;
    UINT8 Rs485Flags = DefaultComType != SIO_SETUP_COM_TYPE_RS232 ? EFI_IFR_OPTION_DEFAULT : 0;
    if (LabelOp != nullptr &&
        IfrEmitOneOfOption(Options, SIO_STR_RS232, Rs232Flags, EFI_IFR_TYPE_NUM_SIZE_8, SIO_SETUP_COM_TYPE_RS232) !=
            nullptr &&
        IfrEmitOneOfOption(Options, SIO_STR_RS485, Rs485Flags, EFI_IFR_TYPE_NUM_SIZE_8, SIO_SETUP_COM_TYPE_RS485) !=
            nullptr &&
        IfrEmitOneOf(Start, (EFI_QUESTION_ID)(SIO_SETUP_COM_TYPE_QUESTION_FIRST + Instance), SIO_SETUP_VARSTORE_ID,
                     (UINT16)(SIO_SETUP_COM_TYPE_OFFSET + Instance), SIO_STR_COM_TYPE, SIO_STR_COM_TYPE_HELP,
                     EFI_IFR_FLAG_CALLBACK, EFI_IFR_NUMERIC_SIZE_1, Options) != nullptr) {
      Status = HiiFormUpdate(SioSetupPrivate->HiiHandle, &gSioSetupFormSetGuid, SIO_SETUP_FORM_ID, Start);
    }
  }
  IfrBufferFree(Start);
  IfrBufferFree(Options);
  return Status;
}
