// SPDX-License-Identifier: BSD-2-Clause-Patent
// The opcode buffer and its emitters: growth, the bytes of each opcode as
// the UEFI specification lays it out, and the requests that are refused
// with nothing written.
#include "hii/ifr_builder.h"

#include <gtest/gtest.h>

#include "support/ifr_test_support.h"

namespace {

using test::Bytes;
using test::emitted;
using test::OpCodeBuffer;
using test::operator+;
using test::UnitPool;

// 01234567-89AB-CDEF-0123-456789ABCDEF and its bytes as they stand in an
// opcode.
constexpr EFI_GUID kGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
// The first three GUID fields are integers stored low byte first, so 0x01234567 stands as 67 45 23
// 01 and 0x89AB as AB 89. The last eight bytes are an array and keep their order.
const Bytes kGuidBytes = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                          0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

class IfrBuilder : public testing::Test {
 protected:
  // What the buffer holds from its start to its end, emitted or not.
  Bytes whole(const IFR_OPCODE_BUFFER *buffer) { return Bytes(buffer->Buffer, buffer->Buffer + buffer->BufferSize); }
  // Locals of a test body are destroyed before the fixture's members, so the pool outlives every
  // OpCodeBuffer a test declares.
  UnitPool pool;
};

TEST_F(IfrBuilder, NewBufferIsEmptyAndFreeReleasesBoth) {
  size_t before = pool.liveAllocations();
  IFR_OPCODE_BUFFER *buffer = IfrBufferCreate();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->Position, 0u);
  EXPECT_EQ(buffer->BufferSize, 512u);
  // One allocation is the IFR_OPCODE_BUFFER itself, the other the 512-byte block its Buffer points
  // to. Counting against the earlier total keeps the check independent of what the fixture holds
  // already.
  EXPECT_EQ(pool.liveAllocations(), before + 2);
  IfrBufferFree(buffer);
  EXPECT_EQ(pool.liveAllocations(), before);
}

TEST_F(IfrBuilder, CreateFailsWhenEitherAllocationFails) {
  size_t before = pool.liveAllocations();
  // With 1 the first allocation fails and nothing has to be undone. With 2 the first has
  // succeeded, so the live count only returns to its start if that allocation is released before
  // null is returned.
  for (unsigned failing : {1u, 2u}) {
    SCOPED_TRACE(failing);
    // The failing allocation is given by its running number, so it is worked out anew in each
    // round from the count so far: after 7 allocations, failing 2 names number 9.
    pool.platform().memory().faults().failNth = {pool.platform().memory().allocationCount() + failing};
    EXPECT_EQ(IfrBufferCreate(), nullptr);
    EXPECT_EQ(pool.liveAllocations(), before);
  }
}

// Reservations in a new buffer: where each starts and how large the buffer
// is afterwards. Growth adds the request and 512 more.
struct ReserveCase {
  const char *name;
  // The three vectors run in parallel: entry i of offsets and bufferSizes is what request i of
  // sizes must give. The test loops over sizes, so the other two need at least as many entries.
  std::vector<UINTN> sizes;
  std::vector<UINTN> offsets;
  std::vector<UINTN> bufferSizes;
};

void PrintTo(const ReserveCase &c, std::ostream *out) { *out << c.name; }

class Reserve : public IfrBuilder, public testing::WithParamInterface<ReserveCase> {};

TEST_P(Reserve, StartsAtThePositionAndGrowsByTheRequestAnd512) {
  const ReserveCase &c = GetParam();
  OpCodeBuffer buffer;
  for (size_t i = 0; i < c.sizes.size(); i++) {
    SCOPED_TRACE(i);
    UINT8 *start = IfrBufferReserve(buffer.buffer, c.sizes[i]);
    ASSERT_NE(start, nullptr);
    // Buffer is read again after each call because growth may have moved the block; the start is
    // compared with the current block, not an earlier one.
    EXPECT_EQ(start, buffer->Buffer + c.offsets[i]);
    EXPECT_EQ(buffer->BufferSize, c.bufferSizes[i]);
    EXPECT_EQ(buffer->Position, c.offsets[i] + c.sizes[i]);
  }
}

