// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's HII configuration routing, reached by its GUID like a
// driver reaches it: blocks to and from configuration text, with every
// element checked against the block; multi-configurations taken to the
// owners of their storages (the handle with exactly the header's device
// path and a configuration-access protocol); one storage's response out of
// a multi-response; the log of every call and its place in the report.
// Every configuration string below is written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/firmware/firmware_protocol.h"
#include "sim/firmware/nv_store.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/report/report.h"
#include "support/byte_builder.h"
#include "support/sim_test_support.h"

namespace {

// 587E72D7-CC50-4F79-8209-CA291FC1A10F and 330D4706-F2A0-4E4F-A369-B66FA8D54385.
const EFI_GUID kRoutingGuid = {0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};
const EFI_GUID kConfigAccessGuid = {0x330D4706, 0xF2A0, 0x4E4F, {0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85}};
// The GUID under which a handle carries its device path; the owners below install it beside the
// configuration access, on the same handle.
const EFI_GUID kDevicePathGuid = {0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// The storage both owners keep: GUID 01020304-0506-0708-090A-0B0C0D0E0F10,
// name "St".
const EFI_GUID kStorageGuid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
// The GUID's bytes in memory order, two digits each. The first three fields are little-endian, so
// 0x01020304 is written 04030201 and 0x0506 is written 0605, while the last eight bytes keep their
// order.
const std::u16string kGuidField = u"0403020106050807090a0b0c0d0e0f10";
// Each UTF-16 character is four digits with the high byte first: S is 0053 and t is 0074.
const std::u16string kNameField = u"00530074";

std::u16string repeat(const std::u16string &text, int times) {
  std::u16string out;
  for (int i = 0; i < times; i++) {
    out += text;
  }
  return out;
}

// A vendor node (01 04, length 20) whose GUID is 16 copies of one byte,
// then the end node; and the PATH field of that path.
std::vector<uint8_t> vendorPath(uint8_t fill) {
  // The length is little-endian and counts the node's own four header bytes: 4 + 16 = 20 = 0x14.
  std::vector<uint8_t> path = {0x01, 0x04, 0x14, 0x00};
  path.insert(path.end(), 16, fill);
  path.insert(path.end(), {0x7F, 0xFF, 0x04, 0x00});
  return path;
}
// Takes the fill as two digits of text and not as a byte, so that a test can choose the case of
// the digits. header(u"a0") names the same path as vendorPath(0xA0); the two have to change
// together.
std::u16string header(const std::u16string &fill) {
  return u"GUID=" + kGuidField + u"&NAME=" + kNameField + u"&PATH=01041400" + repeat(fill, 16) + u"7fff0400";
}
const std::u16string kHeaderA = header(u"a0");
const std::u16string kHeaderB = header(u"b0");
// No owner is installed on exactly this path. RoutedOwners has an owner whose path contains the
// same node behind another one, which must not count as a match.
const std::u16string kHeaderC = header(u"c0");

// Gives one char per UTF-16 unit, so positions stay the same in both forms. A unit outside ASCII
// becomes '?' instead of being cut to its low byte, which could look like an expected character.
std::string narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}
// Widens char by char, which is right for ASCII only; the element lists and hexadecimal numbers
// passed here are ASCII.
std::u16string wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// A storage owner as a driver writes one: a block behind a
// configuration-access protocol on a handle with a device path. A request
// without elements is answered for the whole block; both directions go
// through the routing's BlockToConfig and ConfigToBlock. An owner may add
// alternative values of its own after its answer.
class StorageOwner {
 public:
  // The platform is given pointers into this object, the path bytes and the protocol in the slot,
  // and nothing here uninstalls them. An owner therefore must not be moved, and must outlive the
  // last routing call that can reach its handle. The checks are EXPECT because googletest's ASSERT
  // macros cannot be used in a constructor.
  StorageOwner(sim::Platform &platform, std::vector<uint8_t> path, std::vector<uint8_t> bytes)
      : block(std::move(bytes)), platform_(platform), path_(std::move(path)) {
    slot_.protocol.ExtractConfig = extract;
    slot_.protocol.RouteConfig = route;
    EXPECT_EQ(platform.locateProtocol(kRoutingGuid, nullptr, reinterpret_cast<void **>(&routing_)), EFI_SUCCESS);
    // The handle is still null here, so this installation creates it; the next one adds the
    // configuration access to the same handle. The routing needs both on one handle to recognise
    // an owner.
    EXPECT_EQ(platform.installProtocol(&handle, kDevicePathGuid, path_.data()), EFI_SUCCESS);
    EXPECT_EQ(platform.installProtocol(&handle, kConfigAccessGuid, &slot_.protocol), EFI_SUCCESS);
  }
  EFI_HANDLE handle = nullptr;
  // The live bytes of the storage: extract() reads them and route() writes them, and tests compare
  // them to see whether a configuration arrived.
  std::vector<uint8_t> block;
  std::vector<std::string> extracted, routed;  // what the owner was given
  // Appended to the answer as it stands, so a non-empty value has to begin with the separating
  // "&".
  std::u16string ownSections;
  EFI_DEVICE_PATH_PROTOCOL *devicePath() { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path_.data()); }

 private:
  using Slot = sim::ProtocolSlot<EFI_HII_CONFIG_ACCESS_PROTOCOL, StorageOwner>;
  // A request with elements goes to BlockToConfig unchanged, and progress then points into the
  // caller's string. A bare header is first given one element covering the block, so four bytes
  // are asked for as "&OFFSET=0&WIDTH=4".
  static EFI_STATUS EFIAPI extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *request,
                                   const CHAR16 **progress, EFI_STRING *results) {
    // The protocol member is a static function, so the object is found again from the protocol
    // pointer through the slot that holds it.
    StorageOwner &owner = Slot::ownerOf(self);
    std::u16string text(request);
    owner.extracted.push_back(narrow(text));
    if (text.find(u"OFFSET") != std::u16string::npos) {
      return owner.withOwnSections(owner.routing_->BlockToConfig(owner.routing_, request, owner.block.data(),
                                                                 owner.block.size(), results, progress),
                                   results);
    }
    // Sixteen digits for a 64-bit size and the terminator. The number is lower-case without
    // leading zeros, which is why a ten-byte owner answers with WIDTH=a.
    char width[17];
    std::snprintf(width, sizeof width, "%zx", owner.block.size());
    text += u"&OFFSET=0&WIDTH=" + wide(width);
    // This call sets progress to a place in the local text, which is gone after the return. The
    // statement after it therefore points progress at the end of the caller's own request.
    EFI_STATUS status = owner.routing_->BlockToConfig(owner.routing_, text.c_str(), owner.block.data(),
                                                      owner.block.size(), results, progress);
    *progress = request + std::u16string_view(request).size();
    return owner.withOwnSections(status, results);
  }
  // Replaces a successful answer by a longer pool string. A failure, or an owner without sections
  // of its own, passes through with results as BlockToConfig left it.
  EFI_STATUS withOwnSections(EFI_STATUS status, EFI_STRING *results) {
    if (status != EFI_SUCCESS || ownSections.empty()) {
      return status;
    }
    // Copied before the old pool string is released, since the answer is built from it.
    std::u16string answer = std::u16string(*results) + ownSections;
    platform_.memory().freePool(*results);
    void *buffer = nullptr;
    // Sizes are in bytes: two for each character and two for the terminator, which c_str()
    // supplies to the copy below. The buffer comes from the pool because the receiver releases it
    // with freePool.
    EXPECT_EQ(platform_.memory().allocatePool(EfiBootServicesData, (answer.size() + 1) * 2, 0, &buffer), EFI_SUCCESS);
    std::memcpy(buffer, answer.c_str(), (answer.size() + 1) * 2);
    *results = static_cast<EFI_STRING>(buffer);
    return status;
  }
  static EFI_STATUS EFIAPI route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *configuration,
                                 const CHAR16 **progress) {
    StorageOwner &owner = Slot::ownerOf(self);
    // Recorded before the values are applied, so a configuration that ConfigToBlock then refuses
    // is still seen to have reached this owner.
    owner.routed.push_back(narrow(configuration));
    // A local copy, because ConfigToBlock stores its own result in the size. The block keeps its
    // length whatever comes back.
    UINTN size = owner.block.size();
    return owner.routing_->ConfigToBlock(owner.routing_, configuration, owner.block.data(), &size, progress);
  }

  sim::Platform &platform_;
  std::vector<uint8_t> path_;
  // Ties the protocol to this object so that ownerOf() can get back from one to the other; the
  // stored pointer is another reason why an owner stays where it was built.
  Slot slot_{this};
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing_ = nullptr;
};

