// SPDX-License-Identifier: BSD-2-Clause-Patent
// The Internal Forms Representation: the opcodes of a forms package, written
// from the IFR chapter of the UEFI specification. Every structure is packed
// and little-endian, as the opcodes stand in a package; the fixed part of
// each is pinned by static assertions.
#pragma once

#include "uefi_base.h"

typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_DEFAULT_ID;

// ---- Opcodes --------------------------------------------------------------------------
constexpr UINT8 EFI_IFR_FORM_OP = 0x01;
constexpr UINT8 EFI_IFR_SUBTITLE_OP = 0x02;
constexpr UINT8 EFI_IFR_TEXT_OP = 0x03;
constexpr UINT8 EFI_IFR_ONE_OF_OP = 0x05;
constexpr UINT8 EFI_IFR_CHECKBOX_OP = 0x06;
constexpr UINT8 EFI_IFR_NUMERIC_OP = 0x07;
constexpr UINT8 EFI_IFR_PASSWORD_OP = 0x08;
constexpr UINT8 EFI_IFR_ONE_OF_OPTION_OP = 0x09;
constexpr UINT8 EFI_IFR_SUPPRESS_IF_OP = 0x0A;
constexpr UINT8 EFI_IFR_ACTION_OP = 0x0C;
constexpr UINT8 EFI_IFR_FORM_SET_OP = 0x0E;
constexpr UINT8 EFI_IFR_REF_OP = 0x0F;
constexpr UINT8 EFI_IFR_EQ_ID_VAL_OP = 0x12;
constexpr UINT8 EFI_IFR_EQ_ID_ID_OP = 0x13;
constexpr UINT8 EFI_IFR_EQ_ID_VAL_LIST_OP = 0x14;
constexpr UINT8 EFI_IFR_AND_OP = 0x15;
constexpr UINT8 EFI_IFR_OR_OP = 0x16;
constexpr UINT8 EFI_IFR_NOT_OP = 0x17;
constexpr UINT8 EFI_IFR_GRAY_OUT_IF_OP = 0x19;
constexpr UINT8 EFI_IFR_DATE_OP = 0x1A;
constexpr UINT8 EFI_IFR_TIME_OP = 0x1B;
constexpr UINT8 EFI_IFR_STRING_OP = 0x1C;
constexpr UINT8 EFI_IFR_DISABLE_IF_OP = 0x1E;
constexpr UINT8 EFI_IFR_ORDERED_LIST_OP = 0x23;
constexpr UINT8 EFI_IFR_VARSTORE_OP = 0x24;
constexpr UINT8 EFI_IFR_VARSTORE_NAME_VALUE_OP = 0x25;
constexpr UINT8 EFI_IFR_VARSTORE_EFI_OP = 0x26;
constexpr UINT8 EFI_IFR_END_OP = 0x29;
constexpr UINT8 EFI_IFR_TRUE_OP = 0x46;
constexpr UINT8 EFI_IFR_FALSE_OP = 0x47;
constexpr UINT8 EFI_IFR_DEFAULT_OP = 0x5B;
constexpr UINT8 EFI_IFR_DEFAULTSTORE_OP = 0x5C;
constexpr UINT8 EFI_IFR_FORM_MAP_OP = 0x5D;
constexpr UINT8 EFI_IFR_GUID_OP = 0x5F;

// ---- Opcode header --------------------------------------------------------------------
// Byte 1 holds the opcode's whole length in bits 0 to 6 and the scope bit in
// bit 7: an opcode is at most 127 bytes long, and one with the scope bit
// opens a scope that a later EFI_IFR_END closes.
constexpr UINT8 EFI_IFR_LENGTH_MASK = 0x7F;
constexpr UINT8 EFI_IFR_SCOPE_BIT = 0x80;
constexpr UINTN EFI_IFR_MAX_LENGTH = 127;

#pragma pack(push, 1)

struct EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  UINT8 LengthAndScope;
};

struct EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};

struct EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  EFI_VARSTORE_ID VarStoreId;
  union {
    EFI_STRING_ID VarName;  // name/value varstores
    UINT16 VarOffset;       // buffer varstores
  } VarStoreInfo;
  UINT8 Flags;
};

// ---- Values -----------------------------------------------------------------------------
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_8 = 0x00;
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_16 = 0x01;
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_32 = 0x02;
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_64 = 0x03;
constexpr UINT8 EFI_IFR_TYPE_BOOLEAN = 0x04;
constexpr UINT8 EFI_IFR_TYPE_TIME = 0x05;
constexpr UINT8 EFI_IFR_TYPE_DATE = 0x06;
constexpr UINT8 EFI_IFR_TYPE_STRING = 0x07;
constexpr UINT8 EFI_IFR_TYPE_OTHER = 0x08;
constexpr UINT8 EFI_IFR_TYPE_UNDEFINED = 0x09;
constexpr UINT8 EFI_IFR_TYPE_ACTION = 0x0A;
constexpr UINT8 EFI_IFR_TYPE_BUFFER = 0x0B;
constexpr UINT8 EFI_IFR_TYPE_REF = 0x0C;