// Growth happens only when the request passes the end. 600 in a new buffer gives 512 + 600 + 512 =
// 1624, while 512 fits exactly and leaves the size alone. In GrownTwice the 1024 bytes fill 600 to
// 1624 without growth, and one byte more gives 1624 + 1 + 512 = 2137. A request of 0 on a full
// buffer also succeeds and returns the address just past its last byte.
INSTANTIATE_TEST_SUITE_P(IfrBuilder, Reserve,
                         testing::Values(ReserveCase{"SixHundredInANewBuffer", {600}, {0}, {1624}},
                                         ReserveCase{"ExactlyTheInitialSize", {512}, {0}, {512}},
                                         ReserveCase{"OneByteMore", {513}, {0}, {1537}},
                                         ReserveCase{"FullThenOneByte", {500, 12, 1}, {0, 500, 512}, {512, 512, 1025}},
                                         ReserveCase{"NothingAtTheEnd", {512, 0}, {0, 512}, {512, 512}},
                                         ReserveCase{"GrownTwice", {600, 1024, 1}, {0, 600, 1624}, {1624, 1624, 2137}}),
                         [](const testing::TestParamInfo<ReserveCase> &info) { return std::string(info.param.name); });

TEST_F(IfrBuilder, GrowthKeepsTheContentAndZeroFillsTheRest) {
  OpCodeBuffer buffer;
  UINT8 *first = IfrBufferReserve(buffer.buffer, 4);
  ASSERT_NE(first, nullptr);
  const Bytes content = {0x11, 0x22, 0x33, 0x44};
  std::copy(content.begin(), content.end(), first);
  // Taken after the four bytes are written and before the growth. Bytes 4 to 511 were never
  // written, so their values are recorded here instead of being assumed.
  Bytes before = whole(buffer.buffer);
  ASSERT_NE(IfrBufferReserve(buffer.buffer, 600), nullptr);
  // The old block's 512 bytes, unwritten ones included, then zeros.
  Bytes expected = before + Bytes(600 + 512, 0x00);
  // The comparison runs to BufferSize, so it checks the new size as well: 512 old bytes and 1112
  // zeros make 1624.
  EXPECT_EQ(whole(buffer.buffer), expected);
}

TEST_F(IfrBuilder, FailedGrowthLeavesTheBufferAsItWas) {
  OpCodeBuffer buffer;
  ASSERT_NE(IfrBufferReserve(buffer.buffer, 500), nullptr);
  UINT8 *block = buffer->Buffer;
  pool.failAllocations(true);
  // 500 + 13 is 513, one byte more than the block holds, so this is the smallest request here that
  // needs an allocation.
  EXPECT_EQ(IfrBufferReserve(buffer.buffer, 13), nullptr);
  EXPECT_EQ(buffer->Buffer, block);
  EXPECT_EQ(buffer->BufferSize, 512u);
  EXPECT_EQ(buffer->Position, 500u);
  // What still fits needs no allocation.
  EXPECT_EQ(IfrBufferReserve(buffer.buffer, 12), block + 500);
  pool.failAllocations(false);
}

TEST_F(IfrBuilder, RequestWhoseGrownSizeWouldWrapIsRefused) {
  OpCodeBuffer buffer;
  ASSERT_NE(IfrBufferReserve(buffer.buffer, 10), nullptr);
  // The sizes wrap at different sums. With Position at 10, the largest value gives 9 and the next
  // one gives 0, so Position plus size would seem to fit. The third does not wrap there, but 512 +
  // size + 512 comes to exactly 0, so the grown size needs a check of its own.
  for (UINTN size : {~(UINTN)0, ~(UINTN)0 - 9, ~(UINTN)0 - 1023}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(IfrBufferReserve(buffer.buffer, size), nullptr);
    EXPECT_EQ(buffer->BufferSize, 512u);
    EXPECT_EQ(buffer->Position, 10u);
  }
}

