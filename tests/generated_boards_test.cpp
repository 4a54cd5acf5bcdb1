// A thousand generated board resource tables, well-formed and malformed,
// each booted with the chip on a random candidate port: every boot ends,
// no walk reads past the table (the table is an exact-size buffer under
// AddressSanitizer), the boot script is well-formed and the S3 replay
// reproduces the chip's register file. The generator is seeded; a failing
// case names its seed and index so that it can be replayed with
// MARLOWBECK_BOARD_SEED.
#include <cstdlib>
#include <random>

#include "support/sim_test_support.h"

namespace {

constexpr unsigned kBoards = 1000;
constexpr unsigned kShards = 4;

class BoardGenerator {
 public:
  explicit BoardGenerator(uint32_t seed) : random_(seed) {}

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

 private:
  unsigned pick(unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>(low, high)(random_); }
  uint8_t flag() { return static_cast<uint8_t>(pick(0, 3) == 3 ? pick(0, 255) : pick(0, 2)); }
  static void record(std::vector<uint8_t> &bytes, uint8_t kind, const std::vector<uint8_t> &body) {
    bytes.push_back(kind);
    bytes.push_back(static_cast<uint8_t>(2 + body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  std::mt19937 random_;
};

uint32_t seed() {
  const char *text = std::getenv("MARLOWBECK_BOARD_SEED");
  return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : 0x5107u;
}

class GeneratedBoards : public testing::TestWithParam<unsigned> {};

TEST_P(GeneratedBoards, BootEndsAndResumeReproducesTheChip) {
  BoardGenerator generator(seed() + GetParam());
  for (unsigned index = GetParam(); index < kBoards; index += kShards) {
    sim::BootPlan plan = test::defaultPlan();
    plan.board.boardTable = generator.table();
    plan.board.chipPort = generator.port();
    plan.board.presetTscFrequencyTable = 2400000000ull;  // the timer wait adds nothing here
    SCOPED_TRACE("seed " + std::to_string(seed()) + " shard " + std::to_string(GetParam()) + " board " +
                 std::to_string(index) + ": " + testing::PrintToString(*plan.board.boardTable));
    test::BootRun run(plan);
    ASSERT_EQ(run.status, EFI_SUCCESS);
    ASSERT_TRUE(run.boot.s3().has_value());
    EXPECT_TRUE(run.boot.s3()->replayed) << run.boot.s3()->error;
    EXPECT_TRUE(run.boot.s3()->match);
    EXPECT_FALSE(run.platform().chip()->inConfigMode());
    for (const sim::PlatformFault &fault : run.platform().faults()) {
      ADD_FAILURE() << fault.what;
    }
    if (HasFailure()) {
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedBoards, testing::Range(0u, kShards));

}  // namespace