// googletest builds a new fixture for each test, so stores, handles and the call log of one test
// do not reach the next.
class ConfigRouting : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform.locateProtocol(kRoutingGuid, nullptr, reinterpret_cast<void **>(&routing)), EFI_SUCCESS);
  }
  // The text of a pool string the routing returned, which is released.
  std::string take(EFI_STRING string) {
    // The text is copied before the release. Checking the status of freePool also shows that the
    // routing returned memory from the platform's pool, so take() may be used once on a string.
    std::string text = narrow(string);
    EXPECT_EQ(platform.memory().freePool(string), EFI_SUCCESS);
    return text;
  }
  sim::NvStore nv;
  // Declared after nv, whose address it is given: members are destroyed in reverse order, so the
  // store outlives the platform.
  sim::Platform platform{sim::BoardConfig{}, &nv};
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
};

// Progress: an index into the elements after the header, or the end.
constexpr int kEnd = -1;

// Progress counts characters after the header. In "&OFFSET=0&WIDTH=1" the offset part has 9 and
// the width part 8, so 9 means the "&" before WIDTH and 17 whatever follows the first element.
struct BlockToConfigCase {
  const char *name;
  std::string elements;  // after the header
  EFI_STATUS status;
  std::string output;  // after the header, on success
  int progress;
};

TEST_F(ConfigRouting, BlockToConfigAnswersEachElementAndRefusesWhatLiesOutsideTheBlock) {
  // VALUE is one number with the highest byte first: offset 2, width 3 covers 12 13 14 and gives
  // 141312. Well-formed elements outside the block are a device error and malformed ones an
  // invalid parameter. Progress then stands at the element for a bad range, a bad offset or a
  // missing WIDTH, and at the WIDTH itself when its number is empty or zero. An end past 64 bits
  // needs its own case, as FFFFFFFFFFFFFFFF + 2 wraps round to 1, which would seem to lie inside.
  const std::vector<BlockToConfigCase> cases = {
      {"one byte", "&OFFSET=0&WIDTH=1", EFI_SUCCESS, "&OFFSET=0&WIDTH=1&VALUE=10", kEnd},
      {"the last two digits are byte 0", "&OFFSET=2&WIDTH=3", EFI_SUCCESS, "&OFFSET=2&WIDTH=3&VALUE=141312", kEnd},
      {"up to the block's last byte", "&OFFSET=6&WIDTH=2", EFI_SUCCESS, "&OFFSET=6&WIDTH=2&VALUE=1716", kEnd},
      {"a sixteen-digit width", "&OFFSET=0&WIDTH=0000000000000008", EFI_SUCCESS,
       "&OFFSET=0&WIDTH=0000000000000008&VALUE=1716151413121110", kEnd},
      {"elements kept as they stand", "&OFFSET=1&WIDTH=1&OFFSET=0004&WIDTH=2", EFI_SUCCESS,
       "&OFFSET=1&WIDTH=1&VALUE=11&OFFSET=0004&WIDTH=2&VALUE=1514", kEnd},
      {"a header alone", "", EFI_SUCCESS, "", kEnd},
      {"one byte past the end", "&OFFSET=7&WIDTH=2", EFI_DEVICE_ERROR, "", 0},
      {"the second element outside", "&OFFSET=0&WIDTH=1&OFFSET=8&WIDTH=1", EFI_DEVICE_ERROR, "", 17},
      {"an end past 64 bits", "&OFFSET=FFFFFFFFFFFFFFFF&WIDTH=2", EFI_DEVICE_ERROR, "", 0},
      {"an offset wider than 64 bits", "&OFFSET=10000000000000000&WIDTH=1", EFI_INVALID_PARAMETER, "", 0},
      {"width 0", "&OFFSET=0&WIDTH=0", EFI_INVALID_PARAMETER, "", 9},
      {"no WIDTH", "&OFFSET=0", EFI_INVALID_PARAMETER, "", 0},
      {"an empty WIDTH", "&OFFSET=0&WIDTH=", EFI_INVALID_PARAMETER, "", 9},
      {"not hexadecimal", "&OFFSET=0x&WIDTH=1", EFI_INVALID_PARAMETER, "", 0},
      {"a VALUE in a request", "&OFFSET=0&WIDTH=1&VALUE=10", EFI_INVALID_PARAMETER, "", 17},
  };
  for (const BlockToConfigCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly eight bytes, so that a read past them is caught.
    std::vector<uint8_t> block = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    std::u16string request = kHeaderA + wide(c.elements);
    EFI_STRING config = nullptr;
    const CHAR16 *progress = nullptr;
    EXPECT_EQ(routing->BlockToConfig(routing, request.c_str(), block.data(), block.size(), &config, &progress),
              c.status);
    // The end is the terminator's position. Other places are moved on by the header's length,
    // because the table counts from behind it.
    size_t expected = c.progress == kEnd ? request.size() : kHeaderA.size() + c.progress;
    // Compares addresses and not text: progress has to point into the string the caller passed,
    // not into a copy.
    EXPECT_EQ(progress, request.c_str() + expected);
    if (c.status == EFI_SUCCESS) {
      ASSERT_NE(config, nullptr);
      EXPECT_EQ(take(config), narrow(kHeaderA) + c.output);
    } else {
      // A refused request returns no partial answer, even when an earlier element was good, so
      // there is nothing to release.
      EXPECT_EQ(config, nullptr);
    }
  }
}

// What blockSize holds depends on the status. After a success with elements it is the offset of
// the last byte written: offset 2, width 2 gives 3. When the block is too small it is the size
// needed: offset 7, width 2 gives 9. After an invalid element or a header alone it is still the 8
// passed in.
struct ConfigToBlockCase {
  const char *name;
  std::string elements;
  EFI_STATUS status;
  std::vector<uint8_t> block;  // after the call
  UINTN blockSize;             // after the call
  int progress;
};