// The common emitter: the header it writes, how much it takes, and the
// sizes it refuses. The template's first two bytes are overwritten by the
// header; the extension after the copied bytes is left unwritten.
struct OpCodeCase {
  const char *name;
  UINTN opCodeSize;
  UINTN extensionSize;
  UINT8 scope;
  bool accepted;
  // The low seven bits hold the total length and bit 7 the scope: a scoped opcode of 6 bytes gives
  // 0x80 | 6 = 0x86. Refused cases leave this at 0 and it is not compared.
  UINT8 lengthByte;
};

void PrintTo(const OpCodeCase &c, std::ostream *out) { *out << c.name; }

class EmitOpCode : public IfrBuilder, public testing::WithParamInterface<OpCodeCase> {};

TEST_P(EmitOpCode, WritesTheHeaderAndTheTemplateOrNothing) {
  const OpCodeCase &c = GetParam();
  OpCodeBuffer buffer;
  // An End opcode goes in first so that the tested opcode starts at offset 2. This shows that it
  // is placed at Position and not at the start of the block, and that a refusal keeps what was
  // there before.
  ASSERT_NE(IfrEmitEnd(buffer.buffer), nullptr);
  // This copy serves both outcomes: a refused request must leave the block equal to it, and an
  // accepted one must leave the extension bytes as they stand in it.
  Bytes before = whole(buffer.buffer);
  // 127 bytes is the longest opcode accepted. The cases of 128 and 130 ask for more than the
  // template holds, so they have to be refused before anything is copied from it.
  Bytes templateBytes(127);
  for (size_t i = 0; i < templateBytes.size(); i++) {
    // The values run from 0x80 to 0xFE without repeating, so a copy that starts or ends at the
    // wrong byte shows up in the comparison.
    templateBytes[i] = static_cast<uint8_t>(0x80 + i);
  }
  UINT8 *opcode = IfrEmitOpCode(buffer.buffer, templateBytes.data(), 0x42, c.opCodeSize, c.extensionSize, c.scope);
  if (!c.accepted) {
    EXPECT_EQ(opcode, nullptr);
    EXPECT_EQ(buffer->Position, 2u);
    EXPECT_EQ(whole(buffer.buffer), before);
    return;
  }
  ASSERT_EQ(opcode, buffer->Buffer + 2);
  size_t total = c.opCodeSize + c.extensionSize;
  EXPECT_EQ(buffer->Position, 2 + total);
  // For WithExtension the total is 18 + 3 = 21, or 0x15. After the End come the opcode and length,
  // template bytes 2 to 17, and then bytes 20 to 22 of the earlier copy as the extension. The
  // ranges are valid only for accepted sizes, which is why refused cases return earlier.
  Bytes expected = Bytes{0x29, 0x02, 0x42, c.lengthByte} +
                   Bytes(templateBytes.begin() + 2, templateBytes.begin() + c.opCodeSize) +
                   Bytes(before.begin() + 2 + c.opCodeSize, before.begin() + 2 + total);
  EXPECT_EQ(emitted(*buffer.buffer), expected);
}

