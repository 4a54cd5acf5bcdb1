// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup form set built with the front-page option names the platform
// setup class after its own GUID: its FORM_SET opcode, found with the
// emulated firmware's IFR reader, carries two class GUIDs (the count in
// its flags, the length grown by one GUID), and everything else in the
// form package is the default build's, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "setup/setup_resources.h"
#include "setup/setup_variable.h"
#include "sim/hii/ifr_parser.h"
#include "support/front_page_forms.h"

namespace {

// The array's u32 size, then the forms package: its 4-byte header, then
// the opcodes.
constexpr size_t kOpcodesAt = 4 + 4;
// In a FORM_SET opcode: the form set GUID at 2, the flags byte (class
// GUID count in bits 0-1) at 22, the class GUIDs from 23.
constexpr size_t kFormSetGuidAt = 2;
constexpr size_t kFlagsAt = 22;
constexpr size_t kClassGuidsAt = 23;
constexpr uint8_t kFormSetOp = 0x0E;
constexpr EFI_GUID kPlatformSetupClass = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};

struct FormSetOpcode {
  size_t offset;  // from the first opcode
  size_t length;
  std::vector<EFI_GUID> classGuids;
  EFI_GUID guid;
};

EFI_GUID guidAt(const uint8_t *at) {
  EFI_GUID guid;
  std::memcpy(&guid, at, sizeof guid);
  return guid;
}

bool sameGuid(const EFI_GUID &a, const EFI_GUID &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<FormSetOpcode> formSets(const uint8_t *array, size_t size) {
  std::vector<FormSetOpcode> found;
  sim::IfrReader reader(array + kOpcodesAt, size - kOpcodesAt);
  while (std::optional<sim::IfrOpcode> op = reader.next()) {
    if (op->code != kFormSetOp) {
      continue;
    }
    FormSetOpcode formSet{op->offset, op->length, {}, guidAt(op->bytes + kFormSetGuidAt)};
    for (size_t i = 0; i < (op->bytes[kFlagsAt] & 0x03u); i++) {
      formSet.classGuids.push_back(guidAt(op->bytes + kClassGuidsAt + i * sizeof(EFI_GUID)));
    }
    found.push_back(formSet);
  }
  EXPECT_FALSE(reader.failed());
  return found;
}

TEST(SetupFrontPage, TheOptionAddsThePlatformSetupClassAndNothingElse) {
  const auto &plain = gSioSetupFormResource.Array;
  const auto &front = gSioSetupFormResourceFrontPage.Array;
  std::vector<FormSetOpcode> plainSets = formSets(plain, sizeof plain);
  std::vector<FormSetOpcode> frontSets = formSets(front, sizeof front);
  ASSERT_EQ(plainSets.size(), 1u);
  ASSERT_EQ(frontSets.size(), 1u);
  const FormSetOpcode &one = plainSets[0], &two = frontSets[0];

  ASSERT_EQ(one.classGuids.size(), 1u);
  EXPECT_TRUE(sameGuid(one.classGuids[0], gSioSetupFormSetGuid));
  ASSERT_EQ(two.classGuids.size(), 2u);
  EXPECT_TRUE(sameGuid(two.classGuids[0], gSioSetupFormSetGuid));
  EXPECT_TRUE(sameGuid(two.classGuids[1], kPlatformSetupClass));
  EXPECT_TRUE(sameGuid(two.guid, one.guid));
  EXPECT_EQ(two.length, one.length + sizeof(EFI_GUID));
  EXPECT_EQ(two.length, kClassGuidsAt + 2 * sizeof(EFI_GUID));

  // The package grows by the GUID: its u24 length, and the array's size.
  auto u24 = [](const uint8_t *at) { return size_t(at[0]) | size_t(at[1]) << 8 | size_t(at[2]) << 16; };
  EXPECT_EQ(u24(front + 4), u24(plain + 4) + sizeof(EFI_GUID));
  EXPECT_EQ(front[7], plain[7]);  // the package type
  // Before the class GUIDs (the opcode's length byte and its flags aside)
  // and after them, the bytes are the default build's.
  ASSERT_EQ(two.offset, one.offset);
  size_t lengthByte = kOpcodesAt + one.offset + 1;
  size_t flags = kOpcodesAt + one.offset + kFlagsAt;
  size_t plainAfter = kOpcodesAt + one.offset + one.length;
  size_t frontAfter = kOpcodesAt + two.offset + two.length;
  EXPECT_EQ(front[lengthByte] & 0x80, 0x80);  // the scope bit
  EXPECT_EQ(std::vector<uint8_t>(front + 8, front + lengthByte), std::vector<uint8_t>(plain + 8, plain + lengthByte));
  EXPECT_EQ(std::vector<uint8_t>(front + lengthByte + 1, front + flags),
            std::vector<uint8_t>(plain + lengthByte + 1, plain + flags));
  EXPECT_EQ(std::vector<uint8_t>(front + frontAfter, front + sizeof front),
            std::vector<uint8_t>(plain + plainAfter, plain + sizeof plain));
}

}  // namespace