struct EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};

struct EFI_HII_DATE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
};

struct EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};

union EFI_IFR_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
};

// ---- Question flags ---------------------------------------------------------------------
constexpr UINT8 EFI_IFR_FLAG_READ_ONLY = 0x01;
constexpr UINT8 EFI_IFR_FLAG_CALLBACK = 0x04;
constexpr UINT8 EFI_IFR_FLAG_RESET_REQUIRED = 0x10;
constexpr UINT8 EFI_IFR_FLAG_RECONNECT_REQUIRED = 0x40;
constexpr UINT8 EFI_IFR_FLAG_OPTIONS_ONLY = 0x80;

// ---- Form set and form ------------------------------------------------------------------
struct EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  UINT8 Flags;  // bits 0-1: number of class GUIDs that follow
  EFI_GUID ClassGuid[1];
};
constexpr UINT8 EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK = 0x03;
// The class GUID a front page looks for: form sets of the platform's setup.
inline constexpr EFI_GUID gEfiHiiPlatformSetupFormsetGuid = {
    0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};

struct EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
};

// A form map's methods follow its form id.
struct EFI_IFR_FORM_MAP {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
};

// ---- Storage and defaults ---------------------------------------------------------------
// Name is ASCII, NUL-terminated, and runs to the end of the opcode.
struct EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  UINT8 Name[1];
};

// Its questions name their values by string id; it has no size.
struct EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
};

struct EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT16 Size;
  UINT8 Name[1];
};

constexpr EFI_DEFAULT_ID EFI_HII_DEFAULT_CLASS_STANDARD = 0x0000;
constexpr EFI_DEFAULT_ID EFI_HII_DEFAULT_CLASS_MANUFACTURING = 0x0001;

struct EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  EFI_DEFAULT_ID DefaultId;
};

// Value is as wide as its type; the opcode's length says how much is there.
struct EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
};

// ---- Questions --------------------------------------------------------------------------
// Flags of one-of and numeric questions: the storage size of the value and
// of the minimum, maximum and step, and how the value is shown.
constexpr UINT8 EFI_IFR_NUMERIC_SIZE = 0x03;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_1 = 0x00;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_2 = 0x01;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_4 = 0x02;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_8 = 0x03;
constexpr UINT8 EFI_IFR_DISPLAY = 0x30;
constexpr UINT8 EFI_IFR_DISPLAY_INT_DEC = 0x00;
constexpr UINT8 EFI_IFR_DISPLAY_UINT_DEC = 0x10;
constexpr UINT8 EFI_IFR_DISPLAY_UINT_HEX = 0x20;

// Minimum, maximum and step, as wide as the question's storage size; an
// opcode holds only the member its size selects.
union MINMAXSTEP_DATA {
  struct {
    UINT8 MinValue;
    UINT8 MaxValue;
    UINT8 Step;
  } u8;
  struct {
    UINT16 MinValue;
    UINT16 MaxValue;
    UINT16 Step;
  } u16;
  struct {
    UINT32 MinValue;
    UINT32 MaxValue;
    UINT32 Step;
  } u32;
  struct {
    UINT64 MinValue;
    UINT64 MaxValue;
    UINT64 Step;
  } u64;
};

struct EFI_IFR_ONE_OF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
};

struct EFI_IFR_NUMERIC {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
};

// Option flags: the two default bits. Form builders repeat the option's
// value type in the low four bits, which carry no meaning of their own.
constexpr UINT8 EFI_IFR_OPTION_DEFAULT = 0x10;
constexpr UINT8 EFI_IFR_OPTION_DEFAULT_MFG = 0x20;
constexpr UINT8 EFI_IFR_OPTION_TYPE_MASK = 0x0F;

// Value is as wide as its type; the opcode's length says how much is there.
struct EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
};

constexpr UINT8 EFI_IFR_CHECKBOX_DEFAULT = 0x01;
constexpr UINT8 EFI_IFR_CHECKBOX_DEFAULT_MFG = 0x02;

struct EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};

constexpr UINT8 EFI_IFR_STRING_MULTI_LINE = 0x01;

// MinSize and MaxSize count characters.
struct EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};

// ---- Statements ------------------------------------------------------------------------
struct EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
};

struct EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID TextTwo;
};

// ---- Conditions ------------------------------------------------------------------------
// Suppress-if, gray-out-if, disable-if, not, and, or, true, false and end
// are a bare header.
struct EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 Value;
};

struct EFI_IFR_EQ_ID_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
};

// ListLength values follow the question id.
struct EFI_IFR_EQ_ID_VAL_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 ListLength;
  UINT16 ValueList[1];
};

struct EFI_IFR_END {
  EFI_IFR_OP_HEADER Header;
};

// ---- GUIDed extensions ------------------------------------------------------------------
// The opcode's data past the GUID belongs to the extension the GUID names.
struct EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
};

// The extension whose labels mark the places where a driver inserts
// opcodes at run time.
inline constexpr EFI_GUID gIfrExtensionGuid = {
    0x0F0B1735, 0x87A0, 0x4193, {0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE}};