// The accepted cases reach the limit of 127 both alone and as 18 + 109. In the last two the sum
// wraps: 18 plus the largest value is 17, and 4 plus the largest value less one is 2, a length the
// header alone could have. Checking only the sum would let them through, so the parts must be
// checked too.
INSTANTIATE_TEST_SUITE_P(
    IfrBuilder, EmitOpCode,
    testing::Values(OpCodeCase{"HeaderOnly", 2, 0, 0, true, 0x02}, OpCodeCase{"Scoped", 6, 0, 1, true, 0x86},
                    OpCodeCase{"WithExtension", 18, 3, 0, true, 0x15},
                    OpCodeCase{"LongestOpCode", 127, 0, 1, true, 0xFF},
                    OpCodeCase{"LongestWithExtension", 18, 109, 0, true, 0x7F},
                    OpCodeCase{"NoRoomForTheHeader", 1, 0, 0, false, 0}, OpCodeCase{"Empty", 0, 0, 0, false, 0},
                    OpCodeCase{"EmptyWithExtension", 0, 21, 0, false, 0},
                    // 128 would be written as length 0, which no walker gets past.
                    OpCodeCase{"Length128", 128, 0, 0, false, 0}, OpCodeCase{"ExtensionTo128", 18, 110, 0, false, 0},
                    OpCodeCase{"Length130", 130, 0, 0, false, 0},
                    // A size below 18 handed on as an extension of 18 - size.
                    OpCodeCase{"WrappedExtension", 18, ~(UINTN)0, 0, false, 0},
                    OpCodeCase{"ExtensionWrapsToTwo", 4, ~(UINTN)0 - 1, 0, false, 0}),
    [](const testing::TestParamInfo<OpCodeCase> &info) { return std::string(info.param.name); });

TEST_F(IfrBuilder, EndIsItsHeaderOnly) {
  OpCodeBuffer buffer;
  UINT8 *end = IfrEmitEnd(buffer.buffer);
  EXPECT_EQ(end, buffer->Buffer);
  EXPECT_EQ(emitted(*buffer.buffer), (Bytes{0x29, 0x02}));
}

TEST_F(IfrBuilder, BytesAreAppendedAsTheyAre) {
  OpCodeBuffer buffer;
  const Bytes data = {0x01, 0x02, 0x03};
  ASSERT_NE(IfrEmitEnd(buffer.buffer), nullptr);
  EXPECT_EQ(IfrEmitBytes(buffer.buffer, data.data(), data.size()), buffer->Buffer + 2);
  EXPECT_EQ(emitted(*buffer.buffer), (Bytes{0x29, 0x02, 0x01, 0x02, 0x03}));
}

// GUID opcodes of each size: 18 to 127 bytes are accepted, the GUID at
// byte 2 and the bytes after it left as the buffer held them.
struct GuidCase {
  UINTN opCodeSize;
  bool accepted;
};

void PrintTo(const GuidCase &c, std::ostream *out) { *out << "opcode size " << c.opCodeSize; }

class EmitGuid : public IfrBuilder, public testing::WithParamInterface<GuidCase> {};

TEST_P(EmitGuid, HoldsTheGuidOrIsRefused) {
  const GuidCase &c = GetParam();
  OpCodeBuffer buffer;
  Bytes before = whole(buffer.buffer);
  UINT8 *opcode = IfrEmitGuid(buffer.buffer, &kGuid, c.opCodeSize);
  if (!c.accepted) {
    EXPECT_EQ(opcode, nullptr);
    EXPECT_EQ(buffer->Position, 0u);
    EXPECT_EQ(whole(buffer.buffer), before);
    return;
  }
  ASSERT_EQ(opcode, buffer->Buffer);
  // With size 21 the length byte is 0x15, and bytes 18 to 20 come from the earlier copy. With size
  // 18 that last range is empty and the opcode ends with the GUID.
  Bytes expected = Bytes{0x5F, static_cast<uint8_t>(c.opCodeSize)} + kGuidBytes +
                   Bytes(before.begin() + 18, before.begin() + c.opCodeSize);
  EXPECT_EQ(emitted(*buffer.buffer), expected);
}

