// SPDX-License-Identifier: BSD-2-Clause-Patent
// The format engine and the number-to-text routine. Every character goes
// through one sink that checks it against the last position; runs of pads
// are counted arithmetically and only the part that fits is written, so
// that a width or precision from an argument slot is bounded work.
#include "text_format.h"

#include "base_lib.h"

namespace {

constexpr UINT16 CHAR_LF = 0x0A;
constexpr UINT16 CHAR_CR = 0x0D;
constexpr UINT64 MAX_COUNT = ~(UINT64)0;

// The scratch buffer of the %g, %t and %r texts.
constexpr UINTN TEXT_SCRATCH_CHARS = 38;
// Enough for the 20 decimal digits of 2^64 - 1.
constexpr UINTN DIGIT_SCRATCH_CHARS = 20;

const CHAR8 DigitAlphabet[] = "0123456789ABCDEF";

const CHAR8 NullStringText[] = "<null string>";
const CHAR8 NullGuidText[] = "<null guid>";
const CHAR8 NullTimeText[] = "<null time>";
const CHAR8 GuidFormat[] = "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
const CHAR8 TimeFormat[] = "%02d/%02d/%04d  %02d:%02d";
const CHAR8 UnnamedStatusFormat[] = "%08X";

// The %r texts: success, the warnings 1 to 5, then the errors 1 to 33.
constexpr UINT64 STATUS_LAST_NAMED_WARNING = 5;
constexpr UINT64 STATUS_LAST_NAMED_ERROR = 33;
const CHAR8 *const StatusNames[] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
    "Load Error",
    "Invalid Parameter",
    "Unsupported",
    "Bad Buffer Size",
    "Buffer Too Small",
    "Not Ready",
    "Device Error",
    "Write Protected",
    "Out of Resources",
    "Volume Corrupt",
    "Volume Full",
    "No Media",
    "Media changed",
    "Not Found",
    "Access Denied",
    "No Response",
    "No mapping",
    "Time out",
    "Not started",
    "Already started",
    "Aborted",
    "ICMP Error",
    "TFTP Error",
    "Protocol Error",
    "Incompatible Version",
    "Security Violation",
    "CRC Error",
    "End of Media",
    "Reserved (29)",
    "Reserved (30)",
    "End of File",
    "Invalid Language",
    "Compromised Data",
};
static_assert(sizeof(StatusNames) / sizeof(StatusNames[0]) == 1 + STATUS_LAST_NAMED_WARNING + STATUS_LAST_NAMED_ERROR,
              "one text for success, each named warning and each named error");

UINT64 SaturatingAdd(UINT64 First, UINT64 Second) { return First > MAX_COUNT - Second ? MAX_COUNT : First + Second; }

UINT64 Larger(UINT64 First, UINT64 Second) { return First > Second ? First : Second; }

// Where the characters go. Count is the number of characters produced; with
// a buffer it never passes Last, the position kept for the terminator.
struct FORMAT_SINK {
  UINT8 *Buffer;
  UINTN CharSize;
  UINT64 Last;
  UINT64 Count;
  BOOLEAN CountOnly;
};

BOOLEAN SinkFull(const FORMAT_SINK *Sink) { return !Sink->CountOnly && Sink->Count >= Sink->Last; }

VOID StoreChar(FORMAT_SINK *Sink, UINT64 Position, UINT16 Char) {
  if (Sink->CharSize == 2) {
    Sink->Buffer[2 * Position] = (UINT8)Char;
    Sink->Buffer[2 * Position + 1] = (UINT8)(Char >> 8);
  } else {
    Sink->Buffer[Position] = (UINT8)Char;
  }
}

// Room for Wanted more characters: all of them when only counting.
UINT64 SinkRoom(const FORMAT_SINK *Sink, UINT64 Wanted) {
  if (Sink->CountOnly) {
    return Wanted;
  }
  UINT64 Room = Sink->Count < Sink->Last ? Sink->Last - Sink->Count : 0;
  return Wanted < Room ? Wanted : Room;
}

VOID PutRepeated(FORMAT_SINK *Sink, UINT16 Char, UINT64 Times) {
  UINT64 Fits = SinkRoom(Sink, Times);
  if (!Sink->CountOnly) {
    for (UINT64 Index = 0; Index < Fits; Index++) {
      StoreChar(Sink, Sink->Count + Index, Char);
    }
  }
  Sink->Count = SaturatingAdd(Sink->Count, Fits);
}

