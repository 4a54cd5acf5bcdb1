// The emulated firmware's IFR reading refuses opcodes that do not fit in
// their package, whatever their length byte says, and lists nothing from
// a package it refused; a forms package it can read gives its form sets.
#include "sim/ifr_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Malformed {
  const char *name;
  std::vector<uint8_t> opcodes;
};

// A form set (scope) holding one default store, then the case's bytes.
std::vector<uint8_t> formSetThen(std::vector<uint8_t> tail) {
  std::vector<uint8_t> opcodes = {0x0E, 0x80 | 23};
  opcodes.insert(opcodes.end(), 21, 0x11);
  opcodes.insert(opcodes.end(), {0x5C, 6, 0, 0, 0, 0});
  opcodes.insert(opcodes.end(), tail.begin(), tail.end());
  return opcodes;
}

TEST(IfrReading, RefusesAnOpcodeThatDoesNotFitInItsPackage) {
  const std::vector<Malformed> cases = {
      {"length 0", formSetThen({0x29, 0x00})},
      {"length 1", formSetThen({0x29, 0x01})},
      {"one byte left", formSetThen({0x29})},
      {"longer than what is left", formSetThen({0x5C, 7, 0, 0, 0, 0})},
      {"a scope bit over length 0", formSetThen({0x29, 0x80})},
  };
  for (const Malformed &c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the bytes, so that a read past them is caught.
    std::vector<uint8_t> opcodes = c.opcodes;
    sim::IfrForms forms = sim::parseIfrForms(opcodes.data(), opcodes.size());
    EXPECT_FALSE(forms.error.empty());
    EXPECT_TRUE(forms.formSets.empty());
  }
  std::vector<uint8_t> good = formSetThen({0x29, 0x02});
  sim::IfrForms forms = sim::parseIfrForms(good.data(), good.size());
  EXPECT_EQ(forms.error, "");
  ASSERT_EQ(forms.formSets.size(), 1u);
  EXPECT_EQ(forms.formSets[0].defaultStores, std::vector<uint16_t>{0});
}

TEST(IfrReading, RefusesAPackageListWhosePackagesDoNotFit) {
  // A 20-byte list header (GUID of 0x22s, length) and packages.
  auto list = [](uint32_t length, std::vector<uint8_t> packages) {
    std::vector<uint8_t> bytes(16, 0x22);
    for (int i = 0; i < 4; i++) {
      bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
    bytes.insert(bytes.end(), packages.begin(), packages.end());
    return bytes;
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *why;
  };
  const std::vector<Case> cases = {
      {"a list length past the bytes", list(31, {0x08, 0, 0, 0x02, 0x29, 0x02, 0x04, 0, 0, 0xDF}), "list's length"},
      {"a list length below its header", list(19, {0x04, 0, 0, 0xDF}), "list's length"},
      {"a package length past the list", list(30, {0x0B, 0, 0, 0x02, 0x29, 0x02, 0x04, 0, 0, 0xDF}),
       "package at offset 20 does not fit"},
      {"a package length below its header", list(24, {0x03, 0, 0, 0x02}), "package at offset 20 does not fit"},
      {"a package header cut by the list", list(22, {0x04, 0}), "header runs past the list"},
      {"a forms package that does not read", list(30, {0x06, 0, 0, 0x02, 0x29, 0x00, 0x04, 0, 0, 0xDF}),
       "forms package at offset 20"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.bytes;
    sim::IfrForms forms = sim::parseIfrPackageList(bytes.data(), bytes.size());
    EXPECT_NE(forms.error.find(c.why), std::string::npos) << forms.error;
    EXPECT_TRUE(forms.formSets.empty());
  }
  std::vector<uint8_t> good = list(30, {0x06, 0, 0, 0x02, 0x29, 0x02, 0x04, 0, 0, 0xDF});
  EXPECT_EQ(sim::parseIfrPackageList(good.data(), good.size()).error, "");
}

}  // namespace
