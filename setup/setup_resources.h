// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup page's built-in resources: the string packages and the form
// package that are registered as one package list, their string ids and
// form identifiers, and the device path of the setup driver handle.
#pragma once

#include "../core/build_config.h"
#include "../platform/uefi/uefi_hii.h"

// ---- Strings: the ids, the same in every language, and the English texts ---------------
// A new text is an id here and its English text in the table below; the
// other languages (setup_strings.cpp) carry only what they translate.
constexpr EFI_STRING_ID SIO_STR_LANGUAGE_NAME = 1;
constexpr EFI_STRING_ID SIO_STR_TITLE = 2;  // form set and form
constexpr EFI_STRING_ID SIO_STR_FORM_SET_HELP = 3;
constexpr EFI_STRING_ID SIO_STR_SERIAL_PORT_A = 4;
constexpr EFI_STRING_ID SIO_STR_SERIAL_PORT_B = 5;
constexpr EFI_STRING_ID SIO_STR_SERIAL_PORT_C = 6;
constexpr EFI_STRING_ID SIO_STR_SERIAL_PORT_D = 7;
constexpr EFI_STRING_ID SIO_STR_PORT_MODE_HELP = 8;
constexpr EFI_STRING_ID SIO_STR_BASE_ADDRESS = 9;
constexpr EFI_STRING_ID SIO_STR_INTERRUPT = 10;
constexpr EFI_STRING_ID SIO_STR_BASE_3F8 = 11;
constexpr EFI_STRING_ID SIO_STR_BASE_2F8 = 12;
constexpr EFI_STRING_ID SIO_STR_BASE_3E8 = 13;
constexpr EFI_STRING_ID SIO_STR_BASE_2E8 = 14;
constexpr EFI_STRING_ID SIO_STR_IRQ3 = 15;
constexpr EFI_STRING_ID SIO_STR_IRQ4 = 16;
constexpr EFI_STRING_ID SIO_STR_AUTO = 17;
constexpr EFI_STRING_ID SIO_STR_ENABLE = 18;
constexpr EFI_STRING_ID SIO_STR_DISABLE = 19;
constexpr EFI_STRING_ID SIO_STR_WDT = 20;
constexpr EFI_STRING_ID SIO_STR_MICROSECOND = 21;
constexpr EFI_STRING_ID SIO_STR_SECOND = 22;
constexpr EFI_STRING_ID SIO_STR_MINUTE = 23;
constexpr EFI_STRING_ID SIO_STR_COUNT_MODE_HELP = 24;
constexpr EFI_STRING_ID SIO_STR_COUNTER = 25;
constexpr EFI_STRING_ID SIO_STR_COUNTER_HELP = 26;
constexpr EFI_STRING_ID SIO_STR_EMPTY = 27;
constexpr EFI_STRING_ID SIO_STR_COM_TYPE = 28;  // the inserted RS232/RS485 questions
constexpr EFI_STRING_ID SIO_STR_RS232 = 29;
constexpr EFI_STRING_ID SIO_STR_RS485 = 30;
constexpr EFI_STRING_ID SIO_STR_COM_TYPE_HELP = 31;
constexpr EFI_STRING_ID SIO_STR_LAST = SIO_STR_COM_TYPE_HELP;

struct SIO_SETUP_STRING {
  EFI_STRING_ID Id;
  const CHAR16 *Text;
};