TEST_F(ConfigRouting, ConfigToBlockWritesEachValueOrNothingWhenAnElementDoesNotFit) {
  // No case writes this value, so a byte that still holds it was not touched.
  const uint8_t E = 0xEE;  // what the block held before
  const std::vector<uint8_t> untouched(8, E);
  // Values are numbers, so 1234 puts 0x34 at the lower offset, 5 in four bytes becomes 05 00 00
  // 00, and 00Ab fits one byte because its extra digits are zeros. Offsets are hexadecimal:
  // OFFSET=20 with width 2 needs 0x22 bytes, although the first element, at 9, is the one progress
  // names. In the case where the second element does not fit, the first is not written either, and
  // progress is 17 + 9 = 26, behind "&VALUE=aa". An end that does not fit 64 bits is reported as
  // the largest size.
  const std::vector<ConfigToBlockCase> cases = {
      {"the last two digits are byte 0",
       "&OFFSET=2&WIDTH=2&VALUE=1234",
       EFI_SUCCESS,
       {E, E, 0x34, 0x12, E, E, E, E},
       3,
       kEnd},
      {"a short VALUE fills the rest with zeros",
       "&OFFSET=4&WIDTH=4&VALUE=5",
       EFI_SUCCESS,
       {E, E, E, E, 0x05, 0x00, 0x00, 0x00},
       7,
       kEnd},
      {"leading zeros beyond the width",
       "&OFFSET=0&WIDTH=1&VALUE=00Ab",
       EFI_SUCCESS,
       {0xAB, E, E, E, E, E, E, E},
       0,
       kEnd},
      {"two elements",
       "&OFFSET=0&WIDTH=1&VALUE=01&OFFSET=7&WIDTH=1&VALUE=02",
       EFI_SUCCESS,
       {0x01, E, E, E, E, E, E, 0x02},
       7,
       kEnd},
      {"a header alone", "", EFI_SUCCESS, untouched, 8, kEnd},
      {"a VALUE wider than its WIDTH", "&OFFSET=0&WIDTH=1&VALUE=1ab", EFI_INVALID_PARAMETER, untouched, 8, 17},
      {"no VALUE", "&OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER, untouched, 8, 9},
      {"a VALUE not hexadecimal", "&OFFSET=0&WIDTH=1&VALUE=zz", EFI_INVALID_PARAMETER, untouched, 8, 17},
      {"one byte past the end", "&OFFSET=7&WIDTH=2&VALUE=0102", EFI_BUFFER_TOO_SMALL, untouched, 9, 0},
      {"the first fits, the second does not", "&OFFSET=0&WIDTH=1&VALUE=aa&OFFSET=6&WIDTH=4&VALUE=0",
       EFI_BUFFER_TOO_SMALL, untouched, 10, 26},
      {"the size needed is the farthest end", "&OFFSET=9&WIDTH=1&VALUE=0&OFFSET=20&WIDTH=2&VALUE=0",
       EFI_BUFFER_TOO_SMALL, untouched, 0x22, 0},
      {"an end past 64 bits", "&OFFSET=FFFFFFFFFFFFFFFF&WIDTH=2&VALUE=0", EFI_BUFFER_TOO_SMALL, untouched, UINTN(-1),
       0},
  };
  for (const ConfigToBlockCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that bytes written by one cannot hide a missing write in the
    // next.
    std::vector<uint8_t> block = untouched;
    // Both input and output: the capacity going in, and on return the value described at
    // ConfigToBlockCase.
    UINTN size = block.size();
    std::u16string response = kHeaderA + wide(c.elements);
    const CHAR16 *progress = nullptr;
    EXPECT_EQ(routing->ConfigToBlock(routing, response.c_str(), block.data(), &size, &progress), c.status);
    EXPECT_EQ(block, c.block);
    EXPECT_EQ(size, c.blockSize);
    size_t expected = c.progress == kEnd ? response.size() : kHeaderA.size() + c.progress;
    EXPECT_EQ(progress, response.c_str() + expected);
  }
}

// Checks the two directions against each other, with the expected bytes worked out from the
// request and not from either call's output.
TEST_F(ConfigRouting, BlockToConfigAndBackGivesTheSameBytes) {
  const std::vector<uint8_t> source = {0x00, 0xFF, 0x5A, 0xA5, 0x01, 0x80, 0x7F, 0x10};
  // The whole block, two elements with a gap between them, and the last byte alone.
  for (const char *elements : {"&OFFSET=0&WIDTH=8", "&OFFSET=1&WIDTH=3&OFFSET=6&WIDTH=1", "&OFFSET=7&WIDTH=1"}) {
    SCOPED_TRACE(elements);
    std::u16string request = kHeaderA + wide(elements);
    EFI_STRING config = nullptr;
    const CHAR16 *progress = nullptr;
    ASSERT_EQ(routing->BlockToConfig(routing, request.c_str(), source.data(), source.size(), &config, &progress),
              EFI_SUCCESS);
    // Filled with a value that the source does not contain, so bytes outside the elements are seen
    // to stay as they were.
    std::vector<uint8_t> copy(8, 0xEE);
    UINTN size = copy.size();
    EXPECT_EQ(routing->ConfigToBlock(routing, config, copy.data(), &size, &progress), EFI_SUCCESS);
    // Releases the string only after ConfigToBlock has read it. Progress points into it from here
    // on and is not used again.
    take(config);
    std::vector<uint8_t> expected(8, 0xEE);
    request += u"&";
    for (size_t at = request.find(u"&OFFSET="); at != std::u16string::npos; at = request.find(u"&OFFSET=", at + 1)) {
      // 8 is the length of "&OFFSET=" and, on the next line, 7 that of "&WIDTH=". stoul stops at
      // the "&" behind the digits. For offset 1, width 3 the source bytes FF 5A A5 are expected at
      // 1 to 3.
      size_t offset = std::stoul(narrow(request.substr(at + 8)), nullptr, 16);
      size_t width = std::stoul(narrow(request.substr(request.find(u"&WIDTH=", at) + 7)), nullptr, 16);
      std::copy(source.begin() + offset, source.begin() + offset + width, expected.begin() + offset);
    }
    EXPECT_EQ(copy, expected);
  }
}

TEST_F(ConfigRouting, BlockMembersRefuseMissingArguments) {
  // Request and response are valid for the one-byte block, so in each of the first eight calls the
  // single null argument is the only reason for a refusal.
  std::u16string request = kHeaderA + u"&OFFSET=0&WIDTH=1";
  std::u16string response = request + u"&VALUE=01";
  uint8_t block[1] = {0x42};
  UINTN size = 1;
  EFI_STRING config = nullptr;
  const CHAR16 *progress = nullptr;
  EXPECT_EQ(routing->BlockToConfig(routing, nullptr, block, 1, &config, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(routing->BlockToConfig(routing, request.c_str(), nullptr, 1, &config, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(routing->BlockToConfig(routing, request.c_str(), block, 1, nullptr, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(routing->BlockToConfig(routing, request.c_str(), block, 1, &config, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(routing->ConfigToBlock(routing, nullptr, block, &size, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(routing->ConfigToBlock(routing, response.c_str(), nullptr, &size, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(routing->ConfigToBlock(routing, response.c_str(), block, nullptr, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(routing->ConfigToBlock(routing, response.c_str(), block, &size, nullptr), EFI_INVALID_PARAMETER);
  // A text without a header is refused at its start.
  std::u16string bare = u"OFFSET=0&WIDTH=1";
  // The elements are well formed but no GUID comes first, so progress is the first character and
  // no element is looked at.
  EXPECT_EQ(routing->BlockToConfig(routing, bare.c_str(), block, 1, &config, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(progress, bare.c_str());
  EXPECT_EQ(config, nullptr);
  // The response carries the value 01; a refused call that wrote anyway would have replaced 0x42.
  EXPECT_EQ(block[0], 0x42);
  EXPECT_EQ(size, 1u);
}

// Two owners of the same storage on two device paths, and two handles,
// installed before them, that must receive nothing: one with owner A's
// device path but no configuration access, and an owner whose path runs
// on past owner A's.
class RoutedOwners : public ConfigRouting {
 protected:
  void SetUp() override {
    ConfigRouting::SetUp();
    EFI_HANDLE pathOnly = nullptr;
    // Installed before owner A, so a search that took the first handle with a matching path,
    // without asking for the configuration access, would stop here.
    ASSERT_EQ(platform.installProtocol(&pathOnly, kDevicePathGuid, decoyPath.data()), EFI_SUCCESS);
    std::vector<uint8_t> longer = vendorPath(0xA0);
    std::vector<uint8_t> more = vendorPath(0xC0);
    // Puts the second vendor node in front of the four bytes of the end node and leaves out its
    // own end node. The path is then 20 + 20 + 4 = 44 bytes, and its first 20 equal those of owner
    // A's path.
    longer.insert(longer.end() - 4, more.begin(), more.end() - 4);
    longerPath.emplace(platform, longer, std::vector<uint8_t>(4));
    a.emplace(platform, vendorPath(0xA0), std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04});
    b.emplace(platform, vendorPath(0xB0), std::vector<uint8_t>{0x05, 0x06, 0x07, 0x08});
  }
  // A member and not a local of SetUp(), because the platform was given a pointer to these bytes.
  std::vector<uint8_t> decoyPath = vendorPath(0xA0);
  // Optional because the owners can be built only once SetUp() runs; emplace builds them in place,
  // as their installed pointers require.
  std::optional<StorageOwner> a, b, longerPath;
};

// The "&" between two parts belongs to neither: each owner gets its header and elements exactly as
// written, without a trailing separator.
TEST_F(RoutedOwners, RouteConfigSplitsAtEachGuidAndGivesEachPartToItsOwner) {
  std::u16string partA = kHeaderA + u"&OFFSET=0&WIDTH=1&VALUE=aa";
  std::u16string partB = kHeaderB + u"&OFFSET=1&WIDTH=2&VALUE=bbcc";
  std::u16string configuration = partA + u"&" + partB;
  const CHAR16 *progress = nullptr;
  EXPECT_EQ(routing->RouteConfig(routing, configuration.c_str(), &progress), EFI_SUCCESS);
  EXPECT_EQ(progress, configuration.c_str() + configuration.size());
  EXPECT_EQ(a->routed, std::vector<std::string>{narrow(partA)});
  EXPECT_EQ(b->routed, std::vector<std::string>{narrow(partB)});
  EXPECT_EQ(a->block, (std::vector<uint8_t>{0xAA, 0x02, 0x03, 0x04}));
  // bbcc at offset 1 puts 0xCC at offset 1 and 0xBB at offset 2. The bytes around them keep their
  // values.
  EXPECT_EQ(b->block, (std::vector<uint8_t>{0x05, 0xCC, 0xBB, 0x08}));
  EXPECT_TRUE(longerPath->routed.empty());
}

// Here progress counts from the start of the whole configuration, header included, unlike in the
// block cases. routedToA is the number of parts owner A received before the routing stopped.
struct RouteRefusal {
  const char *name;
  std::u16string configuration;
  EFI_STATUS status;
  size_t progress;
  size_t routedToA;
};

TEST_F(RoutedOwners, RouteConfigStopsAtAStorageWithoutOwnerOrAnOwnersRefusal) {
  const std::u16string partA = kHeaderA + u"&OFFSET=0&WIDTH=1&VALUE=aa";
  // Parts are handed out in order, and a later failure does not take back an earlier part: owner A
  // has its value in the first two cases although the call fails. A storage without an owner is
  // reported at its "GUID=", one character behind the "&". An owner's refusal keeps the owner's
  // status, and its progress is carried over to the whole text: offset 3, width 2 ends at 5 in a
  // block of four, so it stands right behind header B.
  const std::vector<RouteRefusal> cases = {
      {"no owner for the second part", partA + u"&" + kHeaderC + u"&OFFSET=0&WIDTH=1&VALUE=01", EFI_NOT_FOUND,
       partA.size() + 1, 1},
      {"the owner's refusal, at its place in the whole", partA + u"&" + kHeaderB + u"&OFFSET=3&WIDTH=2&VALUE=0102",
       EFI_BUFFER_TOO_SMALL, partA.size() + 1 + kHeaderB.size(), 1},
      {"a header without PATH", u"GUID=" + kGuidField + u"&NAME=" + kNameField + u"&OFFSET=0&WIDTH=1&VALUE=01",
       EFI_INVALID_PARAMETER, 0, 0},
      {"an empty configuration", u"", EFI_INVALID_PARAMETER, 0, 0},
  };
  for (const RouteRefusal &c : cases) {
    SCOPED_TRACE(c.name);
    // The owners last for the whole test, so the record is emptied before each case to count that
    // case alone.
    a->routed.clear();
    const CHAR16 *progress = nullptr;
    EXPECT_EQ(routing->RouteConfig(routing, c.configuration.c_str(), &progress), c.status);
    EXPECT_EQ(progress, c.configuration.c_str() + c.progress);
    EXPECT_EQ(a->routed.size(), c.routedToA);
  }
  // The part that owner B refused left none of its bytes behind.
  EXPECT_EQ(b->block, (std::vector<uint8_t>{0x05, 0x06, 0x07, 0x08}));
}

TEST_F(RoutedOwners, ExtractConfigAsksEachOwnerForItsPart) {
  // Covers both kinds of request at once: an element for owner A, and a bare header for owner B,
  // which answers with its whole block.
  std::u16string request = kHeaderA + u"&OFFSET=1&WIDTH=2&" + kHeaderB;
  EFI_STRING results = nullptr;
  const CHAR16 *progress = nullptr;
  ASSERT_EQ(routing->ExtractConfig(routing, request.c_str(), &progress, &results), EFI_SUCCESS);
  EXPECT_EQ(progress, request.c_str() + request.size());
  // The answers are joined with "&" in the order of the request. Bytes 02 03 of owner A read as
  // 0302, and 05 06 07 08 of owner B as 08070605. No forms are registered here, so no sections for
  // default stores follow.
  EXPECT_EQ(take(results),
            narrow(kHeaderA + u"&OFFSET=1&WIDTH=2&VALUE=0302&" + kHeaderB + u"&OFFSET=0&WIDTH=4&VALUE=08070605"));
  EXPECT_EQ(a->extracted, std::vector<std::string>{narrow(kHeaderA + u"&OFFSET=1&WIDTH=2")});
  EXPECT_EQ(b->extracted, std::vector<std::string>{narrow(kHeaderB)});
  EXPECT_TRUE(longerPath->extracted.empty());

  // Owner A could answer its part, but the missing owner for the second makes the whole call fail
  // without results.
  std::u16string unowned = kHeaderA + u"&" + kHeaderC;
  results = nullptr;
  EXPECT_EQ(routing->ExtractConfig(routing, unowned.c_str(), &progress, &results), EFI_NOT_FOUND);
  EXPECT_EQ(progress, unowned.c_str() + kHeaderA.size() + 1);
  EXPECT_EQ(results, nullptr);
  EXPECT_EQ(routing->ExtractConfig(routing, nullptr, &progress, &results), EFI_INVALID_PARAMETER);
  // With no request there is no text to point into, so progress becomes null instead of keeping
  // its last value.
  EXPECT_EQ(progress, nullptr);
}

// Each empty optional is passed as a null pointer. For GUID, name and path that means no
// restriction; for the store it asks for the current values, not for just any store.
struct AltCase {
  const char *name;
  bool guid;
  std::optional<std::u16string> name16;
  int owner;  // 'A', 'B' or 0 for no device path
  std::optional<uint16_t> store;
  EFI_STATUS status;
  std::u16string result;
};

TEST_F(RoutedOwners, GetAltConfigPicksOneStorageForOneStoreOrItsCurrentValues) {
  // Owner A's current values under a header with upper-case digits, its
  // two stores, then owner B's current values and an empty store 0.
  const std::u16string upperA = header(u"A0");
  // The first header spells its path with upper-case digits while owner A's path is compared as
  // bytes, so finding it shows that the case of the digits does not matter.
  const std::u16string response = upperA + u"&OFFSET=0&WIDTH=1&VALUE=01&" + kHeaderA +
                                  u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=02&" + kHeaderA +
                                  u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=03&" + kHeaderB +
                                  u"&OFFSET=0&WIDTH=1&VALUE=04&" + kHeaderB + u"&ALTCFG=0000";
  // A result is the matching header as written and its elements, with ALTCFG left out. An empty
  // store that is present succeeds with the header alone, whereas a store that is absent is not
  // found. Without a path, the first section in the text that meets the other conditions wins.
  const std::vector<AltCase> cases = {
      {"A's current values", true, u"St", 'A', std::nullopt, EFI_SUCCESS, upperA + u"&OFFSET=0&WIDTH=1&VALUE=01"},
      {"A's store 0", true, u"St", 'A', 0, EFI_SUCCESS, kHeaderA + u"&OFFSET=0&WIDTH=1&VALUE=02"},
      {"A's store 1", true, u"St", 'A', 1, EFI_SUCCESS, kHeaderA + u"&OFFSET=0&WIDTH=1&VALUE=03"},
      {"B's current values", true, u"St", 'B', std::nullopt, EFI_SUCCESS, kHeaderB + u"&OFFSET=0&WIDTH=1&VALUE=04"},
      {"B's empty store 0", true, u"St", 'B', 0, EFI_SUCCESS, kHeaderB},
      {"B has no store 1", true, u"St", 'B', 1, EFI_NOT_FOUND, u""},
      {"any path: the first with store 1", true, std::nullopt, 0, 1, EFI_SUCCESS,
       kHeaderA + u"&OFFSET=0&WIDTH=1&VALUE=03"},
      {"nothing named: the first current values", false, std::nullopt, 0, std::nullopt, EFI_SUCCESS,
       upperA + u"&OFFSET=0&WIDTH=1&VALUE=01"},
      {"another name", true, u"Su", 'A', std::nullopt, EFI_NOT_FOUND, u""},
  };
  for (const AltCase &c : cases) {
    SCOPED_TRACE(c.name);
    const EFI_DEVICE_PATH_PROTOCOL *path = c.owner == 'A'   ? a->devicePath()
                                           : c.owner == 'B' ? b->devicePath()
                                                            : nullptr;
    EFI_STRING result = nullptr;
    std::optional<uint16_t> store = c.store;
    EXPECT_EQ(routing->GetAltConfig(routing, response.c_str(), c.guid ? &kStorageGuid : nullptr,
                                    c.name16 ? c.name16->c_str() : nullptr, path, store ? &*store : nullptr, &result),
              c.status);
    if (c.status == EFI_SUCCESS) {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(take(result), narrow(c.result));
    } else {
      EXPECT_EQ(result, nullptr);
    }
  }
}

// Makes two calls directly and expects three entries, because the owner calls the routing itself
// while answering the first one.
TEST_F(RoutedOwners, EveryCallIsLoggedWithItsInputStatusAndOutputInTheOrderMade) {
  const CHAR16 *progress = nullptr;
  EFI_STRING results = nullptr;
  ASSERT_EQ(routing->ExtractConfig(routing, kHeaderA.c_str(), &progress, &results), EFI_SUCCESS);
  take(results);
  // The element ends at 3 + 2 = 5 in a block of four bytes, so the call is refused and logged with
  // the size it needed.
  std::u16string outside = kHeaderA + u"&OFFSET=3&WIDTH=2&VALUE=0102";
  uint8_t block[4] = {};
  UINTN size = 4;
  EXPECT_EQ(routing->ConfigToBlock(routing, outside.c_str(), block, &size, &progress), EFI_BUFFER_TOO_SMALL);

  // The owner's bytes 01 02 03 04, highest first. The outer call and the owner's inner call both
  // return this same text.
  const std::string answer = narrow(kHeaderA) + "&OFFSET=0&WIDTH=4&VALUE=04030201";
  const auto &calls = platform.hiiRouting().calls();
  ASSERT_EQ(calls.size(), 3u);
  // The owner's BlockToConfig, made while ExtractConfig ran, follows it.
  EXPECT_EQ(calls[0].call, "ExtractConfig");
  // The report test at the end of the file shows a direct call like this one as made by
  // "platform".
  EXPECT_EQ(calls[0].caller, 0);
  EXPECT_EQ(calls[0].input, narrow(kHeaderA));
  EXPECT_EQ(calls[0].status, EFI_SUCCESS);
  EXPECT_EQ(calls[0].output, answer);
  EXPECT_EQ(calls[0].progress, kHeaderA.size());
  EXPECT_EQ(calls[1].call, "BlockToConfig");
  // The input differs from that of the outer call: it holds the element that the owner added to
  // the bare header.
  EXPECT_EQ(calls[1].input, narrow(kHeaderA) + "&OFFSET=0&WIDTH=4");
  EXPECT_EQ(calls[1].arguments, "BlockSize 4");
  EXPECT_EQ(calls[1].output, answer);
  EXPECT_EQ(calls[2].call, "ConfigToBlock");
  EXPECT_EQ(calls[2].status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(calls[2].arguments, "BlockSize 4");
  // ConfigToBlock returns no string, so its output entry is the size it stored. The arguments
  // entry keeps the 4 that was passed in, although the same variable held both.
  EXPECT_EQ(calls[2].output, "BlockSize 5");
  // The log keeps progress as a number of characters from the start of the input, so it can be
  // read without the caller's string. Here it is the place of the first element.
  EXPECT_EQ(calls[2].progress, kHeaderA.size());
}

// ---- Defaults from the registered IFR ---------------------------------------------------

// EF9FC172-A1B2-4693-B327-6D32FC416042.
const EFI_GUID kDatabaseGuid = {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};

using test::Bytes;
using test::guidBytes;
using test::le16;
using test::operator+;
using test::opCode;
// The IFR end opcode, two bytes long. It closes the innermost open scope, so each opcode built
// with its scope flag set needs one after its contents.
const Bytes kEndOp = {0x29, 0x02};
// A question of storage 0x1000 at `offset`: prompt, help, question id,
// storage id, offset, question flags, its own flags, then `tail`.
Bytes question(uint8_t code, bool scope, uint16_t id, uint16_t storage, uint16_t offset, uint8_t ownFlags,
               const Bytes &tail) {
  // A scoped question must be followed by its options or defaults and then kEndOp; an unscoped one
  // stands alone. The storage id links the question to a storage opcode, and the offset says where
  // its value lies in that storage.
  return opCode(code, scope,
                le16(0) + le16(0) + le16(id) + le16(storage) + le16(offset) + Bytes{0x00, ownFlags} + tail);
}
// The number of bytes in value has to agree with type: one for type 0 and two for type 1. Flag
// 0x10 makes the option the standard default, 0x20 the manufacturing default and 0x30 both.
Bytes option(uint8_t flags, uint8_t type, const Bytes &value) {
  return opCode(0x09, false, le16(0) + Bytes{flags, type} + value);
}
// Names its store by id, so unlike an option's flags it is not limited to the standard and
// manufacturing defaults. The value follows the type as in option().
Bytes defaultOf(uint16_t store, uint8_t type, const Bytes &value) {
  return opCode(0x5B, false, le16(store) + Bytes{type} + value);
}

// The form set of storage "St" (id 0x1000, 10 bytes) with stores 0 and 1:
//  0: a one-byte one-of with options 1, 2 (standard) and 3 (manufacturing);
//  2: a two-byte one-of with options 0x1234 (flags 0x11: standard, and the
//     option's type in the low bits) and 0x5678 (flags 0x01), and a
//     default opcode for store 1, 0xBEEF;
//  4: a checkbox with the manufacturing flag; 5: one with the standard flag;
//  6: a numeric with a default opcode for store 0, 0x26;
//  7: a numeric with no default;
//  8: a checkbox with the standard flag and a default opcode for store 0,
//     FALSE, which outranks the flag;
// and a one-of of storage 0x2000, which the form set does not declare.
Bytes formSet() {
  const uint16_t kSt = 0x1000;
  // Minimum, maximum and step of a one-byte numeric, in that order.
  const Bytes kNumeric = {0x00, 0xFF, 0x00};
  // The order carries the nesting: the form set opens, declares its stores and storage, then the
  // form opens and holds the questions, and the last two end opcodes close form and form set. An
  // end opcode too few would put the next question inside the one before. The storage name is
  // plain ASCII here, while a configuration header spells it as UTF-16 digits.
  return opCode(0x0E, true, guidBytes(kStorageGuid) + le16(0) + le16(0) + Bytes{0x00}) +
         opCode(0x5C, false, le16(0) + le16(0)) + opCode(0x5C, false, le16(0) + le16(1)) +
         opCode(0x24, false, guidBytes(kStorageGuid) + le16(kSt) + le16(10) + Bytes{'S', 't', 0}) +
         opCode(0x01, true, le16(1) + le16(0)) +  //
         question(0x05, true, 1, kSt, 0, 0x00, {0, 3, 0}) + option(0x00, 0, {1}) + option(0x10, 0, {2}) +
         option(0x20, 0, {3}) + kEndOp +  //
         question(0x05, true, 2, kSt, 2, 0x01, le16(0) + le16(0xFFFF) + le16(0)) + option(0x11, 1, le16(0x1234)) +
         option(0x01, 1, le16(0x5678)) + defaultOf(1, 1, le16(0xBEEF)) + kEndOp +  //
         question(0x06, false, 3, kSt, 4, 0x02, {}) + question(0x06, false, 4, kSt, 5, 0x01, {}) +
         question(0x07, true, 5, kSt, 6, 0x00, kNumeric) + defaultOf(0, 0, {0x26}) + kEndOp +   //
         question(0x07, true, 6, kSt, 7, 0x00, kNumeric) + kEndOp +                             //
         question(0x06, true, 7, kSt, 8, 0x01, {}) + defaultOf(0, 4, {0x00}) + kEndOp +         //
         question(0x05, true, 8, 0x2000, 0, 0x00, {0, 3, 0}) + option(0x30, 0, {1}) + kEndOp +  //
         kEndOp + kEndOp;
}
// A package list of one forms package of these opcodes.
Bytes listOf(const Bytes &opcodes) { return test::packageList(kStorageGuid, {test::package(0x02, opcodes)}); }

// A storage owner on owner A's device path with ten bytes, and the form
// set above registered for its handle.
class RoutingDefaults : public ConfigRouting {
 protected:
  void SetUp() override {
    ConfigRouting::SetUp();
    ASSERT_EQ(platform.locateProtocol(kDatabaseGuid, nullptr, reinterpret_cast<void **>(&database)), EFI_SUCCESS);
    // Ten bytes, as many as the form set declares for the storage, with each byte one more than
    // its offset so that a wrong offset shows in the answer.
    owner.emplace(platform, vendorPath(0xA0), Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A});
    ASSERT_EQ(registerFor(*owner), EFI_SUCCESS);
  }
  // Forms and storage are connected through the driver handle given here, so one list can serve
  // several owners. The handle of the new list is dropped; a test that updates the list registers
  // it by itself.
  EFI_STATUS registerFor(StorageOwner &storage) {
    EFI_HII_HANDLE handle = nullptr;
    return database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                    storage.handle, &handle);
  }
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  std::optional<StorageOwner> owner;
  const Bytes list = listOf(formSet());
};

// The defaults of the form set, by hand: offset 7 and the storage the form
// set does not declare are in neither store; the checkbox at 4 only in
// store 1, the one at 5 only in store 0.
const std::u16string kStandard =
    u"&OFFSET=0000&WIDTH=0001&VALUE=02&OFFSET=0002&WIDTH=0002&VALUE=1234&OFFSET=0005&WIDTH=0001&VALUE=01"
    u"&OFFSET=0006&WIDTH=0001&VALUE=26&OFFSET=0008&WIDTH=0001&VALUE=00";
// The default opcode gives beef at offset 2, since neither option there has the manufacturing
// flag. Offset 6 is missing because its numeric has a default for store 0 alone. These sections
// write offsets and widths with four digits, unlike request elements, which are repeated as they
// stand.
const std::u16string kManufacturing =
    u"&OFFSET=0000&WIDTH=0001&VALUE=03&OFFSET=0002&WIDTH=0002&VALUE=beef&OFFSET=0004&WIDTH=0001&VALUE=01";

struct ExtractCase {
  const char *name;
  std::u16string request;
  std::u16string results;
};

TEST_F(RoutingDefaults, ExtractConfigAddsASectionPerDefaultStoreWithTheDefaultsOfTheRegisteredIfr) {
  // The owner's current values: bytes 01 to 0A with the highest first, and the WIDTH=a that the
  // owner chose for itself.
  const std::u16string whole = kHeaderA + u"&OFFSET=0&WIDTH=a&VALUE=0a090807060504030201";
  // Same GUID and path, but the name "Su" instead of "St". The path still leads to the owner,
  // which answers, while the form set's storage no longer matches.
  const std::u16string otherName =
      u"GUID=" + kGuidField + u"&NAME=00530075&PATH=01041400" + repeat(u"a0", 16) + u"7fff0400";
  // Defaults are cut to what was asked: of the whole form set, the element at offset 2 keeps the
  // two-byte one-of alone. A declared store without a default in that range still gets its
  // section, a header with ALTCFG and nothing behind it. A storage that the forms do not declare
  // gets no sections at all.
  const std::vector<ExtractCase> cases = {
      {"the whole storage", kHeaderA,
       whole + u"&" + kHeaderA + u"&ALTCFG=0000" + kStandard + u"&" + kHeaderA + u"&ALTCFG=0001" + kManufacturing},
      {"one element: the defaults inside it", kHeaderA + u"&OFFSET=2&WIDTH=2",
       kHeaderA + u"&OFFSET=2&WIDTH=2&VALUE=0403&" + kHeaderA + u"&ALTCFG=0000&OFFSET=0002&WIDTH=0002&VALUE=1234&" +
           kHeaderA + u"&ALTCFG=0001&OFFSET=0002&WIDTH=0002&VALUE=beef"},
      {"an element without defaults: empty sections", kHeaderA + u"&OFFSET=7&WIDTH=1",
       kHeaderA + u"&OFFSET=7&WIDTH=1&VALUE=08&" + kHeaderA + u"&ALTCFG=0000&" + kHeaderA + u"&ALTCFG=0001"},
      {"a storage the form set does not declare", otherName,
       otherName + u"&OFFSET=0&WIDTH=a&VALUE=0a090807060504030201"},
  };
  for (const ExtractCase &c : cases) {
    SCOPED_TRACE(c.name);
    EFI_STRING results = nullptr;
    const CHAR16 *progress = nullptr;
    ASSERT_EQ(routing->ExtractConfig(routing, c.request.c_str(), &progress, &results), EFI_SUCCESS);
    EXPECT_EQ(progress, c.request.c_str() + c.request.size());
    EXPECT_EQ(take(results), narrow(c.results));
  }
}

TEST_F(RoutingDefaults, ExtractConfigLeavesAStoreTheOwnerAnsweredItselfToTheOwner) {
  // The value 07 differs from the 02 that the forms give for offset 0, so the result shows whose
  // section was kept.
  owner->ownSections = u"&" + kHeaderA + u"&ALTCFG=0000&OFFSET=0000&WIDTH=0001&VALUE=07";
  EFI_STRING results = nullptr;
  const CHAR16 *progress = nullptr;
  ASSERT_EQ(routing->ExtractConfig(routing, kHeaderA.c_str(), &progress, &results), EFI_SUCCESS);
  // Store 0 stays exactly as the owner wrote it and is not filled up with the forms' defaults at
  // offsets 2, 5, 6 and 8. Store 1, which the owner left out, is added behind it.
  EXPECT_EQ(take(results), narrow(kHeaderA + u"&OFFSET=0&WIDTH=a&VALUE=0a090807060504030201" + owner->ownSections +
                                  u"&" + kHeaderA + u"&ALTCFG=0001" + kManufacturing));
}

TEST_F(RoutingDefaults, GetAltConfigTakesOneStoreOutOfWhatExtractConfigReturned) {
  EFI_STRING results = nullptr;
  const CHAR16 *progress = nullptr;
  // One answer serves as input for the three lookups below, so it is released only after the loop.
  ASSERT_EQ(routing->ExtractConfig(routing, kHeaderA.c_str(), &progress, &results), EFI_SUCCESS);
  const std::vector<std::pair<std::optional<uint16_t>, std::u16string>> stores = {
      {std::nullopt, kHeaderA + u"&OFFSET=0&WIDTH=a&VALUE=0a090807060504030201"},
      {0, kHeaderA + kStandard},
      {1, kHeaderA + kManufacturing},
  };
  for (const auto &[store, expected] : stores) {
    // Shows -1 for the lookup without a store, which asks for the current values.
    SCOPED_TRACE(store ? *store : -1);
    EFI_STRING result = nullptr;
    EXPECT_EQ(routing->GetAltConfig(routing, results, &kStorageGuid, u"St", owner->devicePath(),
                                    store ? &*store : nullptr, &result),
              EFI_SUCCESS);
    EXPECT_EQ(take(result), narrow(expected));
  }
  take(results);
}

// A store's defaults come in the order of their offsets, whatever the order
// of the questions in the form (OVMF's routing orders them so).
TEST_F(RoutingDefaults, DefaultsComeInTheOrderOfTheirOffsets) {
  const uint16_t kSt = 0x1000;
  const Bytes kNumeric = {0x00, 0xFF, 0x00};
  // Declares store 0 alone and puts the question at offset 6 before the one at offset 0.
  const Bytes backwards = opCode(0x0E, true, guidBytes(kStorageGuid) + le16(0) + le16(0) + Bytes{0x00}) +
                          opCode(0x5C, false, le16(0) + le16(0)) +
                          opCode(0x24, false, guidBytes(kStorageGuid) + le16(kSt) + le16(10) + Bytes{'S', 't', 0}) +
                          opCode(0x01, true, le16(1) + le16(0)) +                                               //
                          question(0x07, true, 1, kSt, 6, 0x00, kNumeric) + defaultOf(0, 0, {0x26}) + kEndOp +  //
                          question(0x07, true, 2, kSt, 0, 0x00, kNumeric) + defaultOf(0, 0, {0x11}) + kEndOp +  //
                          kEndOp + kEndOp;
  // On its own path, so that this form set and the one the fixture registered for owner A stay
  // apart.
  StorageOwner b(platform, vendorPath(0xB0), Bytes(10, 0xBB));
  const Bytes backwardsList = listOf(backwards);
  EFI_HII_HANDLE hii = nullptr;
  ASSERT_EQ(database->NewPackageList(
                database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(backwardsList.data()), b.handle, &hii),
            EFI_SUCCESS);
  EFI_STRING results = nullptr;
  const CHAR16 *progress = nullptr;
  ASSERT_EQ(routing->ExtractConfig(routing, kHeaderB.c_str(), &progress, &results), EFI_SUCCESS);
  // 0x11 at offset 0 comes before 0x26 at offset 6, the reverse of the form. There is one section
  // because the form set declares one store.
  EXPECT_EQ(take(results), narrow(kHeaderB + u"&OFFSET=0&WIDTH=a&VALUE=bbbbbbbbbbbbbbbbbbbb&" + kHeaderB +
                                  u"&ALTCFG=0000&OFFSET=0000&WIDTH=0001&VALUE=11&OFFSET=0006&WIDTH=0001&VALUE=26"));
}

// The defaults follow the forms registered now: a forms package that
// replaces one of the same size, read before, with one default changed
// (0x26 to 0x27 at offset 6) gives the new default.
TEST_F(RoutingDefaults, DefaultsFollowAnUpdatedFormsPackageOfTheSameSize) {
  StorageOwner b(platform, vendorPath(0xB0), Bytes(10, 0xBB));
  // Kept this time, because the update further down has to name the list it replaces.
  EFI_HII_HANDLE hii = nullptr;
  ASSERT_EQ(database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                     b.handle, &hii),
            EFI_SUCCESS);
  // Covers the byte whose default changes and nothing else, so the two answers can differ in one
  // value only.
  const std::u16string request = kHeaderB + u"&OFFSET=6&WIDTH=1";
  auto extracted = [&] {
    EFI_STRING results = nullptr;
    const CHAR16 *progress = nullptr;
    EXPECT_EQ(routing->ExtractConfig(routing, request.c_str(), &progress, &results), EFI_SUCCESS);
    return take(results);
  };
  // Store 1 has no default at offset 6, so its section is empty both before and after the update.
  auto expected = [&](const std::u16string &value) {
    return narrow(request + u"&VALUE=bb&" + kHeaderB + u"&ALTCFG=0000&OFFSET=0006&WIDTH=0001&VALUE=" + value + u"&" +
                  kHeaderB + u"&ALTCFG=0001");
  };
  // This first request makes the routing read the old forms; without it, a result kept from an
  // earlier reading could not show up below.
  EXPECT_EQ(extracted(), expected(u"26"));

  const Bytes numericDefault = defaultOf(0, 0, {0x26});
  Bytes changed = list;
  // Looks for the complete default opcode and not for the byte 0x26 alone, which could also occur
  // elsewhere in the list.
  auto at = std::search(changed.begin(), changed.end(), numericDefault.begin(), numericDefault.end());
  ASSERT_NE(at, changed.end());
  // The value is the opcode's last byte. Changing it in place leaves the lengths in the opcode,
  // the package and the list correct.
  at[numericDefault.size() - 1] = 0x27;
  ASSERT_EQ(
      database->UpdatePackageList(database, hii, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(changed.data())),
      EFI_SUCCESS);
  EXPECT_EQ(extracted(), expected(u"27"));
}

TEST_F(RoutingDefaults, ExportConfigAnswersForEveryStorageOfEveryRegisteredFormSet) {
  // Owner B has the same form set registered; a list registered for a
  // handle that has a device path but no configuration access is passed
  // over.
  StorageOwner b(platform, vendorPath(0xB0), Bytes(10, 0xBB));
  // The same list under a second handle: the defaults have to appear again, now under owner B's
  // header.
  ASSERT_EQ(registerFor(b), EFI_SUCCESS);
  std::vector<uint8_t> pathOnly = vendorPath(0xC0);
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(platform.installProtocol(&handle, kDevicePathGuid, pathOnly.data()), EFI_SUCCESS);
  EFI_HII_HANDLE hii = nullptr;
  // Registration succeeds for this handle too; the export leaves it out because there is no owner
  // to ask for values.
  ASSERT_EQ(database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                     handle, &hii),
            EFI_SUCCESS);

  EFI_STRING results = nullptr;
  ASSERT_EQ(routing->ExportConfig(routing, &results), EFI_SUCCESS);
  ASSERT_NE(results, nullptr);
  // The storages come in the order in which their form sets were registered, each with its current
  // values first and then its two stores, all joined with "&".
  EXPECT_EQ(take(results), narrow(kHeaderA + u"&OFFSET=0&WIDTH=a&VALUE=0a090807060504030201&" + kHeaderA +
                                  u"&ALTCFG=0000" + kStandard + u"&" + kHeaderA + u"&ALTCFG=0001" + kManufacturing +
                                  u"&" + kHeaderB + u"&OFFSET=0&WIDTH=a&VALUE=bbbbbbbbbbbbbbbbbbbb&" + kHeaderB +
                                  u"&ALTCFG=0000" + kStandard + u"&" + kHeaderB + u"&ALTCFG=0001" + kManufacturing));
  // Each owner was asked once, for its whole storage.
  EXPECT_EQ(owner->extracted, std::vector<std::string>{narrow(kHeaderA)});
  EXPECT_EQ(b.extracted, std::vector<std::string>{narrow(kHeaderB)});
}

TEST_F(ConfigRouting, ExportConfigWithNothingRegisteredReturnsNothing) {
  // Starts as a pointer that is not null, so the check below proves that the call stored null
  // itself.
  EFI_STRING results = reinterpret_cast<EFI_STRING>(&nv);
  // Having nothing to export is a success with a null result, so a caller has to test the pointer
  // and not only the status.
  EXPECT_EQ(routing->ExportConfig(routing, &results), EFI_SUCCESS);
  EXPECT_EQ(results, nullptr);
  EXPECT_EQ(routing->ExportConfig(routing, nullptr), EFI_INVALID_PARAMETER);
}

TEST(ConfigRoutingReport, ShowsTheCallsOfTheBootInJsonAndText) {
  test::BootRun run(test::defaultPlan());
  sim::Platform &platform = run.platform();
  // Taken before the test makes its own call. The list is present but empty, which shows that the
  // default boot makes no routing calls and that an entry found later is the test's own.
  nlohmann::json before = sim::reportJson(run.boot);
  ASSERT_TRUE(before.contains("hii_routing_calls"));
  EXPECT_TRUE(before["hii_routing_calls"].empty());

  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  ASSERT_EQ(platform.locateProtocol(kRoutingGuid, nullptr, reinterpret_cast<void **>(&routing)), EFI_SUCCESS);
  std::u16string request = kHeaderA + u"&OFFSET=0&WIDTH=1";
  const uint8_t block[1] = {0x5A};
  EFI_STRING config = nullptr;
  const CHAR16 *progress = nullptr;
  ASSERT_EQ(routing->BlockToConfig(routing, request.c_str(), block, 1, &config, &progress), EFI_SUCCESS);
  platform.memory().freePool(config);

  // Built anew from the same boot: the first report is a finished value and does not show calls
  // made after it.
  nlohmann::json report = sim::reportJson(run.boot);
  const std::string output = narrow(request) + "&VALUE=5a";
  ASSERT_EQ(report["hii_routing_calls"].size(), 1u);
  // Compares the whole object, so a missing, renamed or additional key fails as well. Progress is
  // the length of the request, since the call read it to its end.
  EXPECT_EQ(report["hii_routing_calls"][0], (nlohmann::json{{"call", "BlockToConfig"},
                                                            {"caller", "platform"},
                                                            {"input", narrow(request)},
                                                            {"arguments", "BlockSize 1"},
                                                            {"status", "EFI_SUCCESS"},
                                                            {"output", output},
                                                            {"progress", request.size()}}));
  std::string text = sim::reportText(report);
  // One unbroken piece of text from the heading to the output line, so the order of the lines and
  // their alignment are part of what is checked.
  EXPECT_NE(text.find("HII configuration routing calls:\n  BlockToConfig by platform -> EFI_SUCCESS\n"
                      "    input:     " +
                      narrow(request) + "\n    arguments: BlockSize 1\n    output:    " + output + "\n"),
            std::string::npos)
      << text;
}

}  // namespace
