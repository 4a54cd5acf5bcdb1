// SPDX-License-Identifier: BSD-2-Clause-Patent
// The format engine and the number-to-text routine on any format string,
// argument slots and buffer size. Nothing is written outside the buffer
// (guard bytes follow it), counting writes nothing, a bounded result is the
// prefix of the unbounded one, and huge widths return at once.
//
// Input: a 16-byte head, then 8 bytes per argument slot, then the format.
//   0      bit 0 wide format, bit 1 wide output, bit 2 count only
//   1-2    buffer size in characters (little-endian, modulo 1024)
//   3      number of slot values that follow (modulo 17)
//   4      FormatValue flags
//   5      FormatValue width (modulo 64)
//   6      bit 0: FormatValue writes 2-byte characters
//   8-15   FormatValue value
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/text_format.h"

namespace {

constexpr size_t kHeadBytes = 16;
constexpr size_t kGuardBytes = 32;
constexpr uint8_t kGuard = 0xA5;
// A full text longer than this is only counted, not written out whole.
constexpr uint64_t kLongestWrittenText = 4096;

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

uint64_t load64(const uint8_t *bytes) {
  uint64_t value = 0;
  std::memcpy(&value, bytes, 8);
  return value;
}

// What each argument slot is read as, from the directive grammar: '*'
// takes a number, s S a g t a pointer, d x X p c r a number.
enum class Slot { Number, Pointer };

template <class Char>
std::vector<Slot> slotKinds(const Char *format) {
  std::vector<Slot> kinds;
  for (size_t i = 0; format[i] != 0; i++) {
    if (format[i] != '%') {
      continue;
    }
    i++;
    for (;; i++) {
      Char c = format[i];
      if (c == '*') {
        kinds.push_back(Slot::Number);
      } else if (!(c == '-' || c == '+' || c == ' ' || c == ',' || c == '.' || c == 'l' || c == 'L' ||
                   (c >= '0' && c <= '9'))) {
        break;
      }
    }
    Char c = format[i];
    if (c == 0) {
      break;
    }
    if (c == 's' || c == 'S' || c == 'a' || c == 'g' || c == 't') {
      kinds.push_back(Slot::Pointer);
    } else if (c == 'd' || c == 'x' || c == 'X' || c == 'p' || c == 'c' || c == 'r') {
      kinds.push_back(Slot::Number);
    }
  }
  return kinds;
}

// Output in a buffer of `size` characters with a guard zone after it.
struct Run {
  std::vector<uint8_t> bytes;
  UINTN count;
};

Run format(UINTN size, UINTN flags, const void *fmt, const std::vector<UINT64> &slots, size_t charSize) {
  Run run;
  run.bytes.assign(size * charSize + kGuardBytes, kGuard);
  run.count = FormatCore(run.bytes.data(), size, flags, fmt, slots.data());
  for (size_t i = size * charSize; i < run.bytes.size(); i++) {
    check(run.bytes[i] == kGuard);
  }
  return run;
}

template <class Char>
void fuzzFormat(const uint8_t *head, const std::vector<UINT64> &values, const uint8_t *arena, const Char *fmt) {
  UINTN flags = ((head[0] & 1) ? FMT_FORMAT_WIDE : 0) | ((head[0] & 2) ? FMT_OUTPUT_WIDE : 0);
  size_t charSize = (head[0] & 2) ? 2 : 1;
  UINTN size = (head[1] | (head[2] << 8)) % 1024;

  // Pointer slots lead into the arena (whose strings are terminated) or
  // are null; number slots take the input's values as they are.
  std::vector<Slot> kinds = slotKinds(fmt);
  std::vector<UINT64> slots(kinds.size() + 1);
  for (size_t i = 0; i < kinds.size(); i++) {
    UINT64 value = values.empty() ? 0 : values[i % values.size()];
    if (kinds[i] == Slot::Pointer) {
      value = (value & 0xFF) == 0 ? 0 : (UINT64)(uintptr_t)(arena + 8 * ((value >> 8) % 4));
    }
    slots[i] = value;
  }

  // Counting writes nothing, with or without a buffer.
  UINTN full = FormatCore(nullptr, 0, flags | FMT_COUNT_ONLY, fmt, slots.data());
  Run counted = format(size, flags | FMT_COUNT_ONLY, fmt, slots, charSize);
  check(counted.count == full);
  for (uint8_t byte : counted.bytes) {
    check(byte == kGuard);
  }

  Run bounded = format(size, flags, fmt, slots, charSize);
  if (size == 0) {
    check(bounded.count == 0);
    return;
  }
  check(bounded.count == (full < size - 1 ? full : size - 1));
  for (size_t b = 0; b < charSize; b++) {
    check(bounded.bytes[bounded.count * charSize + b] == 0);
  }
  if (full < kLongestWrittenText) {
    Run whole = format(full + 1, flags, fmt, slots, charSize);
    check(whole.count == full);
    check(std::memcmp(whole.bytes.data(), bounded.bytes.data(), bounded.count * charSize) == 0);
  }
}

void fuzzValue(const uint8_t *head) {
  UINTN flags = head[4];
  UINTN width = head[5] % 64;
  UINTN charSize = (head[6] & 1) ? 2 : 1;
  INT64 value = (INT64)load64(head + 8);
  UINTN chars = (width == 0 ? FORMAT_VALUE_DEFAULT_WIDTH : width) + 1;
  std::vector<uint8_t> buffer(chars * charSize + kGuardBytes, kGuard);
  UINTN count = FormatValue(buffer.data(), flags, value, width, charSize);
  check(count < chars);
  for (size_t b = 0; b < charSize; b++) {
    check(buffer[count * charSize + b] == 0);
  }
  for (size_t i = chars * charSize; i < buffer.size(); i++) {
    check(buffer[i] == kGuard);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeadBytes) {
    return 0;
  }
  const uint8_t *head = data;
  fuzzValue(head);

  size_t at = kHeadBytes;
  std::vector<UINT64> values;
  for (unsigned i = 0; i < head[3] % 17 && at + 8 <= size; i++, at += 8) {
    values.push_back(load64(data + at));
  }
  // The arena: 64 bytes of the slot values, ending in a wide terminator,
  // 8-byte aligned so that a GUID or EFI_TIME may sit at any of its four
  // starting points.
  alignas(8) uint8_t arena[66] = {};
  for (size_t i = 0; i < values.size() && i < 8; i++) {
    std::memcpy(arena + 8 * i, &values[i], 8);
  }

  if (head[0] & 1) {
    std::vector<CHAR16> fmt((size - at) / 2 + 1, 0);
    std::memcpy(fmt.data(), data + at, (size - at) / 2 * 2);
    fuzzFormat(head, values, arena, fmt.data());
  } else {
    std::vector<CHAR8> fmt(size - at + 1, 0);
    std::memcpy(fmt.data(), data + at, size - at);
    fuzzFormat(head, values, arena, fmt.data());
  }
  return 0;
}