VOID PutChar(FORMAT_SINK *Sink, UINT16 Char) { PutRepeated(Sink, Char, 1); }

// Characters of a format string or of a text: 8-bit or 16-bit, read in
// place. Narrow characters are zero-extended.
struct CHAR_SOURCE {
  const VOID *Chars;
  UINTN CharSize;
};

UINT16 CharAt(CHAR_SOURCE Source, UINT64 Index) {
  if (Source.CharSize == 2) {
    return ((const CHAR16 *)Source.Chars)[Index];
  }
  return ((const UINT8 *)Source.Chars)[Index];
}

CHAR_SOURCE NarrowText(const CHAR8 *Text) { return {Text, 1}; }

// Characters before the terminator, at most Limit; no character past the
// limit is read.
UINT64 TextLength(CHAR_SOURCE Text, UINT64 Limit) {
  UINT64 Length = 0;
  while (Length < Limit && CharAt(Text, Length) != 0) {
    Length++;
  }
  return Length;
}

// The engine's own flags of one directive; every directive starts with all
// of them cleared.
struct DIRECTIVE {
  BOOLEAN LeftJustify;
  BOOLEAN PrefixPlus;
  BOOLEAN PrefixSpace;
  BOOLEAN Comma;
  BOOLEAN ZeroFill;
  BOOLEAN Long;
  BOOLEAN WidthGiven;
  BOOLEAN PrecisionGiven;
  UINT64 Width;
  UINT64 Precision;
};

VOID PutPadding(FORMAT_SINK *Sink, const DIRECTIVE *Directive, UINT64 Shown, BOOLEAN AfterText) {
  if (Directive->WidthGiven && Directive->LeftJustify == AfterText && Directive->Width > Shown) {
    PutRepeated(Sink, ' ', Directive->Width - Shown);
  }
}

// A string or text: pads to the precision in front, to the width on the
// justified side; an explicit precision also bounds the characters taken.
VOID PutText(FORMAT_SINK *Sink, const DIRECTIVE *Directive, CHAR_SOURCE Text, UINT64 DefaultPrecision) {
  UINT64 Precision = Directive->PrecisionGiven ? Directive->Precision : DefaultPrecision;
  UINT64 Length = TextLength(Text, Directive->PrecisionGiven ? Directive->Precision : MAX_COUNT);
  UINT64 Shown = Larger(Precision, Length);
  PutPadding(Sink, Directive, Shown, FALSE);
  PutRepeated(Sink, ' ', Shown - Length);
  UINT64 Fits = SinkRoom(Sink, Length);
  if (!Sink->CountOnly) {
    for (UINT64 Index = 0; Index < Fits; Index++) {
      StoreChar(Sink, Sink->Count + Index, CharAt(Text, Index));
    }
  }
  Sink->Count = SaturatingAdd(Sink->Count, Fits);
  PutPadding(Sink, Directive, Shown, TRUE);
}

// d, x, X and p: prefix, zeros to the precision, digits with optional
// commas, pads to the width. Digits are never cut except by the buffer.
VOID PutNumber(FORMAT_SINK *Sink, DIRECTIVE *Directive, UINT64 Magnitude, BOOLEAN Negative, UINT32 Base) {
  UINT16 Prefix = 0;
  if (Negative) {
    Prefix = '-';
  } else if (Directive->PrefixPlus) {
    Prefix = '+';
  } else if (Directive->PrefixSpace) {
    Prefix = ' ';
  }
  BOOLEAN Grouping = Base == 10 && Directive->Comma;
  UINT64 Precision = Directive->PrecisionGiven ? Directive->Precision : 1;
  if (Grouping) {
    Directive->ZeroFill = FALSE;
    Precision = 1;
  }

  CHAR8 Digits[DIGIT_SCRATCH_CHARS];
  UINTN DigitCount = 0;
  if (Magnitude != 0 || Precision != 0) {
    do {
      UINT32 Remainder = 0;
      Magnitude = U64DivRemU32(Magnitude, Base, &Remainder);
      Digits[DigitCount++] = DigitAlphabet[Remainder];
    } while (Magnitude != 0);
  }

  UINT64 Length = DigitCount;
  if (Grouping && DigitCount > 0) {
    Length += (DigitCount - 1) / 3;
  }
  if (Prefix != 0) {
    Length++;
    Precision = SaturatingAdd(Precision, 1);
  }
  if (Directive->ZeroFill && Directive->WidthGiven && !Directive->LeftJustify && !Directive->PrecisionGiven) {
    Precision = Directive->Width;
  }
  UINT64 Shown = Larger(Precision, Length);

  PutPadding(Sink, Directive, Shown, FALSE);
  if (Prefix != 0) {
    PutChar(Sink, Prefix);
  }
  PutRepeated(Sink, '0', Shown - Length);
  // Digits[] holds the least significant digit first.
  for (UINTN Left = DigitCount; Left > 0 && !SinkFull(Sink); Left--) {
    PutChar(Sink, (UINT8)Digits[Left - 1]);
    if (Grouping && Left > 1 && (Left - 1) % 3 == 0) {
      PutChar(Sink, ',');
    }
  }
  PutPadding(Sink, Directive, Shown, TRUE);
}