// 18 is the 2-byte header plus the 16-byte GUID, so 17 is one short. Sizes above 127 do not fit
// the seven length bits: cut to them, 130 would read as 2.
INSTANTIATE_TEST_SUITE_P(IfrBuilder, EmitGuid,
                         testing::Values(GuidCase{18, true}, GuidCase{21, true}, GuidCase{127, true},
                                         GuidCase{17, false}, GuidCase{2, false}, GuidCase{0, false},
                                         GuidCase{128, false}, GuidCase{130, false}, GuidCase{255, false}),
                         [](const testing::TestParamInfo<GuidCase> &info) {
                           return "Size" + std::to_string(info.param.opCodeSize);
                         });

TEST_F(IfrBuilder, LabelAsTheSetupPageBuildsIt) {
  OpCodeBuffer buffer;
  UINT8 *label = IfrEmitGuid(buffer.buffer, &gIfrExtensionGuid, 21);
  ASSERT_NE(label, nullptr);
  // The emitter leaves the bytes after the GUID to its caller, who fills them through the returned
  // pointer. That must happen before another reservation, since growth can move the block.
  label[18] = 0x00;
  label[19] = 0x01;
  label[20] = 0x48;
  // 0F0B1735-87A0-4193-B266-538C38AF48CE, extended opcode 0, label 0x4801.
  Bytes expected = {0x5F, 0x15, 0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41, 0xB2,
                    0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE, 0x00, 0x01, 0x48};
  EXPECT_EQ(emitted(*buffer.buffer), expected);
}

// Options of every value type: only the two default bits of the flags are
// kept, and the value takes its type's width from the low bytes of Value.
struct OptionCase {
  const char *name;
  UINT8 flags;
  UINT8 type;
  UINT64 value;
  UINT8 width;  // 0: the type has none and the option is refused
  Bytes bytes;
};

void PrintTo(const OptionCase &c, std::ostream *out) { *out << c.name; }

class EmitOneOfOption : public IfrBuilder, public testing::WithParamInterface<OptionCase> {};

TEST_P(EmitOneOfOption, KeepsTheDefaultBitsAndTheValueWidth) {
  const OptionCase &c = GetParam();
  // The width is checked apart from the emitted bytes, so a failure tells whether the width or the
  // emitter is wrong.
  EXPECT_EQ(IfrValueWidth(c.type), c.width);
  OpCodeBuffer buffer;
  UINT8 *option = IfrEmitOneOfOption(buffer.buffer, 0x1D0E, c.flags, c.type, c.value);
  EXPECT_EQ(option, c.width == 0 ? nullptr : buffer->Buffer);
  EXPECT_EQ(emitted(*buffer.buffer), c.bytes);
}

