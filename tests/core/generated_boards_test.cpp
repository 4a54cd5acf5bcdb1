// SPDX-License-Identifier: BSD-2-Clause-Patent
// A thousand generated board resource tables, well-formed and malformed,
// each booted with the chip on a random candidate port, a quarter of them
// with device-table rows changed as a stored setup variable would: every
// boot ends, no walk reads past the table (the table is an exact-size
// buffer under AddressSanitizer), the chip ends with the register file that
// the tables require (computed by the test's own model), and the S3 replay
// reproduces it. The generator is seeded; a failing case names its seed,
// shard and index so that it can be replayed with MARLOWBECK_BOARD_SEED.
// The same boards boot again on standard firmware, whose resume replays
// the table of its own save-state writer.
#include <cstdlib>
#include <random>

#include "sim/firmware/fault_log.h"
#include "support/expected_chip.h"
#include "support/sim_test_support.h"

namespace {

constexpr unsigned kBoards = 1000;
constexpr unsigned kShards = 4;

constexpr uint64_t kOverridesPcd = 0x7E570002;

class BoardGenerator {
 public:
  explicit BoardGenerator(uint64_t seed) : random_(seed) {}

  std::vector<uint8_t> table() {
    std::vector<uint8_t> bytes;
    unsigned blocks = pick(0, 6);
    for (unsigned b = 0; b < blocks; b++) {
      // Device types the driver knows, duplicates included, and others.
      static const uint8_t kTypes[] = {0x01, 0x01, 0x01, 0x03, 0x12, 0x13, 0x7F, 0x55};
      record(bytes, 0x00, {kTypes[pick(0, 7)], static_cast<uint8_t>(pick(0, 3))});
      unsigned records = pick(0, 4);
      for (unsigned r = 0; r < records; r++) {
        switch (pick(0, 5)) {
          case 0:
          case 1:  // COM mode: flag 0, 1, 2 or any; default RS232, RS485 or any
            record(bytes, 0x02, {flag(), flag()});
            break;
          case 2: {  // DOS name, present or hidden
            std::vector<uint8_t> body = {static_cast<uint8_t>(pick(0, 1))};
            for (int i = 0; i < 10; i++) body.push_back(static_cast<uint8_t>(pick('A', 'Z')));
            record(bytes, 0x03, body);
            break;
          }
          case 3:  // a kind nobody reads
            record(bytes, static_cast<uint8_t>(pick(0x04, 0xFE)), {static_cast<uint8_t>(pick(0, 255))});
            break;
          case 4: {  // a record whose length byte lies
            size_t at = bytes.size();
            record(bytes, static_cast<uint8_t>(pick(0, 3)), {static_cast<uint8_t>(pick(0, 255))});
            bytes[at + 1] = static_cast<uint8_t>(pick(0, 2) == 0 ? 0 : pick(0, 255));
            break;
          }
          default:  // a long record
            record(bytes, 0x09, std::vector<uint8_t>(pick(20, 250), 0xEE));
            break;
        }
      }
    }
    if (pick(0, 9) != 0) {
      bytes.push_back(0xFF);  // most tables end properly; some run off their end
    }
    if (pick(0, 19) == 0) {
      // A very long table: many blocks before the end record.
      std::vector<uint8_t> longer;
      for (int i = 0; i < 400; i++) record(longer, 0x00, {0x01, static_cast<uint8_t>(4 + i % 200)});
      bytes.insert(bytes.begin(), longer.begin(), longer.end());
    }
    return bytes;
  }

  uint16_t port() {
    static const uint16_t kPorts[] = {0x2E, 0x4E, 0x162E, 0x164E};
    return kPorts[pick(0, 3)];
  }

  // (row, mode, state) triples for the device-overrides image: any of the
  // four rows, modes 0 to 2, and state 0 or the setup page's 0xFF. Empty
  // for three boards in four, which boot the default image.
  std::vector<uint8_t> overrides() {
    std::vector<uint8_t> triples;
    if (pick(0, 3) != 0) {
      return triples;
    }
    unsigned count = pick(1, 3);
    for (unsigned i = 0; i < count; i++) {
      triples.push_back(static_cast<uint8_t>(pick(0, 3)));
      triples.push_back(static_cast<uint8_t>(pick(0, 2)));
      triples.push_back(pick(0, 1) == 0 ? 0x00 : 0xFF);
    }
    return triples;
  }