// A line feed in the format gives CR LF and takes a carriage return that
// follows it; a carriage return gives CR LF when a line feed follows (both
// taken), else CR alone. Index is just past First.
UINT64 LineEnd(CHAR_SOURCE Format, UINT64 Index, UINT16 First, CHAR16 *Text) {
  Text[0] = CHAR_CR;
  Text[1] = 0;
  Text[2] = 0;
  UINT16 Next = CharAt(Format, Index);
  if (First == CHAR_LF || Next == CHAR_LF) {
    Text[1] = CHAR_LF;
  }
  if ((First == CHAR_LF && Next == CHAR_CR) || (First == CHAR_CR && Next == CHAR_LF)) {
    Index++;
  }
  return Index;
}

const CHAR8 *StatusName(EFI_STATUS Status) {
  if (Status <= STATUS_LAST_NAMED_WARNING) {
    return StatusNames[Status];
  }
  UINT64 Code = Status & ~EFI_ERROR_BIT;
  if ((Status & EFI_ERROR_BIT) != 0 && Code >= 1 && Code <= STATUS_LAST_NAMED_ERROR) {
    return StatusNames[STATUS_LAST_NAMED_WARNING + Code];
  }
  return nullptr;
}

// The %g, %t and %r texts, formatted narrow into Scratch.
const CHAR8 *GuidText(const UINT8 *Guid, CHAR8 *Scratch) {
  if (Guid == nullptr) {
    return NullGuidText;
  }
  UINT64 Slots[11] = {LoadU32(Guid), LoadU16(Guid + 4), LoadU16(Guid + 6)};
  for (UINTN Index = 0; Index < 8; Index++) {
    Slots[3 + Index] = Guid[8 + Index];
  }
  FormatCore(Scratch, TEXT_SCRATCH_CHARS, 0, GuidFormat, Slots);
  return Scratch;
}

const CHAR8 *TimeText(const EFI_TIME *Time, CHAR8 *Scratch) {
  if (Time == nullptr) {
    return NullTimeText;
  }
  UINT64 Slots[5] = {Time->Month, Time->Day, Time->Year, Time->Hour, Time->Minute};
  FormatCore(Scratch, TEXT_SCRATCH_CHARS, 0, TimeFormat, Slots);
  return Scratch;
}

const CHAR8 *StatusText(EFI_STATUS Status, CHAR8 *Scratch) {
  const CHAR8 *Name = StatusName(Status);
  if (Name != nullptr) {
    return Name;
  }
  UINT64 Slots[1] = {(UINT32)Status};
  FormatCore(Scratch, TEXT_SCRATCH_CHARS, 0, UnnamedStatusFormat, Slots);
  return Scratch;
}

// The format being read and the argument slots not yet taken.
struct FORMAT_STATE {
  CHAR_SOURCE Format;
  UINT64 Index;
  const UINT64 *Arguments;
};

UINT64 NextArgument(FORMAT_STATE *State) { return *State->Arguments++; }

