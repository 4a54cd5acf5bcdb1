// SPDX-License-Identifier: BSD-2-Clause-Patent
// Configuration-string headers, their comparison and the decoders of their
// fields and numbers.
#include "config_string.h"

#include "../platform/base_lib.h"
#include "../platform/platform_support.h"

const CHAR16 ConfigKeywordGuid[] = u"GUID=";
const CHAR16 ConfigKeywordName[] = u"&NAME=";
const CHAR16 ConfigKeywordPath[] = u"&PATH=";
// Aligned as text: the compiler would align an array of 16 bytes or more
// to 16 bytes and pad the image before it.
alignas(CHAR16) const CHAR16 ConfigKeywordOffset[] = u"&OFFSET=";

UINT64 ConfigFieldLength(const CHAR16 *Text) {
  UINT64 Length = 0;
  while (Text[Length] != 0 && Text[Length] != u'&') {
    Length++;
  }
  return Length;
}

// Each digit computed from its value: a 34-byte table of the sixteen
// characters costs the image more than the comparison.
CHAR16 *ConfigWriteHexDigits(CHAR16 *Cursor, UINT64 Value, UINT64 Digits) {
  for (UINT64 Index = Digits; Index > 0; Index--) {
    UINT8 Digit = (UINT8)(Value & 0xF);
    Cursor[Index - 1] = (CHAR16)(Digit < 10 ? u'0' + Digit : u'a' - 10 + Digit);
    Value >>= 4;
  }
  return Cursor + Digits;
}

namespace {

constexpr UINT64 KEYWORDS_LENGTH = 17;      // "GUID=", "&NAME=" and "&PATH="
constexpr UINT64 GUID_DIGITS = 32;          // two for each of the 16 bytes
constexpr UINT64 DIGITS_PER_BYTE = 2;       // GUID and PATH bytes
constexpr UINT64 DIGITS_PER_NAME_CHAR = 4;  // NAME characters
constexpr UINTN GUID_BUFFER_MIN_SIZE = sizeof(EFI_GUID);
// A number's digits, decoded like a field but from the last digit.
constexpr UINT8 FIELD_NUMBER = CONFIG_FIELD_PATH + 1;

// One character read alone as a hexadecimal number, as WStrHexToU64 reads a
// one-character string: a digit gives its value, anything else 0. Worked
// out here rather than through the string library, so that the digit loops
// call nothing.
UINT8 SingleDigitValue(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return (UINT8)(Char - u'0');
  }
  // Setting the bit that tells the cases apart takes A-F, and only them,
  // to a-f.
  CHAR16 Lower = (CHAR16)(Char | (u'a' - u'A'));
  return Lower >= u'a' && Lower <= u'f' ? (UINT8)(Lower - u'a' + 10) : 0;
}

// A pool buffer for a decoded field or number. Never asks the pool for 0
// bytes: an empty field still gets a buffer (a pool may answer null for 0).
VOID *AllocateDecoded(UINT64 Size) { return PoolAllocateZero(Size == 0 ? 1 : (UINTN)Size); }

// Decodes the Length digits at Text into the zeroed Bytes, two to a byte:
// in text order, or with FromEnd as a number, whose last two digits are
// byte 0. Either way the digits of one byte arrive high nibble first, so
// each digit shifts the one before it up.
VOID DecodeHexRun(const CHAR16 *Text, UINT64 Length, UINT8 *Bytes, BOOLEAN FromEnd) {
  for (UINT64 Index = 0; Index < Length; Index++) {
    UINT8 *Byte = &Bytes[(FromEnd ? Length - 1 - Index : Index) / DIGITS_PER_BYTE];
    *Byte = (UINT8)(*Byte * 16 + SingleDigitValue(Text[Index]));
  }
}

// Decodes the NAME field of Length digits at Text into the zeroed Name,
// whose terminator is already in place: each group of four digits, the
// last possibly shorter, read alone as a hexadecimal number. A group is
// copied with a terminator after its own digits, so that the number stops
// at the end of the group.
VOID DecodeName(const CHAR16 *Text, UINT64 Length, CHAR16 *Name) {
  for (UINT64 Digit = 0; Digit < Length; Digit += DIGITS_PER_NAME_CHAR) {
    CHAR16 Group[DIGITS_PER_NAME_CHAR + 1] = {};
    for (UINT64 Index = 0; Index < DIGITS_PER_NAME_CHAR && Digit + Index < Length; Index++) {
      Group[Index] = Text[Digit + Index];
    }
    Name[Digit / DIGITS_PER_NAME_CHAR] = (CHAR16)WStrHexToU64(Group);
  }
}