 private:
  unsigned pick(unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>(low, high)(random_); }
  uint8_t flag() { return static_cast<uint8_t>(pick(0, 3) == 3 ? pick(0, 255) : pick(0, 2)); }
  static void record(std::vector<uint8_t> &bytes, uint8_t kind, const std::vector<uint8_t> &body) {
    bytes.push_back(kind);
    bytes.push_back(static_cast<uint8_t>(2 + body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  std::mt19937_64 random_;
};

uint64_t seed() {
  const char *text = std::getenv("MARLOWBECK_BOARD_SEED");
  return text ? std::strtoull(text, nullptr, 0) : 0x5107u;
}

uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Each shard's sequence comes from the seed and the shard mixed, so that
// neighbouring seeds share no sequence (seed + shard would make seeds N and
// N + 1 share three of four).
uint64_t shardSeed(uint64_t seed, unsigned shard) { return splitmix64(splitmix64(seed) ^ shard); }

// The platform a board is booted on: the seed's (the boot-script PCDs,
// the S3 resume replaying the lock box), or standard firmware without
// those PCDs whose resume replays its own save-state writer's table.
enum class Firmware { Seed, Standard };

void bootShard(unsigned shard, Firmware firmware) {
  BoardGenerator generator(shardSeed(seed(), shard));
  for (unsigned index = shard; index < kBoards; index += kShards) {
    sim::BootPlan plan = test::defaultPlan();
    plan.board.boardTable = generator.table();
    plan.board.chipPort = generator.port();
    plan.board.presetTscFrequencyTable = 2400000000ull;  // the timer wait adds nothing here
    if (firmware == Firmware::Standard) {
      plan.board.bootScriptPcdsDeclared = false;
      plan.board.s3SaveState = true;
    }
    std::vector<uint8_t> overrides = generator.overrides();
    test::ChipProgram program = test::defaultProgram(plan.board.boardTable);
    if (!overrides.empty()) {
      plan.imagePath = MARLOWBECK_HOST_DEVICE_OVERRIDES_IMAGE;
      plan.imageName = "MarlowbeckDxeDeviceOverrides";
      test::applyOverrides(program.devices, overrides);
      overrides.push_back(0xFF);
      plan.board.extraPointerPcds[kOverridesPcd] = overrides;
    }
    SCOPED_TRACE("seed " + std::to_string(seed()) + " shard " + std::to_string(shard) + " board " +
                 std::to_string(index) + " port " + std::to_string(*plan.board.chipPort) + " overrides " +
                 testing::PrintToString(overrides) + ": " + testing::PrintToString(*plan.board.boardTable));
    test::BootRun run(plan);
    ASSERT_EQ(run.status, EFI_SUCCESS);
    std::vector<std::string> differences = test::registerFileDifferences(
        test::expectedRegisterFile(program, test::powerOnRegisterFile()), run.platform().chip()->registers());
    EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
    ASSERT_TRUE(run.boot.s3().has_value());
    EXPECT_TRUE(run.boot.s3()->replayed) << run.boot.s3()->error;
    EXPECT_TRUE(run.boot.s3()->match) << testing::PrintToString(run.boot.s3()->differences);
    EXPECT_EQ(run.boot.s3()->source, firmware == Firmware::Standard ? sim::S3ResumeResult::Table::SaveState
                                                                    : sim::S3ResumeResult::Table::LockBox);
    EXPECT_FALSE(run.platform().chip()->inConfigMode());
    for (const sim::PlatformFault &fault : run.platform().faults()) {
      ADD_FAILURE() << fault.what;
    }
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
}

class GeneratedBoards : public testing::TestWithParam<unsigned> {};

TEST_P(GeneratedBoards, ChipIsProgrammedAndResumeReproducesIt) { bootShard(GetParam(), Firmware::Seed); }

class GeneratedBoardsOnStandardFirmware : public testing::TestWithParam<unsigned> {};

TEST_P(GeneratedBoardsOnStandardFirmware, ResumeFromThePlatformsTableReproducesTheChip) {
  bootShard(GetParam(), Firmware::Standard);
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedBoards, testing::Range(0u, kShards));
INSTANTIATE_TEST_SUITE_P(Shards, GeneratedBoardsOnStandardFirmware, testing::Range(0u, kShards));

}  // namespace