// Reads the flags, width and precision of a directive, up to its
// conversion character.
VOID ReadDirective(FORMAT_STATE *State, DIRECTIVE *Directive) {
  for (;;) {
    UINT16 Char = CharAt(State->Format, State->Index);
    if (Char >= '0' && Char <= '9') {
      if (Char == '0' && !Directive->PrecisionGiven) {
        Directive->ZeroFill = TRUE;
      }
      UINT64 Value = 0;
      while (Char >= '0' && Char <= '9') {
        UINT64 Digit = (UINT64)(Char - '0');
        Value = Value > (MAX_COUNT - Digit) / 10 ? MAX_COUNT : Value * 10 + Digit;
        State->Index++;
        Char = CharAt(State->Format, State->Index);
      }
      if (Directive->PrecisionGiven) {
        Directive->Precision = Value;
      } else {
        Directive->Width = Value;
        Directive->WidthGiven = TRUE;
      }
      continue;
    }
    switch (Char) {
      case '-':
        Directive->LeftJustify = TRUE;
        break;
      case '+':
        Directive->PrefixPlus = TRUE;
        break;
      case ' ':
        Directive->PrefixSpace = TRUE;
        break;
      case ',':
        Directive->Comma = TRUE;
        break;
      case '.':
        Directive->PrecisionGiven = TRUE;
        Directive->Precision = 0;
        break;
      case 'l':
      case 'L':
        Directive->Long = TRUE;
        break;
      case '*':
        if (Directive->PrecisionGiven) {
          Directive->Precision = NextArgument(State);
        } else {
          Directive->Width = NextArgument(State);
          Directive->WidthGiven = TRUE;
        }
        break;
      default:
        return;
    }
    State->Index++;
  }
}

// One directive, its '%' already taken. Returns FALSE when the format ends
// inside it.
BOOLEAN FormatDirective(FORMAT_SINK *Sink, FORMAT_STATE *State) {
  DIRECTIVE Directive = {};
  ReadDirective(State, &Directive);
  UINT16 Conversion = CharAt(State->Format, State->Index);
  if (Conversion == 0) {
    return FALSE;
  }
  State->Index++;

  CHAR8 Scratch[TEXT_SCRATCH_CHARS];
  switch (Conversion) {
    case 'd': {
      UINT64 Slot = NextArgument(State);
      INT64 Value = Directive.Long ? (INT64)Slot : (INT64)(INT32)(UINT32)Slot;
      // The magnitude in unsigned arithmetic, so that the most negative
      // value has one too.
      UINT64 Magnitude = Value < 0 ? 0 - (UINT64)Value : (UINT64)Value;
      PutNumber(Sink, &Directive, Magnitude, Value < 0, 10);
      break;
    }
    case 'X':
      Directive.ZeroFill = TRUE;
      [[fallthrough]];
    case 'x': {
      UINT64 Slot = NextArgument(State);
      PutNumber(Sink, &Directive, Directive.Long ? Slot : (UINT32)Slot, FALSE, 16);
      break;
    }
    case 'p':
      Directive.PrefixPlus = FALSE;
      Directive.PrefixSpace = FALSE;
      Directive.ZeroFill = TRUE;
      PutNumber(Sink, &Directive, NextArgument(State), FALSE, 16);
      break;
    case 's':
    case 'S': {
      const CHAR16 *String = (const CHAR16 *)NextArgument(State);
      PutText(Sink, &Directive, String != nullptr ? CHAR_SOURCE{String, 2} : NarrowText(NullStringText), 0);
      break;
    }
    case 'a': {
      const CHAR8 *String = (const CHAR8 *)NextArgument(State);
      PutText(Sink, &Directive, NarrowText(String != nullptr ? String : NullStringText), 0);
      break;
    }
    case 'c': {
      CHAR16 Text[2] = {(CHAR16)NextArgument(State), 0};
      PutText(Sink, &Directive, {Text, 2}, 1);
      break;
    }
    case 'g':
      PutText(Sink, &Directive, NarrowText(GuidText((const UINT8 *)NextArgument(State), Scratch)), 1);
      break;
    case 't':
      PutText(Sink, &Directive, NarrowText(TimeText((const EFI_TIME *)NextArgument(State), Scratch)), 1);
      break;
    case 'r':
      PutText(Sink, &Directive, NarrowText(StatusText(NextArgument(State), Scratch)), 1);
      break;
    case CHAR_LF:
    case CHAR_CR: {
      CHAR16 Text[3];
      State->Index = LineEnd(State->Format, State->Index, Conversion, Text);
      PutText(Sink, &Directive, {Text, 2}, 1);
      break;
    }
    default: {
      // Any other character, '%' included, stands for itself.
      CHAR16 Text[2] = {Conversion, 0};
      PutText(Sink, &Directive, {Text, 2}, 1);
      break;
    }
  }
  return TRUE;
}

}  // namespace

