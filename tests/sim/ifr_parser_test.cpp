// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated firmware's IFR reading refuses opcodes that do not fit in
// their package, whatever their length byte says, and lists nothing from
// a package it refused; a forms package it can read gives its form sets.
// (The package framing around the opcodes is the HII database's to check.)
#include "sim/hii/ifr_parser.h"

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

}  // namespace