// The decoder of header fields (Kind a CONFIG_FIELD_ kind) and numbers
// (FIELD_NUMBER): the digits at Text, up to "&" or the end, into a new
// buffer in *Buffer, and their count in *DigitCount. Neither is written
// when the pool is exhausted.
EFI_STATUS DecodeDigits(const CHAR16 *Text, UINT8 Kind, VOID **Buffer, UINT64 *DigitCount) {
  UINT64 Length = ConfigFieldLength(Text);
  UINT64 Size;
  if (Kind == CONFIG_FIELD_NAME) {
    // One character for each group of four digits the field starts, the
    // last group possibly shorter, and the terminator.
    Size = ((Length + DIGITS_PER_NAME_CHAR - 1) / DIGITS_PER_NAME_CHAR + 1) * sizeof(CHAR16);
  } else {
    // Callers read a GUID buffer as a whole EFI_GUID, whatever the field's
    // length: a short field leaves the rest zero.
    Size = (Length + 1) / DIGITS_PER_BYTE;
    if (Kind == CONFIG_FIELD_GUID && Size < GUID_BUFFER_MIN_SIZE) {
      Size = GUID_BUFFER_MIN_SIZE;
    }
  }
  UINT8 *Decoded = (UINT8 *)AllocateDecoded(Size);
  if (Decoded == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Kind == CONFIG_FIELD_NAME) {
    DecodeName(Text, Length, (CHAR16 *)Decoded);
  } else {
    DecodeHexRun(Text, Length, Decoded, Kind == FIELD_NUMBER);
  }
  *Buffer = Decoded;
  *DigitCount = Length;
  return EFI_SUCCESS;
}

// Keyword, then two digits for each of the Count bytes at Bytes, in their
// order.
CHAR16 *WriteHexField(CHAR16 *Cursor, const CHAR16 *Keyword, const UINT8 *Bytes, UINT64 Count) {
  while (*Keyword != 0) {
    *Cursor++ = *Keyword++;
  }
  for (UINT64 Index = 0; Index < Count; Index++) {
    Cursor = ConfigWriteHexDigits(Cursor, Bytes[Index], DIGITS_PER_BYTE);
  }
  return Cursor;
}

}  // namespace

EFI_STRING ConfigBuildHeader(const EFI_GUID *Guid, const CHAR16 *Name, EFI_HANDLE DriverHandle) {
  return ConfigBuildHeaderWithRoom(Guid, Name, DriverHandle, 0);
}

EFI_STRING ConfigBuildHeaderWithRoom(const EFI_GUID *Guid, const CHAR16 *Name, EFI_HANDLE DriverHandle,
                                     UINT64 ExtraCharacters) {
  UINT64 NameLength = Name != nullptr ? WStrLength(Name) : 0;
  const UINT8 *Path = nullptr;
  UINT64 PathSize = 0;
  if (DriverHandle != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevPathOfHandle(DriverHandle);
    if (DevicePath == nullptr) {
      return nullptr;
    }
    Path = (const UINT8 *)DevicePath;
    PathSize = DevPathSize(DevicePath);
  }

  // The keywords, the 32 GUID digits, the name and path digits, the room
  // asked for and the terminator. Both lengths are bounded by the address
  // space and the room is a caller's constant, so the sum cannot wrap.
  UINT64 Characters = KEYWORDS_LENGTH + GUID_DIGITS + DIGITS_PER_NAME_CHAR * NameLength + DIGITS_PER_BYTE * PathSize +
                      ExtraCharacters + 1;
  EFI_STRING Header = (EFI_STRING)PoolAllocateZero((UINTN)(Characters * sizeof(CHAR16)));
  if (Header == nullptr) {
    return nullptr;
  }

  // Every digit is written in lower case, so the header needs no lowering.
  CHAR16 *Cursor =
      WriteHexField(Header, ConfigKeywordGuid, (const UINT8 *)Guid, Guid != nullptr ? sizeof(EFI_GUID) : 0);
  // The name's characters take four digits each, after a field of no bytes.
  Cursor = WriteHexField(Cursor, ConfigKeywordName, nullptr, 0);
  for (UINT64 Index = 0; Index < NameLength; Index++) {
    Cursor = ConfigWriteHexDigits(Cursor, Name[Index], DIGITS_PER_NAME_CHAR);
  }
  // The zeroed buffer already holds the terminator after the last digit.
  WriteHexField(Cursor, ConfigKeywordPath, Path, PathSize);
  return Header;
}