UINTN FormatCore(VOID *Buffer, UINTN Size, UINTN Flags, const VOID *Format, const UINT64 *Arguments) {
  BOOLEAN CountOnly = (Flags & FMT_COUNT_ONLY) != 0;
  if (!CountOnly && Size == 0) {
    return 0;
  }
  FORMAT_SINK Sink = {CountOnly ? nullptr : (UINT8 *)Buffer, (Flags & FMT_OUTPUT_WIDE) != 0 ? 2u : 1u,
                      CountOnly ? 0 : (UINT64)Size - 1, 0, CountOnly};
  FORMAT_STATE State = {{Format, (Flags & FMT_FORMAT_WIDE) != 0 ? 2u : 1u}, 0, Arguments};
  while (!SinkFull(&Sink)) {
    UINT16 Char = CharAt(State.Format, State.Index);
    if (Char == 0) {
      break;
    }
    State.Index++;
    if (Char == '%') {
      if (!FormatDirective(&Sink, &State)) {
        break;
      }
    } else if (Char == CHAR_LF || Char == CHAR_CR) {
      CHAR16 Text[3];
      State.Index = LineEnd(State.Format, State.Index, Char, Text);
      PutChar(&Sink, Text[0]);
      if (Text[1] != 0) {
        PutChar(&Sink, Text[1]);
      }
    } else {
      PutChar(&Sink, Char);
    }
  }
  if (!CountOnly) {
    StoreChar(&Sink, Sink.Count, 0);
  }
  return (UINTN)Sink.Count;
}

UINTN EFIAPI FormatWide(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...) {
  __builtin_ms_va_list Marker;
  __builtin_ms_va_start(Marker, Format);
  UINTN Count = FormatCore(Buffer, BufferSize / 2, FMT_FORMAT_WIDE | FMT_OUTPUT_WIDE, Format, (const UINT64 *)Marker);
  __builtin_ms_va_end(Marker);
  return Count;
}

UINTN EFIAPI FormatNarrow(VOID *Buffer, UINTN Size, UINTN Flags, const VOID *Format, ...) {
  __builtin_ms_va_list Marker;
  __builtin_ms_va_start(Marker, Format);
  UINTN Count = FormatCore(Buffer, Size, Flags, Format, (const UINT64 *)Marker);
  __builtin_ms_va_end(Marker);
  return Count;
}

UINTN FormatValue(VOID *Buffer, UINTN Flags, INT64 Value, UINTN Width, UINTN CharSize) {
  if (Width == 0 || (Flags & FMT_COMMA) != 0) {
    Flags &= ~FMT_ZERO_FILL;
  }
  if (Width == 0) {
    Width = FORMAT_VALUE_DEFAULT_WIDTH;
  }
  // At most Width characters; the terminator goes at the position after
  // the last one written.
  FORMAT_SINK Sink = {(UINT8 *)Buffer, CharSize == 2 ? 2u : 1u, Width, 0, FALSE};
  UINT32 Base = (Flags & FMT_HEX) != 0 ? 16 : 10;
  UINT64 Magnitude = (UINT64)Value;
  UINT64 FillWidth = Width;
  if (Value < 0 && Base == 10) {
    PutChar(&Sink, '-');
    Magnitude = 0 - (UINT64)Value;
    FillWidth--;
  }

  CHAR8 Digits[DIGIT_SCRATCH_CHARS];
  UINTN DigitCount = 0;
  do {
    UINT32 Remainder = 0;
    Magnitude = U64DivRemU32(Magnitude, Base, &Remainder);
    Digits[DigitCount++] = DigitAlphabet[Remainder];
  } while (Magnitude != 0);

  // Digits wider than the fill width get no zeros; they are cut at the
  // width instead.
  if ((Flags & FMT_ZERO_FILL) != 0 && FillWidth > DigitCount) {
    PutRepeated(&Sink, '0', FillWidth - DigitCount);
  }
  BOOLEAN Grouping = (Flags & FMT_COMMA) != 0;
  for (UINTN Left = DigitCount; Left > 0 && !SinkFull(&Sink); Left--) {
    PutChar(&Sink, (UINT8)Digits[Left - 1]);
    if (Grouping && Left > 1 && (Left - 1) % 3 == 0) {
      PutChar(&Sink, ',');
    }
  }
  StoreChar(&Sink, Sink.Count, 0);
  return (UINTN)Sink.Count;
}

UINTN FormatValueWide(CHAR16 *Buffer, UINTN Flags, INT64 Value, UINTN Width) {
  return FormatValue(Buffer, Flags, Value, Width, 2);
}
