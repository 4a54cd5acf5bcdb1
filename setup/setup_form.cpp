// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup page's form package: one form set with one form, a block of
// questions per serial-port record, the watchdog block, and the hidden
// questions on the records' Type bytes that the blocks' conditions test.
#include "../core/sio.h"
#include "ifr_writer.h"
#include "setup_variable.h"

namespace {

// Where a question stores in a record.
struct SIO_RECORD_FIELD {
  UINT16 Offset;
  UINT8 Width;
};

constexpr SIO_RECORD_FIELD TYPE_FIELD = {__builtin_offsetof(SIO_SETUP_RECORD, Type), sizeof(UINT8)};
constexpr SIO_RECORD_FIELD MODE_FIELD = {__builtin_offsetof(SIO_SETUP_RECORD, Mode), sizeof(UINT8)};
constexpr SIO_RECORD_FIELD BASE_FIELD = {__builtin_offsetof(SIO_SETUP_RECORD, BaseAddress), sizeof(UINT16)};
constexpr SIO_RECORD_FIELD COUNTER_FIELD = {__builtin_offsetof(SIO_SETUP_RECORD, Counter), sizeof(UINT8)};
constexpr SIO_RECORD_FIELD IRQ_FIELD = {__builtin_offsetof(SIO_SETUP_RECORD, Irq), sizeof(UINT8)};

constexpr SIO_IFR_QUESTION Question(EFI_QUESTION_ID QuestionId, UINTN Record, SIO_RECORD_FIELD Field,
                                    EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 Flags = 0) {
  UINTN Offset = __builtin_offsetof(SIO_SETUP_DATA, Records) + Record * sizeof(SIO_SETUP_RECORD) + Field.Offset;
  return {Prompt, Help, QuestionId, SIO_SETUP_VARSTORE_ID, (UINT16)Offset, Flags, Field.Width};
}

struct SIO_FORM_OPTION {
  EFI_STRING_ID Text;
  UINT16 Value;
};

constexpr SIO_FORM_OPTION mPortModes[] = {
    {SIO_STR_DISABLE, SIO_MODE_DISABLED}, {SIO_STR_ENABLE, SIO_MODE_ENABLED}, {SIO_STR_AUTO, SIO_MODE_AUTO}};

// The texts of the bases and IRQs a UART may be given (gSioUartBaseChoices,
// gSioUartIrqChoices, which say which are offered).
constexpr SIO_FORM_OPTION mBaseTexts[] = {
    {SIO_STR_BASE_3F8, 0x03F8}, {SIO_STR_BASE_2F8, 0x02F8}, {SIO_STR_BASE_3E8, 0x03E8}, {SIO_STR_BASE_2E8, 0x02E8}};
constexpr SIO_FORM_OPTION mIrqTexts[] = {{SIO_STR_IRQ3, 3}, {SIO_STR_IRQ4, 4}};

template <UINTN Count>
struct SIO_FORM_OPTIONS {
  SIO_FORM_OPTION Option[Count];
  constexpr UINT16 Lowest() const { return Option[0].Value; }
  constexpr UINT16 Highest() const { return Option[Count - 1].Value; }
};

// The choices as options, in ascending order of value, each with its text
// (0 when Texts has none, which the static_asserts below refuse).
template <typename VALUE, UINTN Count, UINTN TextCount>
constexpr SIO_FORM_OPTIONS<Count> AscendingOptions(const VALUE (&Choices)[Count],
                                                   const SIO_FORM_OPTION (&Texts)[TextCount]) {
  SIO_FORM_OPTIONS<Count> Out = {};
  for (UINTN Index = 0; Index < Count; Index++) {
    Out.Option[Index].Value = Choices[Index];
    for (const SIO_FORM_OPTION &Text : Texts) {
      if (Text.Value == Choices[Index]) {
        Out.Option[Index].Text = Text.Text;
      }
    }
    for (UINTN Place = Index; Place > 0 && Out.Option[Place - 1].Value > Out.Option[Place].Value; Place--) {
      SIO_FORM_OPTION Lower = Out.Option[Place];
      Out.Option[Place] = Out.Option[Place - 1];
      Out.Option[Place - 1] = Lower;
    }
  }
  return Out;
}

template <UINTN Count>
constexpr bool EveryOptionHasText(const SIO_FORM_OPTIONS<Count> &Options) {
  for (const SIO_FORM_OPTION &Option : Options.Option) {
    if (Option.Text == 0) {
      return false;
    }
  }
  return true;
}

constexpr SIO_FORM_OPTIONS mBaseAddresses = AscendingOptions(gSioUartBaseChoices, mBaseTexts);
constexpr SIO_FORM_OPTIONS mIrqs = AscendingOptions(gSioUartIrqChoices, mIrqTexts);
static_assert(EveryOptionHasText(mBaseAddresses) && EveryOptionHasText(mIrqs), "a UART choice without its text");
constexpr SIO_FORM_OPTION mWatchdogEnable[] = {{SIO_STR_DISABLE, SIO_MODE_DISABLED},
                                               {SIO_STR_ENABLE, SIO_MODE_ENABLED}};
constexpr SIO_FORM_OPTION mCountModes[] = {{SIO_STR_SECOND, SIO_SETUP_WDT_COUNT_SECOND},
                                           {SIO_STR_MINUTE, SIO_SETUP_WDT_COUNT_MINUTE},
                                           {SIO_STR_MICROSECOND, SIO_SETUP_WDT_COUNT_MICROSECOND}};

// A one-of question with its options, the option whose value is Default
// marked as the default of default store 0, and the end of its scope.
template <UINTN Count>
constexpr VOID PutOneOfQuestion(SIO_RESOURCE_WRITER *Out, const SIO_IFR_QUESTION &Question, UINT16 Minimum,
                                UINT16 Maximum, const SIO_FORM_OPTION (&Options)[Count], UINT16 Default) {
  IfrPutOneOf(Out, Question, Minimum, Maximum, 0);
  for (const SIO_FORM_OPTION &Option : Options) {
    IfrPutOneOfOption(Out, Option.Text, Option.Value == Default, Question.Width, Option.Value);
  }
  IfrPutEnd(Out);
}

// Opens a suppress-if that hides what follows unless Question holds Value.
// A condition's first comparison opens a scope that an end after the
// condition's last opcode closes.
constexpr VOID PutSuppressUnless(SIO_RESOURCE_WRITER *Out, EFI_QUESTION_ID Question, UINT16 Value) {
  IfrPutSuppressIf(Out);
  IfrPutEqIdVal(Out, Question, Value, IFR_OPENS_SCOPE);
  IfrPutNot(Out);
  IfrPutEnd(Out);
}

// The same, unless both questions hold their values.
constexpr VOID PutSuppressUnlessBoth(SIO_RESOURCE_WRITER *Out, EFI_QUESTION_ID First, UINT16 FirstValue,
                                     EFI_QUESTION_ID Second, UINT16 SecondValue) {
  IfrPutSuppressIf(Out);
  IfrPutEqIdVal(Out, First, FirstValue, IFR_OPENS_SCOPE);
  IfrPutNot(Out);
  IfrPutEqIdVal(Out, Second, SecondValue, FALSE);
  IfrPutNot(Out);
  IfrPutOr(Out);
  IfrPutEnd(Out);
}

// A serial-port record's questions; the defaults are those of default
// store 0.
struct SIO_PORT_FORM {
  EFI_STRING_ID Prompt;
  EFI_QUESTION_ID TypeQuestion;  // hidden, tested by the conditions
  EFI_QUESTION_ID ModeQuestion;
  EFI_QUESTION_ID BaseQuestion;
  EFI_QUESTION_ID IrqQuestion;
  UINT8 DefaultMode;
  UINT16 DefaultBase;
  UINT8 DefaultIrq;
};

// Port A alone is enabled by default, as the built-in device table's first
// UART is.
constexpr SIO_PORT_FORM mPorts[SIO_SETUP_PORT_RECORD_COUNT] = {
    {SIO_STR_SERIAL_PORT_A, 0x13, 0x01, 0x02, 0x03, SIO_MODE_ENABLED, 0x03E8, 4},
    {SIO_STR_SERIAL_PORT_B, 0x12, 0x04, 0x05, 0x06, SIO_MODE_DISABLED, 0x02F8, 3},
    {SIO_STR_SERIAL_PORT_C, 0x11, 0x07, 0x08, 0x09, SIO_MODE_DISABLED, 0x03E8, 4},
    {SIO_STR_SERIAL_PORT_D, 0x10, 0x0A, 0x0B, 0x0C, SIO_MODE_DISABLED, 0x02E8, 3},
};

// The watchdog record's questions. The time-out count calls back (the
// callback does nothing with it).
constexpr EFI_QUESTION_ID WDT_TYPE_QUESTION = 0x0F;
constexpr EFI_QUESTION_ID WDT_ENABLE_QUESTION = 0x0D;
constexpr EFI_QUESTION_ID WDT_COUNT_MODE_QUESTION = 0x0E;
constexpr EFI_QUESTION_ID WDT_COUNTER_QUESTION = 0x4351;
constexpr UINT16 WDT_COUNTER_MINIMUM = 15;
constexpr UINT16 WDT_COUNTER_MAXIMUM = 254;
constexpr UINT16 WDT_COUNTER_DEFAULT = 38;

// The mode question, shown while the record stands for a UART; its base
// address and IRQ questions and the label for its COM type question, shown
// while it is also enabled.
constexpr VOID PutPortBlock(SIO_RESOURCE_WRITER *Out, UINTN Record) {
  const SIO_PORT_FORM &Port = mPorts[Record];
  PutSuppressUnless(Out, Port.TypeQuestion, SIO_TYPE_UART);
  PutOneOfQuestion(Out, Question(Port.ModeQuestion, Record, MODE_FIELD, Port.Prompt, SIO_STR_PORT_MODE_HELP),
                   SIO_MODE_DISABLED, SIO_MODE_AUTO, mPortModes, Port.DefaultMode);
  IfrPutEnd(Out);
  PutSuppressUnlessBoth(Out, Port.ModeQuestion, SIO_MODE_ENABLED, Port.TypeQuestion, SIO_TYPE_UART);
  PutOneOfQuestion(Out, Question(Port.BaseQuestion, Record, BASE_FIELD, SIO_STR_BASE_ADDRESS, SIO_STR_EMPTY),
                   mBaseAddresses.Lowest(), mBaseAddresses.Highest(), mBaseAddresses.Option, Port.DefaultBase);
  PutOneOfQuestion(Out, Question(Port.IrqQuestion, Record, IRQ_FIELD, SIO_STR_INTERRUPT, SIO_STR_EMPTY), mIrqs.Lowest(),
                   mIrqs.Highest(), mIrqs.Option, Port.DefaultIrq);
  IfrPutLabel(Out, (UINT16)(SIO_SETUP_LABEL_FIRST + Record));
  IfrPutEnd(Out);
}

// The enable question, shown while the record stands for the watchdog;
// the count mode and time-out count, shown while it is also enabled.
constexpr VOID PutWatchdogBlock(SIO_RESOURCE_WRITER *Out) {
  constexpr UINTN Record = SIO_SETUP_WATCHDOG_RECORD;
  PutSuppressUnless(Out, WDT_TYPE_QUESTION, SIO_TYPE_WDT);
  PutOneOfQuestion(Out, Question(WDT_ENABLE_QUESTION, Record, MODE_FIELD, SIO_STR_WDT, SIO_STR_EMPTY),
                   SIO_MODE_DISABLED, SIO_MODE_ENABLED, mWatchdogEnable, SIO_MODE_DISABLED);
  IfrPutEnd(Out);
  PutSuppressUnlessBoth(Out, WDT_ENABLE_QUESTION, SIO_MODE_ENABLED, WDT_TYPE_QUESTION, SIO_TYPE_WDT);
  PutOneOfQuestion(Out, Question(WDT_COUNT_MODE_QUESTION, Record, IRQ_FIELD, SIO_STR_WDT, SIO_STR_COUNT_MODE_HELP),
                   SIO_SETUP_WDT_COUNT_SECOND, SIO_SETUP_WDT_COUNT_MICROSECOND, mCountModes,
                   SIO_SETUP_WDT_COUNT_SECOND);
  SIO_IFR_QUESTION Counter = Question(WDT_COUNTER_QUESTION, Record, COUNTER_FIELD, SIO_STR_COUNTER,
                                      SIO_STR_COUNTER_HELP, EFI_IFR_FLAG_CALLBACK);
  IfrPutNumeric(Out, Counter, WDT_COUNTER_MINIMUM, WDT_COUNTER_MAXIMUM, 0);
  IfrPutDefault(Out, EFI_HII_DEFAULT_CLASS_STANDARD, Counter.Width, WDT_COUNTER_DEFAULT);
  IfrPutEnd(Out);
  IfrPutEnd(Out);
}

// The Type bytes as questions without prompt or help inside a disable-if
// that always holds: never shown, they exist for the conditions to test.
// The watchdog's comes first, then the ports' from D to A.
constexpr VOID PutHiddenTypeQuestion(SIO_RESOURCE_WRITER *Out, EFI_QUESTION_ID QuestionId, UINTN Record) {
  IfrPutNumeric(Out, Question(QuestionId, Record, TYPE_FIELD, 0, 0), 0, 0xFF, 0);
  IfrPutEnd(Out);
}

constexpr VOID PutHiddenTypes(SIO_RESOURCE_WRITER *Out) {
  IfrPutDisableIf(Out);
  IfrPutTrue(Out);
  PutHiddenTypeQuestion(Out, WDT_TYPE_QUESTION, SIO_SETUP_WATCHDOG_RECORD);
  for (UINTN Record = SIO_SETUP_PORT_RECORD_COUNT; Record-- > 0;) {
    PutHiddenTypeQuestion(Out, mPorts[Record].TypeQuestion, Record);
  }
  IfrPutEnd(Out);
}

// Default stores 0 and 1 have no name string.
constexpr VOID PutFormPackage(SIO_RESOURCE_WRITER *Out) {
  UINTN Start = ResourceBeginPackage(Out);
  if constexpr (PcdSioSetupFrontPage) {
    const EFI_GUID ClassGuids[] = {gSioSetupFormSetGuid, gEfiHiiPlatformSetupFormsetGuid};
    IfrPutFormSet(Out, gSioSetupFormSetGuid, SIO_STR_TITLE, SIO_STR_FORM_SET_HELP, ClassGuids);
  } else {
    const EFI_GUID ClassGuids[] = {gSioSetupFormSetGuid};
    IfrPutFormSet(Out, gSioSetupFormSetGuid, SIO_STR_TITLE, SIO_STR_FORM_SET_HELP, ClassGuids);
  }
  IfrPutDefaultStore(Out, 0, EFI_HII_DEFAULT_CLASS_STANDARD);
  IfrPutDefaultStore(Out, 0, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  IfrPutVarStore(Out, gSioSetupFormSetGuid, SIO_SETUP_VARSTORE_ID, sizeof(SIO_SETUP_DATA), SIO_SETUP_VARIABLE_NAME);
  IfrPutForm(Out, SIO_SETUP_FORM_ID, SIO_STR_TITLE);
  for (UINTN Record = 0; Record < SIO_SETUP_PORT_RECORD_COUNT; Record++) {
    PutPortBlock(Out, Record);
  }
  PutWatchdogBlock(Out);
  PutHiddenTypes(Out);
  IfrPutEnd(Out);  // the form
  IfrPutEnd(Out);  // the form set
  ResourceEndPackage(Out, Start, EFI_HII_PACKAGE_FORMS);
}

static_assert(SioResourceSize(PutFormPackage) == SIO_SETUP_FORMS_SIZE,
              "the form package no longer fills SIO_SETUP_FORMS_SIZE bytes");

}  // namespace

constinit const SIO_HII_RESOURCE<SIO_SETUP_FORMS_SIZE> gSioSetupFormResource =
    SioResourceBuild<SIO_SETUP_FORMS_SIZE>(PutFormPackage, "$HIFR!", "SioHiiResourceVfrBin");
