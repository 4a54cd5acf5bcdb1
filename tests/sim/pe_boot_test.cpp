// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shipped PE32+ image against the host build of the same sources, the
// loader's refusals, the image's own properties, and the faults that
// running the shipped image in real firmware brought out.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sim/firmware/fault_log.h"
#include "sim/firmware/nv_store.h"
#include "sim/formats/wire_formats.h"
#include "sim/images/pe_loader.h"
#include "sim/report/report.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

// ---- The PE image behaves as the host image does ------------------------------

struct ImageKind {
  const char *name;
  const char *hostImage;
  const char *peImage;
  const char *imageName;
};

const ImageKind kImages[] = {
    {"Default", MARLOWBECK_HOST_IMAGE, MARLOWBECK_EFI_IMAGE, "MarlowbeckDxe"},
    {"Setup", MARLOWBECK_HOST_SETUP_IMAGE, MARLOWBECK_EFI_SETUP_IMAGE, "MarlowbeckDxeSetup"},
};

struct Board {
  const char *name;
  void (*apply)(sim::BoardConfig &);
};

const Board kBoards[] = {
    {"DefaultBoard", [](sim::BoardConfig &) {}},
    {"NoChip", [](sim::BoardConfig &b) { b.chipPort.reset(); }},
    {"ChipOn2E", [](sim::BoardConfig &b) { b.chipPort = 0x2E; }},
    {"BoardTableRs485",
     [](sim::BoardConfig &b) {
       b.boardTable = std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF};
     }},
    {"TimerWraps", [](sim::BoardConfig &b) { b.pmTimerStart = 0xFFFFF0; }},
    // Standard firmware: the records reach the platform's save-state
    // writer through its variadic Write, called as the firmware's calling
    // convention has it, and the SSDT the ACPI table protocol.
    {"StandardFirmware",
     [](sim::BoardConfig &b) {
       b.acpiProtocols = sim::AcpiProtocols::Table;
       b.bootScriptPcdsDeclared = false;
       b.s3SaveState = true;
       b.ownVolume = {sim::ssdtFile({sim::sampleSsdt()})};
     }},
    {"SsdtThroughAcpiTableProtocol",
     [](sim::BoardConfig &b) {
       b.acpiProtocols = sim::AcpiProtocols::Table;
       b.ownVolume = {sim::ssdtFile({sim::sampleSsdt()})};
     }},
    // The image's cpuid answers as the board's processor, not the host's.
    {"CpuidReportsTheCounter",
     [](sim::BoardConfig &b) {
       b.cpuidTsc = sim::CpuidTsc{19200000, 125, 1};
     }},
};

nlohmann::json bootReport(const sim::BootPlan &plan) {
  test::BootRun run(plan);
  return test::withoutAddresses(sim::reportJson(run.boot));
}

using Combination = std::tuple<ImageKind, Board>;
class PeImageMatchesHostImage : public testing::TestWithParam<Combination> {};

TEST_P(PeImageMatchesHostImage, OnTheSameBoard) {
  const auto &[image, board] = GetParam();
  sim::BootPlan plan = test::defaultPlan();
  board.apply(plan.board);
  plan.imageName = image.imageName;
  plan.imagePath = image.hostImage;
  nlohmann::json host = bootReport(plan);
  plan.imagePath = image.peImage;
  nlohmann::json pe = bootReport(plan);

  ASSERT_FALSE(host["port_trace"].empty());
  for (const auto &[key, value] : host.items()) {
    ASSERT_TRUE(pe.contains(key)) << key;
    EXPECT_EQ(pe[key], value) << "report key " << key << " differs";
  }
  EXPECT_EQ(pe.size(), host.size());
  EXPECT_TRUE(pe["platform_faults"].empty()) << pe["platform_faults"].dump();
}