constexpr UINT8 EFI_IFR_EXTEND_OP_LABEL = 0x00;

struct EFI_IFR_GUID_LABEL {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 Number;
};

#pragma pack(pop)

static_assert(sizeof(EFI_IFR_OP_HEADER) == 2, "IFR opcode header layout");
static_assert(sizeof(EFI_IFR_STATEMENT_HEADER) == 4, "IFR statement header layout");
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11, "IFR question header layout");
static_assert(__builtin_offsetof(EFI_IFR_QUESTION_HEADER, QuestionId) == 4, "IFR question header layout");
static_assert(__builtin_offsetof(EFI_IFR_QUESTION_HEADER, VarStoreId) == 6, "IFR question header layout");
static_assert(__builtin_offsetof(EFI_IFR_QUESTION_HEADER, VarStoreInfo) == 8, "IFR question header layout");
static_assert(__builtin_offsetof(EFI_IFR_QUESTION_HEADER, Flags) == 10, "IFR question header layout");
static_assert(sizeof(EFI_HII_TIME) == 3 && sizeof(EFI_HII_DATE) == 4 && sizeof(EFI_HII_REF) == 22, "IFR value layout");
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22, "IFR value layout");
static_assert(__builtin_offsetof(EFI_IFR_FORM_SET, Guid) == 2, "IFR form set layout");
static_assert(__builtin_offsetof(EFI_IFR_FORM_SET, Flags) == 22, "IFR form set layout");
static_assert(__builtin_offsetof(EFI_IFR_FORM_SET, ClassGuid) == 23, "IFR form set layout");
static_assert(sizeof(EFI_IFR_FORM_SET) == 39, "IFR form set layout");
static_assert(sizeof(EFI_IFR_FORM) == 6, "IFR form layout");
static_assert(sizeof(EFI_IFR_FORM_MAP) == 4, "IFR form map layout");
static_assert(__builtin_offsetof(EFI_IFR_VARSTORE, VarStoreId) == 18, "IFR varstore layout");
static_assert(__builtin_offsetof(EFI_IFR_VARSTORE, Size) == 20, "IFR varstore layout");
static_assert(__builtin_offsetof(EFI_IFR_VARSTORE, Name) == 22, "IFR varstore layout");
static_assert(__builtin_offsetof(EFI_IFR_VARSTORE_NAME_VALUE, Guid) == 4, "IFR name/value varstore layout");
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20, "IFR name/value varstore layout");
static_assert(__builtin_offsetof(EFI_IFR_VARSTORE_EFI, Guid) == 4, "IFR EFI varstore layout");
static_assert(__builtin_offsetof(EFI_IFR_VARSTORE_EFI, Attributes) == 20, "IFR EFI varstore layout");
static_assert(__builtin_offsetof(EFI_IFR_VARSTORE_EFI, Size) == 24, "IFR EFI varstore layout");
static_assert(__builtin_offsetof(EFI_IFR_VARSTORE_EFI, Name) == 26, "IFR EFI varstore layout");
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6, "IFR default store layout");
static_assert(__builtin_offsetof(EFI_IFR_DEFAULT, Value) == 5, "IFR default layout");
static_assert(sizeof(MINMAXSTEP_DATA) == 24, "IFR minimum/maximum/step layout");
static_assert(__builtin_offsetof(EFI_IFR_ONE_OF, Flags) == 13, "IFR one-of layout");
static_assert(__builtin_offsetof(EFI_IFR_ONE_OF, data) == 14, "IFR one-of layout");
static_assert(sizeof(EFI_IFR_ONE_OF) == 38, "IFR one-of layout");
static_assert(sizeof(EFI_IFR_NUMERIC) == 38, "IFR numeric layout");
static_assert(__builtin_offsetof(EFI_IFR_ONE_OF_OPTION, Flags) == 4, "IFR one-of option layout");
static_assert(__builtin_offsetof(EFI_IFR_ONE_OF_OPTION, Value) == 6, "IFR one-of option layout");
static_assert(sizeof(EFI_IFR_ONE_OF_OPTION) == 28, "IFR one-of option layout");
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14, "IFR checkbox layout");
static_assert(sizeof(EFI_IFR_STRING) == 16, "IFR string layout");
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7 && sizeof(EFI_IFR_TEXT) == 8, "IFR statement layout");
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6 && sizeof(EFI_IFR_EQ_ID_ID) == 6, "IFR condition layout");
static_assert(__builtin_offsetof(EFI_IFR_EQ_ID_VAL_LIST, ValueList) == 6, "IFR condition layout");
static_assert(sizeof(EFI_IFR_END) == 2, "IFR end layout");
static_assert(sizeof(EFI_IFR_GUID) == 18, "IFR GUID layout");
static_assert(__builtin_offsetof(EFI_IFR_GUID_LABEL, ExtendOpCode) == 18, "IFR label layout");
static_assert(__builtin_offsetof(EFI_IFR_GUID_LABEL, Number) == 19, "IFR label layout");
static_assert(sizeof(EFI_IFR_GUID_LABEL) == 21, "IFR label layout");