// The length byte is 6 plus the width, so a 2-byte value gives 8. Flags are masked to 0x30: 0x11
// becomes 0x10, 0x2F becomes 0x20 and 0x40 becomes 0. Values larger than their width are cut, not
// refused: Time keeps DD CC BB of 0xAABBCCDD.
INSTANTIATE_TEST_SUITE_P(
    IfrBuilder, EmitOneOfOption,
    testing::Values(
        OptionCase{"DefaultOfATwoByteValue", 0x11, 1, 0x02E8, 2, {0x09, 0x08, 0x0E, 0x1D, 0x10, 0x01, 0xE8, 0x02}},
        OptionCase{"AllFlagBits", 0xFF, 0, 0x1234, 1, {0x09, 0x07, 0x0E, 0x1D, 0x30, 0x00, 0x34}},
        OptionCase{
            "Manufacturing", 0x2F, 2, 0x11223344, 4, {0x09, 0x0A, 0x0E, 0x1D, 0x20, 0x02, 0x44, 0x33, 0x22, 0x11}},
        OptionCase{"NoFlags",
                   0x00,
                   3,
                   0x0102030405060708,
                   8,
                   {0x09, 0x0E, 0x0E, 0x1D, 0x00, 0x03, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        OptionCase{"Boolean", 0x10, 4, 0x0101, 1, {0x09, 0x07, 0x0E, 0x1D, 0x10, 0x04, 0x01}},
        OptionCase{"Time", 0x00, 5, 0xAABBCCDD, 3, {0x09, 0x09, 0x0E, 0x1D, 0x00, 0x05, 0xDD, 0xCC, 0xBB}},
        OptionCase{"Date", 0x00, 6, 0x99AABBCCDD, 4, {0x09, 0x0A, 0x0E, 0x1D, 0x00, 0x06, 0xDD, 0xCC, 0xBB, 0xAA}},
        OptionCase{"String", 0x40, 7, 0x123456, 2, {0x09, 0x08, 0x0E, 0x1D, 0x00, 0x07, 0x56, 0x34}},
        OptionCase{"OtherIsRefused", 0x10, 8, 1, 0, {}}, OptionCase{"RefIsRefused", 0x10, 12, 1, 0, {}},
        OptionCase{"TypeFFIsRefused", 0x10, 0xFF, 1, 0, {}}),
    [](const testing::TestParamInfo<OptionCase> &info) { return std::string(info.param.name); });

// The question of UART instance 0 as the setup page inserts it, RS232 the
// default: 17 + 7 + 7 + 2 = 33 bytes, after a label that was there first.
TEST_F(IfrBuilder, OneOfWithTwoOneByteOptionsIs33Bytes) {
  OpCodeBuffer buffer;
  OpCodeBuffer options;
  ASSERT_NE(IfrEmitEnd(buffer.buffer), nullptr);
  ASSERT_NE(IfrEmitOneOfOption(options.buffer, 29, 0x10, 0, 0), nullptr);
  ASSERT_NE(IfrEmitOneOfOption(options.buffer, 30, 0x00, 0, 1), nullptr);
  UINT8 *question = IfrEmitOneOf(buffer.buffer, 0x4850, 0x4000, 61, 28, 31, 0x04, 0x00, options.buffer);
  EXPECT_EQ(question, buffer->Buffer + 2);
  Bytes expected = Bytes{0x29, 0x02} + Bytes{0x05, 0x91, 0x1C, 0x00, 0x1F, 0x00, 0x50, 0x48, 0x00,
                                             0x40, 0x3D, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00} +
                   Bytes{0x09, 0x07, 0x1D, 0x00, 0x10, 0x00, 0x00} + Bytes{0x09, 0x07, 0x1E, 0x00, 0x00, 0x00, 0x01} +
                   Bytes{0x29, 0x02};
  EXPECT_EQ(emitted(*buffer.buffer), expected);
  EXPECT_EQ(emitted(*buffer.buffer).size(), 2u + 33u);
}

// The one-of's length by its storage size, with no options: minimum,
// maximum and step zero in that width, then the end.
struct OneOfSizeCase {
  UINT8 oneOfFlags;
  UINT8 length;
};

void PrintTo(const OneOfSizeCase &c, std::ostream *out) { *out << "flags " << int(c.oneOfFlags); }

class OneOfSize : public IfrBuilder, public testing::WithParamInterface<OneOfSizeCase> {};

TEST_P(OneOfSize, FollowsTheStorageSize) {
  const OneOfSizeCase &c = GetParam();
  OpCodeBuffer buffer;
  OpCodeBuffer options;
  ASSERT_EQ(IfrEmitOneOf(buffer.buffer, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B, c.oneOfFlags, options.buffer),
            buffer->Buffer);
  Bytes expected = Bytes{0x05, static_cast<uint8_t>(0x80 | c.length),
                         0x08, 0x07,
                         0x0A, 0x09,
                         0x02, 0x01,
                         0x04, 0x03,
                         0x06, 0x05,
                         0x0B, c.oneOfFlags} +
                   Bytes(c.length - 14, 0x00) + Bytes{0x29, 0x02};
  EXPECT_EQ(emitted(*buffer.buffer), expected);
}

INSTANTIATE_TEST_SUITE_P(IfrBuilder, OneOfSize,
                         testing::Values(OneOfSizeCase{0x00, 17}, OneOfSizeCase{0x01, 20}, OneOfSizeCase{0x12, 26},
                                         OneOfSizeCase{0x13, 38}, OneOfSizeCase{0x30, 17}),
                         [](const testing::TestParamInfo<OneOfSizeCase> &info) {
                           return "Flags" + std::to_string(info.param.oneOfFlags);
                         });

// A one-of that cannot be completed because the buffer cannot grow, at
// each of its three parts: nothing of it stays and the result is null.
// Room is what is left of the 512 bytes: 17 for the one-of, 14 for two
// options, 2 for the end.
struct OneOfFailureCase {
  const char *name;
  UINTN room;
  bool completed;
};

void PrintTo(const OneOfFailureCase &c, std::ostream *out) { *out << c.name; }

class OneOfFailure : public IfrBuilder, public testing::WithParamInterface<OneOfFailureCase> {};

TEST_P(OneOfFailure, LeavesNoHalfBuiltQuestion) {
  const OneOfFailureCase &c = GetParam();
  OpCodeBuffer buffer;
  OpCodeBuffer options;
  ASSERT_NE(IfrEmitOneOfOption(options.buffer, 29, 0x10, 0, 0), nullptr);
  ASSERT_NE(IfrEmitOneOfOption(options.buffer, 30, 0x00, 0, 1), nullptr);
  ASSERT_NE(IfrBufferReserve(buffer.buffer, 512 - c.room), nullptr);
  pool.failAllocations(true);
  UINT8 *question = IfrEmitOneOf(buffer.buffer, 0x4850, 0x4000, 61, 28, 31, 0x04, 0x00, options.buffer);
  pool.failAllocations(false);
  if (c.completed) {
    EXPECT_EQ(question, buffer->Buffer + 512 - c.room);
    EXPECT_EQ(buffer->Position, 512 - c.room + 33);
  } else {
    EXPECT_EQ(question, nullptr);
    EXPECT_EQ(buffer->Position, 512 - c.room);
  }
  EXPECT_EQ(buffer->BufferSize, 512u);
}

INSTANTIATE_TEST_SUITE_P(IfrBuilder, OneOfFailure,
                         testing::Values(OneOfFailureCase{"NoRoomForTheOneOf", 16, false},
                                         OneOfFailureCase{"NoRoomForTheOptions", 17, false},
                                         OneOfFailureCase{"NoRoomForTheEnd", 32, false},
                                         OneOfFailureCase{"ExactlyEnough", 33, true}),
                         [](const testing::TestParamInfo<OneOfFailureCase> &info) {
                           return std::string(info.param.name);
                         });

// Every emitter on a full buffer that cannot grow: null, nothing written.
TEST_F(IfrBuilder, EveryEmitterWritesNothingWhenTheBufferCannotGrow) {
  OpCodeBuffer buffer;
  OpCodeBuffer options;
  ASSERT_NE(IfrBufferReserve(buffer.buffer, 511), nullptr);
  Bytes before = whole(buffer.buffer);
  const UINT8 data[2] = {1, 2};
  pool.failAllocations(true);
  EXPECT_EQ(IfrEmitBytes(buffer.buffer, data, 2), nullptr);
  EXPECT_EQ(IfrEmitEnd(buffer.buffer), nullptr);
  EXPECT_EQ(IfrEmitGuid(buffer.buffer, &kGuid, 18), nullptr);
  EXPECT_EQ(IfrEmitOneOfOption(buffer.buffer, 1, 0, 0, 0), nullptr);
  EXPECT_EQ(IfrEmitOneOf(buffer.buffer, 1, 2, 3, 4, 5, 0, 0, options.buffer), nullptr);
  pool.failAllocations(false);
  EXPECT_EQ(buffer->Position, 511u);
  EXPECT_EQ(whole(buffer.buffer), before);
}

}  // namespace
