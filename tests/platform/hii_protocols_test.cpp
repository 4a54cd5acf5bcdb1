// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HII protocol pointers that a library constructor keeps for the HII
// library: each holds the interface found under its own protocol's GUID, and
// null when that protocol is absent, whatever it held before.
#include "platform/firmware_services.h"
#include "platform/platform_support.h"
#include "sim/firmware/nv_store.h"
#include "support/sim_test_support.h"

namespace {

// The GUIDs as the UEFI specification gives them.
const EFI_GUID kString = {0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}};
const EFI_GUID kDatabase = {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
const EFI_GUID kConfigRouting = {0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};
const EFI_GUID kFont = {0xE9CA4775, 0x8657, 0x47FC, {0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24}};
const EFI_GUID kImage = {0x31A6406A, 0x6BDF, 0x4E46, {0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20}};

struct HiiCase {
  const char *name;
  bool string, database, configRouting, font, image;  // installed before the constructor runs
};

void PrintTo(const HiiCase &c, std::ostream *out) { *out << c.name; }

class HiiProtocols : public testing::TestWithParam<HiiCase> {};

TEST_P(HiiProtocols, EachPointerHoldsItsOwnProtocolOrNull) {
  const HiiCase &c = GetParam();
  sim::NvStore nv;
  sim::BoardConfig board;
  // The platform's own, so that only the case's are there.
  board.omittedProtocols = {kString, kDatabase, kConfigRouting};
  sim::Platform platform{board, &nv};
  FirmwareServicesConstructor(nullptr, platform.systemTable());
  // One distinct interface per protocol, so a pointer filled from another
  // protocol's GUID shows.
  char interfaces[5] = {};
  const struct {
    bool installed;
    const EFI_GUID &guid;
    void *interface;
  } installs[] = {{c.string, kString, &interfaces[0]},
                  {c.database, kDatabase, &interfaces[1]},
                  {c.configRouting, kConfigRouting, &interfaces[2]},
                  {c.font, kFont, &interfaces[3]},
                  {c.image, kImage, &interfaces[4]}};
  for (const auto &install : installs) {
    if (install.installed) {
      EFI_HANDLE handle = nullptr;
      ASSERT_EQ(platform.installProtocol(&handle, install.guid, install.interface), EFI_SUCCESS);
    }
  }
  // Left over from an earlier image's run: an absent protocol must clear it.
  gHiiString = reinterpret_cast<EFI_HII_STRING_PROTOCOL *>(&nv);
  gHiiDatabase = reinterpret_cast<EFI_HII_DATABASE_PROTOCOL *>(&nv);
  gHiiConfigRouting = reinterpret_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(&nv);
  gHiiFont = reinterpret_cast<EFI_HII_FONT_PROTOCOL *>(&nv);
  gHiiImage = reinterpret_cast<EFI_HII_IMAGE_PROTOCOL *>(&nv);

  EXPECT_EQ(HiiProtocolsConstructor(), EFI_SUCCESS);
  EXPECT_EQ(static_cast<void *>(gHiiString), c.string ? &interfaces[0] : nullptr);
  EXPECT_EQ(static_cast<void *>(gHiiDatabase), c.database ? &interfaces[1] : nullptr);
  EXPECT_EQ(static_cast<void *>(gHiiConfigRouting), c.configRouting ? &interfaces[2] : nullptr);
  EXPECT_EQ(static_cast<void *>(gHiiFont), c.font ? &interfaces[3] : nullptr);
  EXPECT_EQ(static_cast<void *>(gHiiImage), c.image ? &interfaces[4] : nullptr);
  gHiiString = nullptr;
  gHiiDatabase = nullptr;
  gHiiConfigRouting = nullptr;
  gHiiFont = nullptr;
  gHiiImage = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Table, HiiProtocols,
                         testing::Values(HiiCase{"None", false, false, false, false, false},
                                         HiiCase{"All", true, true, true, true, true},
                                         HiiCase{"DatabaseAndFont", false, true, false, true, false},
                                         HiiCase{"StringRoutingAndImage", true, false, true, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
