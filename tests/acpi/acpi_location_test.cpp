// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading sections of the SSDT file from the emulated firmware volumes:
// the driver's own volume first, then the others, instance by instance.
#include <string>
#include <vector>

#include "acpi/acpi.h"
#include "platform/firmware_services.h"
#include "platform/platform_support.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/firmware/nv_store.h"
#include "support/sim_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

sim::FvFile file(std::initializer_list<std::pair<EFI_SECTION_TYPE, std::string>> sections,
                 const EFI_GUID &name = sim::kSsdtFileGuid) {
  sim::FvFile f{name, {}};
  for (const auto &[type, content] : sections) {
    f.sections.push_back({type, Bytes(content.begin(), content.end())});
  }
  return f;
}

const EFI_GUID kOtherFile = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

// A platform whose "driver" is a handle with a loaded image on the own
// volume, and the driver's routines pointed at it.
class SectionSearch : public testing::Test {
 protected:
  void boot(sim::BoardConfig board, bool ownImageKnown = true) {
    platform_ = std::make_unique<sim::Platform>(board, &nv_);
    loadedImage_.DeviceHandle = platform_->ownVolumeHandle();
    EFI_HANDLE image = nullptr;
    if (ownImageKnown) {
      platform_->installProtocol(&image, gEfiLoadedImageProtocolGuid, &loadedImage_);
    } else {
      int unused = 0;
      platform_->installProtocol(&image, kOtherFile, &unused);
    }
    FirmwareServicesConstructor(image, platform_->systemTable());
  }
  // The section's text, or the status name when the read failed.
  std::string read(UINTN instance, EFI_SECTION_TYPE type = EFI_SECTION_RAW) {
    VOID *data = nullptr;
    UINTN size = 0;
    size_t poolBefore = pool();
    EFI_STATUS status = ReadSectionFromAnyVolume(&sim::kSsdtFileGuid, type, instance, &data, &size);
    if (EFI_ERROR(status)) {
      EXPECT_EQ(pool(), poolBefore) << "a failed search leaves no pool behind";
      return sim::statusName(status);
    }
    std::string text(static_cast<char *>(data), size);
    EXPECT_EQ(pool(), poolBefore + 1) << "only the section buffer, and no handle array, is left";
    PoolFree(data);
    return text;
  }
  size_t pool() const {
    size_t count = 0;
    for (const auto &[address, allocation] : platform_->memory().live()) count += !allocation.pages;
    return count;
  }
  sim::FirmwareVolume &volume(size_t i) { return platform_->firmwareVolume(i); }
  sim::NvStore nv_;
  EFI_LOADED_IMAGE_PROTOCOL loadedImage_{};
  std::unique_ptr<sim::Platform> platform_;
};

TEST_F(SectionSearch, InstancesComeFromTheOwnVolumeFirstThenTheOthers) {
  sim::BoardConfig board;
  board.ownVolume = {file({{EFI_SECTION_RAW, "own0"}, {EFI_SECTION_PE32, "pe"}, {EFI_SECTION_RAW, "own1"}})};
  board.otherVolumes = {{file({{EFI_SECTION_RAW, "x"}}, kOtherFile)},
                        {file({{EFI_SECTION_RAW, "oth0"}, {EFI_SECTION_RAW, "oth1"}, {EFI_SECTION_RAW, "oth2"}})}};
  boot(board);
  // Each instance is looked for in the own volume, then in the others in
  // order: instance 2 is the third raw section of the other volume's file.
  EXPECT_EQ(read(0), "own0");
  EXPECT_EQ(read(1), "own1");
  EXPECT_EQ(read(2), "oth2");
  EXPECT_EQ(read(3), "EFI_NOT_FOUND");
}

TEST_F(SectionSearch, FileOnlyInAnotherVolume) {
  sim::BoardConfig board;
  board.otherVolumes = {{file({{EFI_SECTION_RAW, "a"}, {EFI_SECTION_RAW, "b"}})}};
  boot(board);
  EXPECT_EQ(read(0), "a");
  EXPECT_EQ(read(1), "b");
  EXPECT_EQ(read(2), "EFI_NOT_FOUND");
  EXPECT_EQ(volume(0).reads().size(), 3u) << "every instance starts over in the own volume";
}

TEST_F(SectionSearch, TeFallsBackToPe32AndRawIsNotRetried) {
  sim::BoardConfig board;
  board.ownVolume = {file({{EFI_SECTION_PE32, "image"}})};
  boot(board);
  EXPECT_EQ(read(0, EFI_SECTION_TE), "image");
  ASSERT_EQ(volume(0).reads().size(), 2u);
  EXPECT_EQ(volume(0).reads()[0].type, EFI_SECTION_TE);
  EXPECT_EQ(volume(0).reads()[1].type, EFI_SECTION_PE32);

  EXPECT_EQ(read(0, EFI_SECTION_RAW), "EFI_NOT_FOUND");
  ASSERT_EQ(volume(0).reads().size(), 3u) << "a failed raw read is not retried";
  EXPECT_EQ(volume(0).reads()[2].type, EFI_SECTION_RAW);
}

TEST_F(SectionSearch, NoOtherVolumes) {
  boot(sim::BoardConfig{});
  EXPECT_EQ(read(0), "EFI_NOT_FOUND");
}

TEST_F(SectionSearch, HandleWithoutVolumeProtocolHoldsNothing) {
  boot(sim::BoardConfig{});
  EFI_HANDLE plain = nullptr;
  int unused = 0;
  platform_->installProtocol(&plain, kOtherFile, &unused);
  VOID *data = nullptr;
  UINTN size = 0;
  EXPECT_EQ(ReadSectionFromVolume(plain, &sim::kSsdtFileGuid, EFI_SECTION_RAW, 0, &data, &size), EFI_NOT_FOUND);
}

// Without the driver's loaded image no volume is skipped: the own volume
// is then searched among the others.
TEST_F(SectionSearch, UnknownOwnVolumeSearchesEveryVolume) {
  sim::BoardConfig board;
  board.ownVolume = {file({{EFI_SECTION_RAW, "own0"}})};
  boot(board, false);
  EXPECT_EQ(GetOwnVolumeHandle(gImageHandle), nullptr);
  EXPECT_EQ(read(0), "own0");
}

}  // namespace