INSTANTIATE_TEST_SUITE_P(Boards, PeImageMatchesHostImage,
                         testing::Combine(testing::ValuesIn(kImages), testing::ValuesIn(kBoards)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// What the tool prints for the PE image is what it prints for the host image.
TEST(PeImageTool, ReportsAsTheHostImageOnTheDefaultBoard) {
  nlohmann::json host = nlohmann::json::parse(test::runCommand(test::toolCommand("--json")));
  nlohmann::json pe =
      nlohmann::json::parse(test::runCommand(test::toolCommand(std::string("--json --pe ") + MARLOWBECK_EFI_IMAGE)));
  EXPECT_EQ(pe["entry_status"], "EFI_SUCCESS");
  EXPECT_EQ(test::withoutAddresses(pe), test::withoutAddresses(host));
}

// ---- The loader refuses what it cannot run faithfully ---------------------------

std::vector<uint8_t> imageBytes(const char *path) {
  std::string error;
  std::vector<uint8_t> bytes = sim::LoadedPeImage::readFile(path, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

uint32_t peHeader(const std::vector<uint8_t> &b) {
  return b[0x3C] | (b[0x3D] << 8) | (b[0x3E] << 16) | (b[0x3F] << 24);
}
uint32_t optionalHeader(const std::vector<uint8_t> &b) { return peHeader(b) + 24; }
void put16(std::vector<uint8_t> &b, uint32_t at, uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void put32(std::vector<uint8_t> &b, uint32_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
uint32_t get32(const std::vector<uint8_t> &b, uint32_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// File offset of an RVA inside one of the sections.
uint32_t fileOffset(const std::vector<uint8_t> &b, uint32_t rva) {
  uint32_t pe = peHeader(b);
  uint16_t sections = b[pe + 6] | (b[pe + 7] << 8);
  uint16_t optionalSize = b[pe + 20] | (b[pe + 21] << 8);
  for (uint16_t i = 0; i < sections; i++) {
    uint32_t at = pe + 24 + optionalSize + i * 40;
    uint32_t va = get32(b, at + 12), raw = get32(b, at + 16), pointer = get32(b, at + 20);
    if (rva >= va && rva < va + raw) {
      return pointer + (rva - va);
    }
  }
  return 0;
}

// Offset of section header i.
uint32_t sectionHeader(const std::vector<uint8_t> &b, uint32_t i) {
  uint16_t optionalSize = b[peHeader(b) + 20] | (b[peHeader(b) + 21] << 8);
  return peHeader(b) + 24 + optionalSize + i * 40;
}

struct Refusal {
  const char *name;
  void (*mutate)(std::vector<uint8_t> &);
  const char *reason;
};

const Refusal kRefusals[] = {
    {"NotPe", [](std::vector<uint8_t> &b) { b[0] = 0x7F; }, "no MZ header"},
    {"Machine386", [](std::vector<uint8_t> &b) { put16(b, peHeader(b) + 4, 0x014C); }, "not AMD64"},
    {"Pe32", [](std::vector<uint8_t> &b) { put16(b, optionalHeader(b), 0x010B); }, "not PE32+"},
    {"Application", [](std::vector<uint8_t> &b) { put16(b, optionalHeader(b) + 68, 10); }, "subsystem 10"},
    {"RuntimeDriver", [](std::vector<uint8_t> &b) { put16(b, optionalHeader(b) + 68, 12); }, "subsystem 12"},
    {"Imports", [](std::vector<uint8_t> &b) { put32(b, optionalHeader(b) + 112 + 8 + 4, 40); }, "imports"},
    {"DelayImports", [](std::vector<uint8_t> &b) { put32(b, optionalHeader(b) + 112 + 13 * 8 + 4, 40); }, "imports"},
    {"HighLowRelocation",
     [](std::vector<uint8_t> &b) {
       // The first entry of the first relocation block becomes a 32-bit one.
       uint32_t block = fileOffset(b, get32(b, optionalHeader(b) + 112 + 5 * 8));
       put16(b, block + 8, static_cast<uint16_t>((3u << 12) | ((b[block + 8] | (b[block + 9] << 8)) & 0xFFF)));
     },
     "relocation type 3"},
    {"RelocationBlockOverruns",
     [](std::vector<uint8_t> &b) {
       uint32_t block = fileOffset(b, get32(b, optionalHeader(b) + 112 + 5 * 8));
       put32(b, block + 4, 0x10000);
     },
     "bad size"},
    {"TruncatedFile", [](std::vector<uint8_t> &b) { b.resize(b.size() - 0x100); }, "outside the image or the file"},
    // SizeOfImage ends with the relocations, inside the last section's raw
    // data (rounded up to the file alignment) and short of its page: the
    // section would lie past the image, where the port trap does not look.
    {"SectionPastTheImageSize",
     [](std::vector<uint8_t> &b) {
       uint32_t relocations = optionalHeader(b) + 112 + 5 * 8;
       put32(b, optionalHeader(b) + 56, get32(b, relocations) + get32(b, relocations + 4));
     },
     "outside the image or the file"},
    // The loader always moves the image, so it needs the relocations.
    {"NoRelocations", [](std::vector<uint8_t> &b) { put32(b, optionalHeader(b) + 112 + 5 * 8 + 4, 0); },
     "no base relocations"},
    // The second section starts inside the first (its last 16 bytes).
    {"OverlappingSections",
     [](std::vector<uint8_t> &b) {
       uint32_t first = sectionHeader(b, 0);
       put32(b, sectionHeader(b, 1) + 12, get32(b, first + 12) + get32(b, first + 8) - 16);
     },
     "overlap"},
    {"SectionOverHeaders", [](std::vector<uint8_t> &b) { put32(b, sectionHeader(b, 0) + 12, 0x200); },
     "lies over the headers"},
    {"WritableCode",
     [](std::vector<uint8_t> &b) {
       // .text, which is executable, made writable too.
       uint32_t text = sectionHeader(b, 0);
       put32(b, text + 36, get32(b, text + 36) | 0x80000000u);
     },
     "both writable and executable"},
};

class PeLoaderRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(PeLoaderRefuses, WithAClearReason) {
  std::vector<uint8_t> bytes = imageBytes(MARLOWBECK_EFI_IMAGE);
  ASSERT_TRUE(sim::LoadedPeImage(bytes).ok()) << sim::LoadedPeImage(bytes).error();
  GetParam().mutate(bytes);
  sim::LoadedPeImage image(bytes);
  EXPECT_FALSE(image.ok());
  EXPECT_NE(image.error().find(GetParam().reason), std::string::npos) << image.error();
  EXPECT_EQ(image.base(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Images, PeLoaderRefuses, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// A refused image is reported, not run.
TEST(PeLoader, RefusedImageFailsTheBootWithItsReason) {
  std::vector<uint8_t> bytes = imageBytes(MARLOWBECK_EFI_IMAGE);
  put16(bytes, optionalHeader(bytes) + 68, 10);
  std::string path = testing::TempDir() + "marlowbeck_application.efi";
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  sim::BootPlan plan = test::defaultPlan();
  plan.imagePath = path;
  sim::NvStore nv;
  sim::SimulatedBoot boot(plan, &nv);
  try {
    boot.dispatchDriver();
    ADD_FAILURE() << "the refused image was started";
  } catch (const std::exception &e) {
    EXPECT_NE(std::string(e.what()).find("subsystem 10"), std::string::npos) << e.what();
  }
  std::remove(path.c_str());
}

// ---- Where the loader maps the image ----------------------------------------------

// The RVAs of the 64-bit addresses the image's base relocations name, read
// from the file's own relocation table.
std::vector<uint32_t> relocatedAddresses(const std::vector<uint8_t> &b) {
  uint32_t rva = get32(b, optionalHeader(b) + 112 + 5 * 8), size = get32(b, optionalHeader(b) + 112 + 5 * 8 + 4);
  uint32_t table = fileOffset(b, rva);
  std::vector<uint32_t> addresses;
  for (uint32_t at = table; at + 8 <= table + size;) {
    uint32_t page = get32(b, at), blockSize = get32(b, at + 4);
    for (uint32_t entry = at + 8; entry + 2 <= at + blockSize; entry += 2) {
      uint16_t value = b[entry] | (b[entry + 1] << 8);
      if (value >> 12 == 10) {
        addresses.push_back(page + (value & 0xFFF));
      }
    }
    at += blockSize;
  }
  return addresses;
}

// An address no image was mapped at: a mapping the host chose, given back.
void *freeAddress(size_t bytes) {
  void *mapping = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(mapping, MAP_FAILED);
  munmap(mapping, bytes);
  return mapping;
}

// Each address the relocations name holds the file's value moved by the
// distance from the preferred base to where the image lies.
void expectRelocatedFor(const sim::LoadedPeImage &image, const std::vector<uint8_t> &file) {
  uint64_t delta = reinterpret_cast<uint64_t>(image.base()) - get32(file, optionalHeader(file) + 24) -
                   (static_cast<uint64_t>(get32(file, optionalHeader(file) + 28)) << 32);
  std::vector<uint32_t> addresses = relocatedAddresses(file);
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(image.relocationsApplied(), addresses.size());
  for (uint32_t rva : addresses) {
    uint64_t inFile = get32(file, fileOffset(file, rva)) | static_cast<uint64_t>(get32(file, fileOffset(file, rva) + 4))
                                                               << 32,
             mapped;
    std::memcpy(&mapped, static_cast<const uint8_t *>(image.base()) + rva, 8);
    EXPECT_EQ(mapped, inFile + delta) << "at RVA " << rva;
  }
}

// A load at a named address lands there, so the same bytes are relocated
// the same way every time; an address already taken sends the image
// wherever the host maps it, loaded as well.
TEST(PeLoader, MapsAtTheAddressItIsGivenWhenItIsFree) {
  std::vector<uint8_t> bytes = imageBytes(MARLOWBECK_EFI_IMAGE);
  void *placement = freeAddress(1 << 20);
  {
    sim::LoadedPeImage image(bytes, placement);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image.base(), placement);
    expectRelocatedFor(image, bytes);
  }
  void *taken = mmap(placement, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(taken, placement) << "the first image's mapping was not given back";
  {
    sim::LoadedPeImage image(bytes, placement);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_NE(image.base(), placement);
    expectRelocatedFor(image, bytes);
  }
  munmap(taken, 4096);
}

// ---- The shipped images' own properties ------------------------------------------

class ShippedImage : public testing::TestWithParam<ImageKind> {};

TEST_P(ShippedImage, IsAFreestandingBootServiceDriver) {
  std::vector<uint8_t> b = imageBytes(GetParam().peImage);
  ASSERT_GT(b.size(), 0x200u);
  uint32_t pe = peHeader(b), opt = optionalHeader(b);
  EXPECT_EQ(get32(b, pe), 0x00004550u);
  EXPECT_EQ(b[pe + 4] | (b[pe + 5] << 8), 0x8664);
  EXPECT_EQ(b[opt] | (b[opt + 1] << 8), 0x20B);
  EXPECT_EQ(b[opt + 68] | (b[opt + 69] << 8), 11);
  EXPECT_EQ(get32(b, opt + 112 + 1 * 8 + 4), 0u) << "import directory";
  EXPECT_EQ(get32(b, opt + 112 + 13 * 8 + 4), 0u) << "delay-import directory";
  EXPECT_NE(get32(b, opt + 112 + 5 * 8 + 4), 0u) << "base relocations";
  // A .CRT section would hold static constructors, which nothing runs.
  uint16_t sections = b[pe + 6] | (b[pe + 7] << 8);
  uint16_t optionalSize = b[pe + 20] | (b[pe + 21] << 8);
  for (uint16_t i = 0; i < sections; i++) {
    std::string name(reinterpret_cast<const char *>(&b[pe + 24 + optionalSize + i * 40]), 8);
    EXPECT_EQ(name.rfind(".CRT", 0), std::string::npos) << name;
    EXPECT_EQ(name.rfind(".tls", 0), std::string::npos) << name;
  }
}

// No SSE (firmware does not save the vector registers for drivers) and no
// direct call that leaves the image's code (a compiler helper that nobody
// supplies would be one).
TEST_P(ShippedImage, CodeUsesNoVectorRegistersAndCallsOnlyItself) {
  std::string listing =
      test::runCommand("llvm-objdump -d --no-show-raw-insn " + std::string(GetParam().peImage) + " 2>&1");
  ASSERT_NE(listing.find("Disassembly of section .text"), std::string::npos) << listing.substr(0, 400);
  EXPECT_EQ(listing.find("xmm"), std::string::npos);
  EXPECT_EQ(listing.find("ymm"), std::string::npos);
  std::string headers = test::runCommand("llvm-objdump -h " + std::string(GetParam().peImage));
  std::smatch text;
  ASSERT_TRUE(std::regex_search(headers, text, std::regex(R"(\.text\s+([0-9a-f]+)\s+([0-9a-f]+))")));
  uint64_t size = std::stoull(text[1], nullptr, 16), start = std::stoull(text[2], nullptr, 16);
  static const std::regex call(R"(call[q]?\s+(\*?)(0x[0-9a-f]+|\S+))");
  unsigned calls = 0;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), call); it != std::sregex_iterator(); ++it) {
    std::string target = (*it)[2];
    if ((*it)[1] == "*") {
      continue;  // through a register or a table: firmware services and notify functions
    }
    ASSERT_EQ(target.rfind("0x", 0), 0u) << (*it)[0];
    uint64_t address = std::stoull(target, nullptr, 16);
    EXPECT_TRUE(address >= start && address < start + size) << (*it)[0];
    calls++;
  }
  EXPECT_GT(calls, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, ShippedImage, testing::ValuesIn(kImages),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Faults that real firmware brought out --------------------------------------

// Firmware whose PCD database lacks the boot-script state tokens answers a
// Get64 of them with a wild value; the driver must find out that the
// tokens are absent from the token-space walk and never read them.
struct PcdDatabaseCase {
  const char *name;
  bool declared;
};

class UndeclaredBootScriptPcds : public testing::TestWithParam<PcdDatabaseCase> {};

TEST_P(UndeclaredBootScriptPcds, AreNeitherReadNorWritten) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.bootScriptPcdsDeclared = GetParam().declared;
  test::BootRun run(plan);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  for (const sim::PlatformFault &fault : run.platform().faults()) {
    ADD_FAILURE() << fault.what;
  }
  uint64_t state = run.platform().pcd64(sim::kBootScriptPcdTokenSpace, sim::kBootScriptDxeStateToken);
  EXPECT_EQ(state != 0, GetParam().declared);
  EXPECT_EQ(run.platform().pcd64Declared(sim::kBootScriptPcdTokenSpace, sim::kBootScriptDxeStateToken),
            GetParam().declared);
}

INSTANTIATE_TEST_SUITE_P(PcdDatabase, UndeclaredBootScriptPcds,
                         testing::Values(PcdDatabaseCase{"Declared", true}, PcdDatabaseCase{"Undeclared", false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