BOOLEAN ConfigHeaderMatches(const CHAR16 *ConfigString, const EFI_GUID *Guid, const CHAR16 *Name) {
  EFI_STRING Reference = ConfigBuildHeader(Guid, Name, nullptr);
  if (Reference == nullptr) {
    return FALSE;
  }
  BOOLEAN Matches = TRUE;
  if (Guid != nullptr) {
    Matches = ConfigFieldEqual(ConfigString, Reference, ConfigKeywordGuid, ConfigKeywordName);
  }
  if (Matches && Name != nullptr) {
    Matches = ConfigFieldEqual(ConfigString, Reference, ConfigKeywordName, ConfigKeywordPath);
  }
  PoolFree(Reference);
  return Matches;
}

BOOLEAN ConfigFieldEqual(const CHAR16 *First, const CHAR16 *Second, const CHAR16 *StartKeyword,
                         const CHAR16 *StopKeyword) {
  First = WStrFind(First, StartKeyword);
  Second = WStrFind(Second, StartKeyword);
  if (First == nullptr || Second == nullptr) {
    return FALSE;
  }
  // Both stretches walked side by side while they are equal. At the first
  // place where the first one stops, the two are equal exactly when the
  // second one stops there too. The second one cannot stop alone before
  // that: it would differ from the first within the stop keyword's length,
  // and the walk answers FALSE at that character, or earlier at a stop of
  // the first one, which the second one then does not share. Only the stop
  // keyword's first character can begin a stop.
  if (StopKeyword[0] == 0) {
    return TRUE;  // both stretches are empty
  }
  for (;; First++, Second++) {
    if (*First != *Second || *First == 0) {
      return FALSE;
    }
    if (*First == StopKeyword[0] && ConfigStartsWith(First, StopKeyword)) {
      return ConfigStartsWith(Second, StopKeyword);
    }
  }
}

EFI_STRING ConfigLowerHexText(EFI_STRING String) {
  BOOLEAN InValue = FALSE;
  for (CHAR16 *Char = String; *Char != 0; Char++) {
    if (*Char == u'=') {
      InValue = TRUE;
    } else if (*Char == u'&') {
      InValue = FALSE;
    } else if (InValue && *Char >= u'A' && *Char <= u'F') {
      *Char = (CHAR16)(*Char + (u'a' - u'A'));
    }
  }
  return String;
}

EFI_STATUS ConfigDecodeHeaderField(const CHAR16 *Text, UINT8 Kind, VOID **Buffer) {
  if (Text == nullptr || Buffer == nullptr || Kind > CONFIG_FIELD_PATH) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 DigitCount = 0;
  return DecodeDigits(Text, Kind, Buffer, &DigitCount);
}

EFI_STATUS ConfigDecodeNumber(const CHAR16 *Text, UINT8 **Bytes, UINT64 *DigitCount) {
  return DecodeDigits(Text, FIELD_NUMBER, (VOID **)Bytes, DigitCount);
}

EFI_STATUS ConfigReadNamedValue(const CHAR16 *Element, const CHAR16 *Name, UINT64 *Value) {
  // The element whose whole name is Name: it starts the text or follows an
  // "&", and "=" follows it. An occurrence inside a longer name, or at the
  // end of the text, is passed over; nothing past a NUL is read.
  UINT64 NameLength = WStrLength(Name);
  const CHAR16 *Number = nullptr;
  for (const CHAR16 *Found = WStrFind(Element, Name); Found != nullptr && *Found != 0;
       Found = WStrFind(Found + 1, Name)) {
    if ((Found == Element || Found[-1] == u'&') && Found[NameLength] == u'=') {
      Number = Found + NameLength + 1;
      break;
    }
  }
  if (Number == nullptr) {
    return EFI_NOT_FOUND;
  }

  // Only the last 16 digits, the first 8 bytes, count.
  UINT8 *Bytes = nullptr;
  UINT64 DigitCount = 0;
  EFI_STATUS Status = ConfigDecodeNumber(Number, &Bytes, &DigitCount);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Value = LoadLittleEndian(Bytes, (UINTN)((DigitCount + 1) / DIGITS_PER_BYTE));
  PoolFree(Bytes);
  return EFI_SUCCESS;
}