// en-US, in ascending id order; read only while the string packages are
// built at compile time.
inline constexpr SIO_SETUP_STRING gSioSetupEnglishTexts[] = {
    {SIO_STR_LANGUAGE_NAME, u"English"},
    {SIO_STR_TITLE, u"SIO FINTEK81216A"},
    {SIO_STR_FORM_SET_HELP, u"About SuperIO Setting"},
    {SIO_STR_SERIAL_PORT_A, u"Serial Port A"},
    {SIO_STR_SERIAL_PORT_B, u"Serial Port B"},
    {SIO_STR_SERIAL_PORT_C, u"Serial Port C"},
    {SIO_STR_SERIAL_PORT_D, u"Serial Port D"},
    {SIO_STR_PORT_MODE_HELP,
     u"Configure Serial port using options : [Disable] No Configuration [Enable] User Configuration [Auto] EFI/OS "
     u"chooses configuration"},
    {SIO_STR_BASE_ADDRESS, u"  Base I/O Address"},
    {SIO_STR_INTERRUPT, u"  Interrupt"},
    {SIO_STR_BASE_3F8, u"3F8"},
    {SIO_STR_BASE_2F8, u"2F8"},
    {SIO_STR_BASE_3E8, u"3E8"},
    {SIO_STR_BASE_2E8, u"2E8"},
    {SIO_STR_IRQ3, u"IRQ3"},
    {SIO_STR_IRQ4, u"IRQ4"},
    {SIO_STR_AUTO, u"AUTO"},
    {SIO_STR_ENABLE, u"Enable"},
    {SIO_STR_DISABLE, u"Disable"},
    {SIO_STR_WDT, u"WDT"},
    {SIO_STR_MICROSECOND, u"MICROSECOND"},
    {SIO_STR_SECOND, u"SECOND"},
    {SIO_STR_MINUTE, u"MINUTE"},
    {SIO_STR_COUNT_MODE_HELP, u"Select count mode"},
    {SIO_STR_COUNTER, u"COUNTER"},
    // The form takes counts up to 254 only.
    {SIO_STR_COUNTER_HELP,
     u"The time-out counter ranges from 15 to 255 minutes in the minute mode, or 15 to 255 seconds in the second "
     u"mode."},
    {SIO_STR_EMPTY, u""},
    {SIO_STR_COM_TYPE, u"  Type"},
    {SIO_STR_RS232, u"RS232"},
    {SIO_STR_RS485, u"RS485"},
    {SIO_STR_COM_TYPE_HELP, u"Choose RS232/RS485(Peer-to-Peer) for COM type"},
};

// ---- Form identifiers -------------------------------------------------------------------
// The form set GUID is gSioSetupFormSetGuid (setup_variable.h).
constexpr UINT16 SIO_SETUP_VARSTORE_ID = 0x4000;  // the setup variable
constexpr EFI_FORM_ID SIO_SETUP_FORM_ID = 0x4001;
// Port record n's block ends with label SIO_SETUP_LABEL_FIRST + n, inside
// the condition that shows the port's settings.
constexpr UINT16 SIO_SETUP_LABEL_FIRST = 0x4800;

// ---- Resource arrays --------------------------------------------------------------------
// Each array is a u32 holding its own size, then its packages back to back.
constexpr UINTN SIO_SETUP_STRINGS_SIZE = 2536;  // en-US, fr-FR, zh-TW and ja-JP string packages
// The form package; a second class GUID on the form set adds its 16 bytes.
constexpr UINTN SIO_SETUP_FORMS_SIZE = PcdSioSetupFrontPage ? 1106 : 1090;

// The record that follows each array in the image and names it; nothing
// reads it at run time.
struct __attribute__((packed)) SIO_HII_BUILD_TRAILER {
  CHAR8 Signature[6];  // "$HUNI!" after string packages, "$HIFR!" after form packages
  UINT8 Version;
  UINT32 ArraySize;
  CHAR8 ModuleName[14];  // NUL-terminated
  CHAR8 ArrayName[21];   // NUL-terminated
};
static_assert(sizeof(SIO_HII_BUILD_TRAILER) == 46, "build trailer layout");
static_assert(__builtin_offsetof(SIO_HII_BUILD_TRAILER, ArraySize) == 7, "build trailer layout");
static_assert(__builtin_offsetof(SIO_HII_BUILD_TRAILER, ModuleName) == 11, "build trailer layout");
static_assert(__builtin_offsetof(SIO_HII_BUILD_TRAILER, ArrayName) == 25, "build trailer layout");

// An array with its trailer directly behind it. Aligned for the array's
// leading u32.
template <UINTN Size>
struct alignas(4) SIO_HII_RESOURCE {
  UINT8 Array[Size];
  SIO_HII_BUILD_TRAILER Trailer;
};

extern const SIO_HII_RESOURCE<SIO_SETUP_STRINGS_SIZE> gSioSetupStringResource;
extern const SIO_HII_RESOURCE<SIO_SETUP_FORMS_SIZE> gSioSetupFormResource;

// The two arrays, in the order they are registered.
inline constexpr const UINT8 (&MarlowbeckDxeStrings)[SIO_SETUP_STRINGS_SIZE] = gSioSetupStringResource.Array;
inline constexpr const UINT8 (&SioHiiResourceVfrBin)[SIO_SETUP_FORMS_SIZE] = gSioSetupFormResource.Array;

// ---- Setup driver handle ----------------------------------------------------------------
// A vendor node naming gSioSetupFormSetGuid, then the end node.
struct SIO_SETUP_DEVICE_PATH {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
static_assert(sizeof(SIO_SETUP_DEVICE_PATH) == 24, "setup device path layout");

extern const SIO_SETUP_DEVICE_PATH SioSetupDevicePath;
