// SPDX-License-Identifier: BSD-2-Clause-Patent
// Both firmware images carry the release's version in the PE optional
// header's image version, read here from the file's own bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned le(const std::vector<uint8_t> &bytes, size_t at, size_t width) {
  unsigned value = 0;
  for (size_t i = 0; i < width; ++i) value |= unsigned(bytes.at(at + i)) << (8 * i);
  return value;
}

// The VERSION file's "MAJOR.MINOR.PATCH" as its first two numbers.
std::pair<unsigned, unsigned> releaseVersion() {
  std::ifstream in(std::string(MARLOWBECK_SOURCE_DIR) + "/VERSION");
  unsigned major = 0, minor = 0, patch = 0;
  char dot1 = 0, dot2 = 0;
  in >> major >> dot1 >> minor >> dot2 >> patch;
  EXPECT_TRUE(in && dot1 == '.' && dot2 == '.') << "VERSION is not MAJOR.MINOR.PATCH";
  return {major, minor};
}

class ImageVersion : public testing::TestWithParam<const char *> {};

TEST_P(ImageVersion, IsTheReleaseMajorAndMinor) {
  std::vector<uint8_t> image = readFile(GetParam());
  ASSERT_GT(image.size(), 0x40u) << GetParam();
  // PE signature at e_lfanew, the 20-byte COFF header, then the optional
  // header with MajorImageVersion at 44 and MinorImageVersion at 46.
  size_t optional = le(image, 0x3C, 4) + 4 + 20;
  ASSERT_EQ(le(image, optional, 2), 0x20Bu) << "not PE32+";
  auto [major, minor] = releaseVersion();
  EXPECT_EQ(le(image, optional + 44, 2), major);
  EXPECT_EQ(le(image, optional + 46, 2), minor);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageVersion, testing::Values(MARLOWBECK_EFI_IMAGE, MARLOWBECK_EFI_SETUP_IMAGE),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return info.index == 0 ? std::string("Default") : std::string("Setup");
                         });

}  // namespace
