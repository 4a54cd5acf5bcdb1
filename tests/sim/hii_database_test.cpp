// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated HII database protocol, called through the interface a
// driver locates: registration with the device-path package a driver
// handle adds, refusal of every kind of malformed list, export sizes and
// images, update, removal and listing by type. The lists are built byte
// by byte (support/hii_lists.h) and the expected images spelled out.
#include "sim/hii/hii_database.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/uefi/uefi_hii.h"
#include "sim/firmware/nv_store.h"
#include "sim/hii/hii_wire.h"
#include "sim/platform.h"
#include "support/hii_lists.h"
#include "support/sim_test_support.h"

namespace {

using namespace test::hii;

// Two list GUIDs, so that lists registered side by side, and an update list, can be told from the
// list they act on. An update sent under kOtherListGuid must leave the registered kListGuid in
// place.
const EFI_GUID kListGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const EFI_GUID kOtherListGuid = {0x66666666, 0x7777, 0x8888, {0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};
// The two kinds differ in their last byte alone (01 against 02). A comparison that stopped short
// of the full 16 bytes would take one for the other and fail the update and listing tests.
const EFI_GUID kKindOne = {0xA1A1A1A1, 0xB2B2, 0xC3C3, {0xD4, 0xD4, 0xE5, 0xE5, 0xE5, 0xE5, 0xE5, 0x01}};
const EFI_GUID kKindTwo = {0xA1A1A1A1, 0xB2B2, 0xC3C3, {0xD4, 0xD4, 0xE5, 0xE5, 0xE5, 0xE5, 0xE5, 0x02}};
// The device path protocol's GUID, as the UEFI specification gives it.
const EFI_GUID kDevicePathProtocol = {0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// A vendor hardware node (type 1, sub-type 4, length 20, a GUID) and the
// end-of-entire-path node.
const uint8_t kVendorPath[24] = {0x01, 0x04, 0x14, 0x00, 0xEC, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41,
                                 0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB, 0x7F, 0xFF, 0x04, 0x00};

// One UCS-2 string and the end block under "en-US". "Hi" is the package's first string and so gets
// id 1, which the accessor check in the first test relies on.
Bytes strings() { return stringPackage("en-US", ucs2(u"Hi") + endBlock()); }
// Four body bytes that these tests only compare as they stand. The mark tells two form packages
// apart, so that after an update the old package (0x01) can be distinguished from its replacement
// (0x02).
Bytes forms(uint8_t mark = 0xAA) { return package(0x02, {0x0E, 0xA7, mark, 0xBB}); }
// The body is the 16-byte GUID followed by the mark, the shape a GUID package needs. The mark
// shows which of two packages of the same kind survived an update.
Bytes guidPackage(const EFI_GUID &kind, uint8_t mark) { return package(0x01, guidBytes(kind) + Bytes{mark}); }

// A string package whose header fields are given as they stand: header
// size, string information offset, then everything after the 46 fixed
// bytes (language code and blocks).
Bytes rawStringPackage(uint32_t headerSize, uint32_t infoOffset, const Bytes &rest) {
  // The body holds 4 + 4 + 32 + 2 = 42 bytes, and the 4-byte package header brings that to the 46
  // fixed bytes. Nothing here checks the two fields against `rest`, which lets a case state sizes
  // that contradict the bytes.
  Bytes body;
  put32(body, headerSize);
  put32(body, infoOffset);
  // The 32 bytes of the language window, left zero. They have to be present, or the language name
  // and everything after it would move to wrong offsets.
  body.resize(body.size() + 32, 0);
  put16(body, 1);
  return package(0x04, body + rest);
}

// Overwrites the list's length field, which follows the 16-byte GUID at bytes 16 to 19, low byte
// first: 19 becomes 13 00 00 00. The list is taken by value, so the caller's bytes stay as they
// were, and the number of bytes held does not change. Needs a list of at least 20 bytes.
Bytes withLength(Bytes list, uint32_t length) {
  list[16] = static_cast<uint8_t>(length);
  list[17] = static_cast<uint8_t>(length >> 8);
  list[18] = static_cast<uint8_t>(length >> 16);
  list[19] = static_cast<uint8_t>(length >> 24);
  return list;
}

// The list of the packages given, without the end package.
Bytes listWithoutEnd(const std::vector<Bytes> &packages) {
  // Builds a complete list, drops the 4 bytes of the end package and then lowers the length to
  // match. Without that last step the list would be refused for a wrong length, and the missing
  // end package would go untested.
  Bytes list = packageList(kListGuid, packages);
  list.resize(list.size() - 4);
  return withLength(list, static_cast<uint32_t>(list.size()));
}

// Gives each test a fresh platform with an empty database, reached through the located protocol as
// a driver would reach it. The helpers carry the usual path of a test: added() registers a list
// and returns its handle, exported() reads the image back, listed() asks which handles hold a
// type. add() leaves the status to the caller, for lists that should be refused.
class HiiDatabase : public testing::Test {
 protected:
  // The members below are initialized before this body runs, so the platform is ready to be asked.
  // EXPECT is used because GoogleTest's ASSERT macros contain a return, which a constructor does
  // not allow.
  HiiDatabase() {
    void *interface = nullptr;
    EXPECT_EQ(platform.locateProtocol(kHiiDatabaseProtocol, nullptr, &interface), EFI_SUCCESS);
    db = static_cast<EFI_HII_DATABASE_PROTOCOL *>(interface);
  }

  // Only views the bytes as a header: the pointer is good as long as `list` lives. A temporary
  // list passed straight into a call lasts until that full expression ends.
  static const EFI_HII_PACKAGE_LIST_HEADER *header(const Bytes &list) {
    return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data());
  }
  EFI_STATUS add(const Bytes &list, EFI_HII_HANDLE *handle, EFI_HANDLE driver = nullptr) {
    return db->NewPackageList(db, header(list), driver, handle);
  }
  // For lists that must be accepted. If one is refused, the test goes on with whatever handle the
  // call left, and the message carries the database's own reason for the refusal.
  EFI_HII_HANDLE added(const Bytes &list, EFI_HANDLE driver = nullptr) {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(add(list, &handle, driver), EFI_SUCCESS) << platform.hiiDatabase().lastRefusal();
    return handle;
  }
  // Exports in the two steps a driver uses: a call with size 0 and no buffer learns the size, and
  // a second call fills a buffer of exactly that size. A null handle exports every registered
  // list, one after the other.
  Bytes exported(EFI_HII_HANDLE handle) {
    UINTN size = 0;
    EXPECT_EQ(db->ExportPackageLists(db, handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes out(size);
    EXPECT_EQ(db->ExportPackageLists(db, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(out.data())),
              EFI_SUCCESS);
    // The second call must report the same size as the first, so that the image compared by the
    // tests has no unfilled tail.
    EXPECT_EQ(size, out.size());
    return out;
  }
  // The handles ListPackageLists gives for a type, or its status.
  std::vector<EFI_HII_HANDLE> listed(uint8_t type, const EFI_GUID *guid, EFI_STATUS *status) {
    // Room for eight handles. With more lists than that the call would report a buffer too small,
    // and the helper would return an empty vector along with that status.
    EFI_HII_HANDLE buffer[8] = {};
    UINTN size = sizeof buffer;
    *status = db->ListPackageLists(db, type, guid, &size, buffer);
    // On success `size` holds the bytes written, so dividing by the handle size gives the count.
    // On an error it is not used at all, because it may then hold the size needed instead.
    return EFI_ERROR(*status) ? std::vector<EFI_HII_HANDLE>{}
                              : std::vector<EFI_HII_HANDLE>(buffer, buffer + size / sizeof(EFI_HII_HANDLE));
  }
  // Creates a new handle (it goes in as null) carrying the device path protocol with `path` as its
  // interface. The path is handed over as a pointer, so it must still be alive when a list is
  // registered with this handle. The const_cast is there because the interface parameter is not
  // const.
  EFI_HANDLE handleWithPath(const void *path) {
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(platform.installProtocol(&handle, kDevicePathProtocol, const_cast<void *>(path)), EFI_SUCCESS);
    return handle;
  }

  // Declared before the platform because the platform is given its address: members are
  // constructed in this order and destroyed in reverse, so the store outlives its user.
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
};

// ---- Registration ----------------------------------------------------------------------

TEST_F(HiiDatabase, RegisteredListExportsAsItWasGiven) {
  const Bytes list = packageList(kListGuid, {strings(), forms()});
  EFI_HII_HANDLE handle = added(list);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(exported(handle), list);
  // Starts as a non-null value so that the null expected below proves the call wrote its output.
  // With a null start, a call that wrote nothing would pass too.
  EFI_HANDLE driver = reinterpret_cast<EFI_HANDLE>(1);
  EXPECT_EQ(db->GetPackageListHandle(db, handle, &driver), EFI_SUCCESS);
  EXPECT_EQ(driver, nullptr);
  // The accessor sees the same list, parsed.
  const sim::HiiRegisteredList *registered = platform.hiiDatabase().find(handle);
  ASSERT_NE(registered, nullptr);
  // The end package is not among the parsed packages: two were given and two are counted. This and
  // the next size check are ASSERTs because the lines after them index into the result.
  ASSERT_EQ(registered->content.packages.size(), 2u);
  EXPECT_EQ(registered->content.packages[0].type, 0x04);
  ASSERT_TRUE(registered->content.packages[0].strings.has_value());
  EXPECT_EQ(registered->content.packages[0].strings->strings.at(1).text, u"Hi");
  EXPECT_EQ(registered->image(), list);
}

// A driver handle with a device path adds a device-path package (header
// 1C 00 00 08, then the 24 bytes of the path) before the end package.
TEST_F(HiiDatabase, DriverHandleWithDevicePathAddsItsPackage) {
  EFI_HANDLE driver = handleWithPath(kVendorPath);
  const Bytes list = packageList(kListGuid, {strings(), forms()});
  EFI_HII_HANDLE handle = added(list, driver);
  // The expected length grows by 28, the 4-byte package header plus the 24-byte path, and 28 is
  // also the 1C in that header. The end package is then cut off and put back after the new
  // package, since it has to stay last.
  Bytes expected = withLength(list, static_cast<uint32_t>(list.size() + 28));
  expected.resize(expected.size() - 4);
  expected = expected + Bytes{0x1C, 0x00, 0x00, 0x08} + Bytes(kVendorPath, kVendorPath + 24) + kEndPackage;
  EXPECT_EQ(exported(handle), expected);
  EFI_HANDLE found = nullptr;
  EXPECT_EQ(db->GetPackageListHandle(db, handle, &found), EFI_SUCCESS);
  EXPECT_EQ(found, driver);
  EFI_STATUS status;
  // The added package counts for listing by type as well, although the caller's list had no
  // package of type 0x08.
  EXPECT_EQ(listed(0x08, nullptr, &status), std::vector<EFI_HII_HANDLE>{handle});
}

// A list that brings its own device-path package keeps it and gets no
// second one; a handle without a device path adds nothing.
TEST_F(HiiDatabase, DevicePathPackageIsAddedOnlyWhereThereIsNone) {
  // The list's own path is just an end node, so it differs from the handle's vendor path. If the
  // handle's path were added or put in its place, the export would no longer equal the input.
  const Bytes ownPath = package(0x08, {0x7F, 0xFF, 0x04, 0x00});
  const Bytes withOwn = packageList(kListGuid, {strings(), ownPath});
  EXPECT_EQ(exported(added(withOwn, handleWithPath(kVendorPath))), withOwn);

  // A handle exists only with some protocol on it, so an unrelated one is installed. The handle is
  // therefore valid and only lacks a device path.
  EFI_HANDLE bare = nullptr;
  int unrelated = 0;
  const EFI_GUID kUnrelated = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(platform.installProtocol(&bare, kUnrelated, &unrelated), EFI_SUCCESS);
  const Bytes plain = packageList(kListGuid, {strings()});
  EXPECT_EQ(exported(added(plain, bare)), plain);
}

TEST_F(HiiDatabase, MalformedDevicePathOnTheHandleIsRefused) {
  // A node's length includes its own 4-byte header, so 2 is impossible, and a walk stepping by it
  // would land inside the same node. The end node that follows is correct, which leaves the length
  // as the only fault. The list is well formed too, so the refusal must come from the path.
  const uint8_t shortNode[8] = {0x01, 0x04, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00};  // a node of length 2
  EFI_HII_HANDLE handle = nullptr;
  EXPECT_EQ(add(packageList(kListGuid, {strings()}), &handle, handleWithPath(shortNode)), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(platform.hiiDatabase().lists().empty());
}

TEST_F(HiiDatabase, NullArgumentsAreRefused) {
  const Bytes list = packageList(kListGuid, {strings()});
  EFI_HII_HANDLE handle = nullptr;
  EXPECT_EQ(db->NewPackageList(db, nullptr, nullptr, &handle), EFI_INVALID_PARAMETER);
  // Without a place for the handle the caller could never name the list again, so the call must
  // fail before anything is registered. The empty list below checks that.
  EXPECT_EQ(db->NewPackageList(db, header(list), nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(platform.hiiDatabase().lists().empty());
}

// ---- Malformed lists -----------------------------------------------------------------

struct MalformedCase {
  const char *name;
  Bytes list;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const MalformedCase &c, std::ostream *out) { *out << c.name; }

Bytes valid() { return packageList(kListGuid, {strings(), forms()}); }
// The string package of a list of that package alone.
Bytes onlyStrings(const Bytes &stringPackageBytes) { return packageList(kListGuid, {stringPackageBytes}); }
// Adds zero bytes behind the list but leaves the length field alone. The caller raises that with
// withLength(), and the padding makes the bytes it then claims really exist in the buffer.
Bytes padded(Bytes list, size_t extra) {
  list.resize(list.size() + extra, 0);
  return list;
}

// Each entry aims at one fault, so lengths that are not the subject are kept consistent. For the
// raw string headers, 46 fixed bytes plus 7 more make a 53-byte package: header size 500 and block
// offset 60 lie outside it, offset 10 lies inside the header, and header size 51 ends after
// "en-US" but before its terminator. In SeveralStringsCountPastEnd the count is 2, but the bytes
// hold only "A" and its terminator. The names become test names through the instantiation below.
const MalformedCase kMalformed[] = {
    // The list's length against its packages.
    {"LengthShorterThanHeader", withLength(valid(), 19)},
    {"LengthCutsTheEndPackage", withLength(valid(), static_cast<uint32_t>(valid().size() - 4))},
    {"LengthCutsAPackage", withLength(valid(), static_cast<uint32_t>(valid().size() - 6))},
    {"LengthPastTheEndPackage", withLength(padded(valid(), 4), static_cast<uint32_t>(valid().size() + 4))},
    {"NoEndPackage", listWithoutEnd({strings(), forms()})},
    {"NoPackagesAtAll", withLength(guidBytes(kListGuid) + Bytes{0, 0, 0, 0}, 20)},
    // Package headers.
    {"PackageLengthZero", packageList(kListGuid, {Bytes{0x00, 0x00, 0x00, 0x02}})},
    {"PackageLengthBelowItsHeader", packageList(kListGuid, {Bytes{0x03, 0x00, 0x00, 0x02}})},
    {"PackagePastTheListEnd", packageList(kListGuid, {strings(), Bytes{0xC8, 0x00, 0x00, 0x02, 0x0E, 0xA7}})},
    {"EndPackageLongerThanItsHeader", listWithoutEnd({strings(), Bytes{0x08, 0x00, 0x00, 0xDF, 0, 0, 0, 0}})},
    {"PackageOfTypeAll", packageList(kListGuid, {package(0x00, {1, 2})})},
    {"GuidPackageWithoutRoomForItsGuid", packageList(kListGuid, {package(0x01, {1, 2, 3, 4, 5, 6, 7, 8})})},
    // String package headers.
    {"StringHeaderShort", onlyStrings(package(0x04, Bytes(40, 0)))},
    {"StringHeaderSizeBelowFixedPart", onlyStrings(rawStringPackage(46, 52, Bytes{'e', 'n', 0, 0, 0, 0x00}))},
    {"StringHeaderSizePastPackage", onlyStrings(rawStringPackage(500, 52, Bytes{'e', 'n', '-', 'U', 'S', 0, 0x00}))},
    {"LanguageNotTerminatedInHeader", onlyStrings(rawStringPackage(51, 51, Bytes{'e', 'n', '-', 'U', 'S', 0, 0x00}))},
    {"BlocksStartInsideHeader", onlyStrings(rawStringPackage(52, 10, Bytes{'e', 'n', '-', 'U', 'S', 0, 0x00}))},
    {"BlocksStartPastPackage", onlyStrings(rawStringPackage(52, 60, Bytes{'e', 'n', '-', 'U', 'S', 0, 0x00}))},
    // String blocks running off the package's end.
    {"NoEndBlock", onlyStrings(stringPackage("en-US", ucs2(u"Hi")))},
    {"NoBlocksAtAll", onlyStrings(stringPackage("en-US", {}))},
    {"Ucs2TextUnterminated", onlyStrings(stringPackage("en-US", Bytes{0x14, 'H', 0, 'i', 0}))},
    {"Ucs2TextOddByte", onlyStrings(stringPackage("en-US", Bytes{0x14, 'H'}))},
    {"Skip2CountCut", onlyStrings(stringPackage("en-US", Bytes{0x21, 0x05}))},
    {"Skip1CountCut", onlyStrings(stringPackage("en-US", Bytes{0x22}))},
    {"SeveralStringsCountPastEnd", onlyStrings(stringPackage("en-US", Bytes{0x16, 0x02, 0x00, 'A', 0, 0, 0}))},
    {"ScsuTextUnterminated", onlyStrings(stringPackage("en-US", Bytes{0x10, 'A', 'B'}))},
    {"ExtendedBlockShorterThanItsHeader", onlyStrings(stringPackage("en-US", Bytes{0x31, 0x40, 0x02, 0x00, 0x00}))},
    {"ExtendedBlockPastPackage", onlyStrings(stringPackage("en-US", Bytes{0x32, 0x40, 0xFF, 0x00, 0x00, 0x00, 0x00}))},
    {"UnknownBlockType", onlyStrings(stringPackage("en-US", Bytes{0x01, 0x00}))},
};

// Inherits the fixture, so each table entry runs on its own platform. That is why the test can
// expect the database to be empty after a refusal.
class MalformedList : public HiiDatabase, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedList, IsRefusedAndRegistersNothing) {
  EFI_HII_HANDLE handle = nullptr;
  EXPECT_EQ(add(GetParam().list, &handle), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(platform.hiiDatabase().lastRefusal().empty());
  EXPECT_TRUE(platform.hiiDatabase().lists().empty());
  // An update with it changes nothing either.
  const Bytes good = packageList(kListGuid, {strings()});
  // Registered only after the empty check above. The malformed list is then sent as an update, and
  // the export must still equal the good list byte for byte, so an update has to be checked in
  // full before it changes anything.
  EFI_HII_HANDLE registered = added(good);
  EXPECT_EQ(db->UpdatePackageList(db, registered, header(GetParam().list)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(exported(registered), good);
}

// GoogleTest requires the generated names to be unique and free of spaces and punctuation, so a
// new entry's name has to follow that.
INSTANTIATE_TEST_SUITE_P(Table, MalformedList, testing::ValuesIn(kMalformed),
                         [](const auto &info) { return std::string(info.param.name); });

// A list in the platform's pool must end inside its allocation, whatever
// its header says: here the block ends before the end package the header
// counts.
TEST_F(HiiDatabase, ListInPoolMustEndInsideItsAllocation) {
  const Bytes list = valid();
  void *cut = nullptr;
  // The block is 4 bytes shorter than the length in the header. The missing bytes are exactly the
  // end package, so everything before it parses correctly and only the allocation's bound can
  // reveal the fault.
  ASSERT_EQ(platform.memory().allocatePool(EfiBootServicesData, list.size() - 4, 0, &cut), EFI_SUCCESS);
  std::memcpy(cut, list.data(), list.size() - 4);
  EFI_HII_HANDLE handle = nullptr;
  EXPECT_EQ(db->NewPackageList(db, static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(cut), nullptr, &handle),
            EFI_INVALID_PARAMETER);
  platform.memory().freePool(cut);

  // The counterpart with a block of full size, which shows that the refusal above came from the
  // short allocation and not from the list being in pool memory.
  void *whole = nullptr;
  ASSERT_EQ(platform.memory().allocatePool(EfiBootServicesData, list.size(), 0, &whole), EFI_SUCCESS);
  std::memcpy(whole, list.data(), list.size());
  EXPECT_EQ(db->NewPackageList(db, static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(whole), nullptr, &handle), EFI_SUCCESS);
  // Freed before the export on purpose: the image read back afterwards cannot depend on the
  // caller's block.
  platform.memory().freePool(whole);
  EXPECT_EQ(exported(handle), list) << "the database keeps its own copy";
}

// ---- Export ------------------------------------------------------------------------------

TEST_F(HiiDatabase, ExportReportsTheSizeItNeeds) {
  const Bytes first = packageList(kListGuid, {strings(), forms()});
  const Bytes second = packageList(kOtherListGuid, {forms(0x55)});
  // Two lists are registered so that the size reported for `one` shows that only the named list is
  // counted.
  EFI_HII_HANDLE one = added(first);
  added(second);

  UINTN size = 0;
  EXPECT_EQ(db->ExportPackageLists(db, one, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, first.size());
  // Filled with 0xEE so that any write shows. The size offered is one byte short of the need, the
  // closest case that must still fail, and `size` must come back corrected to the full length.
  Bytes buffer(first.size(), 0xEE);
  size = first.size() - 1;
  EXPECT_EQ(db->ExportPackageLists(db, one, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(buffer.data())),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, first.size());
  EXPECT_EQ(buffer, Bytes(first.size(), 0xEE)) << "nothing written into a buffer that is too small";

  // No handle: every list, one after the other.
  EXPECT_EQ(exported(nullptr), first + second);

  // A null buffer is accepted only together with size 0, as a question for the size. Claiming 8
  // bytes without a buffer is an invalid argument, as is a missing size pointer.
  EXPECT_EQ(db->ExportPackageLists(db, one, nullptr, nullptr), EFI_INVALID_PARAMETER);
  size = 8;
  EXPECT_EQ(db->ExportPackageLists(db, one, &size, nullptr), EFI_INVALID_PARAMETER);
  // The address of a local variable serves as a handle the database never gave out.
  int stranger = 0;
  size = 0;
  EXPECT_EQ(db->ExportPackageLists(db, &stranger, &size, nullptr), EFI_NOT_FOUND);
}

// ---- Update and removal -----------------------------------------------------------------

// The new list's package types (a GUID package's type with its GUID)
// replace the registered ones of those types; the new packages follow the
// ones that stay.
TEST_F(HiiDatabase, UpdateReplacesThePackagesOfTheNewTypes) {
  // Traced through: the update holds forms and kind one, so forms(0x01) and kind one's mark 1 go.
  // The strings and kind two stay in their order, and forms(0x02) and kind one's mark 3 follow
  // them. The GUID of the update list is not taken over.
  EFI_HII_HANDLE handle =
      added(packageList(kListGuid, {strings(), forms(0x01), guidPackage(kKindOne, 1), guidPackage(kKindTwo, 2)}));
  const Bytes update = packageList(kOtherListGuid, {forms(0x02), guidPackage(kKindOne, 3)});
  EXPECT_EQ(db->UpdatePackageList(db, handle, header(update)), EFI_SUCCESS);
  EXPECT_EQ(exported(handle),
            packageList(kListGuid, {strings(), guidPackage(kKindTwo, 2), forms(0x02), guidPackage(kKindOne, 3)}));

  EXPECT_EQ(db->UpdatePackageList(db, handle, nullptr), EFI_INVALID_PARAMETER);
  int stranger = 0;
  EXPECT_EQ(db->UpdatePackageList(db, &stranger, header(update)), EFI_NOT_FOUND);
}

TEST_F(HiiDatabase, RemovedListIsGoneAndItsHandleNotReused) {
  EFI_HII_HANDLE first = added(packageList(kListGuid, {strings()}));
  EFI_HII_HANDLE second = added(packageList(kOtherListGuid, {forms()}));
  EXPECT_EQ(db->RemovePackageList(db, first), EFI_SUCCESS);
  // The second removal must fail with not found, so a handle stops being valid with the first one.
  EXPECT_EQ(db->RemovePackageList(db, first), EFI_NOT_FOUND);

  UINTN size = 0;
  EXPECT_EQ(db->ExportPackageLists(db, first, &size, nullptr), EFI_NOT_FOUND);
  EFI_HANDLE driver = nullptr;
  EXPECT_EQ(db->GetPackageListHandle(db, first, &driver), EFI_NOT_FOUND);
  EFI_STATUS status;
  EXPECT_EQ(listed(0x00, nullptr, &status), std::vector<EFI_HII_HANDLE>{second});
  EXPECT_EQ(platform.hiiDatabase().find(first), nullptr);

  // Registers the same list content as the first one again. The handle must still be new, or a
  // caller holding the old handle would silently reach a list that is not its own.
  EFI_HII_HANDLE third = added(packageList(kListGuid, {strings()}));
  EXPECT_NE(third, first);
  EXPECT_EQ(listed(0x00, nullptr, &status), (std::vector<EFI_HII_HANDLE>{second, third}));
}

// ---- Listing by type ----------------------------------------------------------------------

struct ListCase {
  const char *name;
  uint8_t type;
  // Null where the case passes no GUID. The pointer refers to the constants above, which live as
  // long as the table does.
  const EFI_GUID *guid;
  EFI_STATUS status;
  std::vector<int> lists;  // indexes of the expected lists, in registration order
};

void PrintTo(const ListCase &c, std::ostream *out) { *out << c.name; }

// The indexes refer to the three lists registered by the test below: 0 has strings and forms, 1
// has a GUID package of kind one and strings, 2 has only the end package. A GUID is required for
// type 0x01 and refused for type 0x02. Kind two finds nothing even though list 1 holds a GUID
// package. Changing those lists means changing the indexes here.
const ListCase kListCases[] = {
    {"All", 0x00, nullptr, EFI_SUCCESS, {0, 1, 2}},
    {"Forms", 0x02, nullptr, EFI_SUCCESS, {0}},
    {"Strings", 0x04, nullptr, EFI_SUCCESS, {0, 1}},
    {"GuidOfKindOne", 0x01, &kKindOne, EFI_SUCCESS, {1}},
    {"GuidOfKindTwo", 0x01, &kKindTwo, EFI_NOT_FOUND, {}},
    {"Fonts", 0x05, nullptr, EFI_NOT_FOUND, {}},
    {"EndPackageInEveryList", 0xDF, nullptr, EFI_SUCCESS, {0, 1, 2}},
    {"GuidTypeWithoutGuid", 0x01, nullptr, EFI_INVALID_PARAMETER, {}},
    {"OtherTypeWithGuid", 0x02, &kKindOne, EFI_INVALID_PARAMETER, {}},
};

class ListPackageLists : public HiiDatabase, public testing::WithParamInterface<ListCase> {};

TEST_P(ListPackageLists, GivesTheListsHoldingTheType) {
  // A braced list is evaluated from left to right, so the order of registration matches the
  // indexes used in the table.
  const EFI_HII_HANDLE lists[] = {added(packageList(kListGuid, {strings(), forms()})),
                                  added(packageList(kOtherListGuid, {guidPackage(kKindOne, 1), strings()})),
                                  added(packageList(kListGuid, {}))};
  std::vector<EFI_HII_HANDLE> expected;
  for (int index : GetParam().lists) {
    expected.push_back(lists[index]);
  }
  EFI_STATUS status;
  EXPECT_EQ(listed(GetParam().type, GetParam().guid, &status), expected);
  // Checked apart from the handles because listed() gives an empty vector for any error, which
  // alone would not tell not found from an invalid parameter.
  EXPECT_EQ(status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Table, ListPackageLists, testing::ValuesIn(kListCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HiiDatabase, ListingReportsTheSizeItNeeds) {
  added(packageList(kListGuid, {strings()}));
  added(packageList(kOtherListGuid, {strings()}));
  EFI_HII_HANDLE buffer[2] = {};
  UINTN size = 0;
  EXPECT_EQ(db->ListPackageLists(db, 0x00, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Two handles of 8 bytes each. The size is in bytes, not in handles.
  EXPECT_EQ(size, 16u);
  // Room for one of the two handles. The call must not hand out a partial result: it reports the
  // full 16 bytes and leaves the buffer null.
  size = 8;
  EXPECT_EQ(db->ListPackageLists(db, 0x00, nullptr, &size, buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(buffer[0], nullptr) << "nothing written into a buffer that is too small";
  EXPECT_EQ(db->ListPackageLists(db, 0x00, nullptr, nullptr, buffer), EFI_INVALID_PARAMETER);
  size = 8;
  EXPECT_EQ(db->ListPackageLists(db, 0x00, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
}

// The slots the emulator does not offer answer without touching anything.
TEST_F(HiiDatabase, NotificationAndKeyboardSlotsAreUnsupported) {
  // Stays null, since the registration is refused. Taking back a notification that was never
  // registered is then answered with not found rather than unsupported.
  EFI_HANDLE notify = nullptr;
  EXPECT_EQ(db->RegisterPackageNotify(db, 0x04, nullptr, nullptr, 1, &notify), EFI_UNSUPPORTED);
  EXPECT_EQ(db->UnregisterPackageNotify(db, notify), EFI_NOT_FOUND);
  UINT16 length = 0;
  EXPECT_EQ(db->FindKeyboardLayouts(db, &length, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(db->GetKeyboardLayout(db, &kKindOne, &length, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(db->SetKeyboardLayout(db, &kKindOne), EFI_UNSUPPORTED);
}

// Every boot has both HII protocols, the platform's own, unless the board
// leaves them out.
TEST(HiiServices, EveryBootHasThemUnlessTheBoardOmitsThem) {
  for (bool omit : {false, true}) {
    sim::BootPlan plan = test::defaultPlan();
    if (omit) {
      // Both protocols are left out together, and the boot is still expected to succeed without
      // them.
      plan.board.omittedProtocols = {kHiiDatabaseProtocol, kHiiStringProtocol};
    }
    test::BootRun run(plan);
    EXPECT_EQ(run.status, EFI_SUCCESS);
    for (const EFI_GUID *guid : {&kHiiDatabaseProtocol, &kHiiStringProtocol}) {
      std::vector<sim::HandleObject *> handles = run.platform().handlesWith(*guid);
      // An ASSERT, because the line below reads the first handle. One handle per protocol also
      // rules out a second installation.
      ASSERT_EQ(handles.size(), omit ? 0u : 1u);
      if (!omit) {
        EXPECT_EQ(handles[0]->interfaces.front().owner, 0) << "installed by the platform";
      }
    }
  }
}

// ---- The emulator's layouts against the driver's ---------------------------------------------

// The emulator keeps its own copy of every HII layout it checks; a slip on
// either side shows here.
TEST(HiiLayouts, EmulatorAndDriverAgree) {
  // The left side is the emulator's constant, the right side the driver's structure or macro. The
  // values are compared with each other and not with literals, so a change made on one side alone
  // fails here.
  EXPECT_EQ(sim::kHiiListHeaderSize, sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  EXPECT_EQ(sim::kHiiListGuid, offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageListGuid));
  EXPECT_EQ(sim::kHiiListLength, offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength));
  EXPECT_EQ(sim::kHiiPackageHeaderSize, sizeof(EFI_HII_PACKAGE_HEADER));
  EXPECT_EQ(sim::kHiiPackageLengthMask, EFI_HII_PACKAGE_LENGTH_MASK);
  EXPECT_EQ(sim::kHiiPackageTypeShift, unsigned{EFI_HII_PACKAGE_TYPE_SHIFT});
  EXPECT_EQ(sim::kHiiEndPackageSize, EFI_HII_PACKAGE_END_SIZE);
  // A package type added to the emulator is compared only if it also gets a row here, and the same
  // goes for the block types further down.
  const std::pair<uint8_t, unsigned> types[] = {
      {sim::kHiiTypeAll, EFI_HII_PACKAGE_TYPE_ALL},
      {sim::kHiiTypeGuid, EFI_HII_PACKAGE_TYPE_GUID},
      {sim::kHiiTypeForms, EFI_HII_PACKAGE_FORMS},
      {sim::kHiiTypeStrings, EFI_HII_PACKAGE_STRINGS},
      {sim::kHiiTypeFonts, EFI_HII_PACKAGE_FONTS},
      {sim::kHiiTypeImages, EFI_HII_PACKAGE_IMAGES},
      {sim::kHiiTypeSimpleFonts, EFI_HII_PACKAGE_SIMPLE_FONTS},
      {sim::kHiiTypeDevicePath, EFI_HII_PACKAGE_DEVICE_PATH},
      {sim::kHiiTypeKeyboardLayout, EFI_HII_PACKAGE_KEYBOARD_LAYOUT},
      {sim::kHiiTypeAnimations, EFI_HII_PACKAGE_ANIMATIONS},
      {sim::kHiiTypeEnd, EFI_HII_PACKAGE_END},
  };
  for (const auto &[emulator, driver] : types) {
    EXPECT_EQ(emulator, driver);
  }
  EXPECT_EQ(sim::kHiiStringHdrSize, offsetof(EFI_HII_STRING_PACKAGE_HDR, HdrSize));
  EXPECT_EQ(sim::kHiiStringInfoOffset, offsetof(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset));
  EXPECT_EQ(sim::kHiiStringLanguageWindow, offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow));
  EXPECT_EQ(sim::kHiiStringLanguageName, offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName));
  EXPECT_EQ(sim::kHiiStringLanguage, offsetof(EFI_HII_STRING_PACKAGE_HDR, Language));
  // Uses the offset of the language code, not the size of the structure, because sizeof could also
  // count the language member or padding behind it. It is the 46 bytes that rawStringPackage()
  // builds.
  EXPECT_EQ(sim::kHiiStringFixedHeaderSize, offsetof(EFI_HII_STRING_PACKAGE_HDR, Language));
  const std::pair<uint8_t, unsigned> blocks[] = {
      {sim::kSibtEnd, EFI_HII_SIBT_END},
      {sim::kSibtStringScsu, EFI_HII_SIBT_STRING_SCSU},
      {sim::kSibtStringScsuFont, EFI_HII_SIBT_STRING_SCSU_FONT},
      {sim::kSibtStringsScsu, EFI_HII_SIBT_STRINGS_SCSU},
      {sim::kSibtStringsScsuFont, EFI_HII_SIBT_STRINGS_SCSU_FONT},
      {sim::kSibtStringUcs2, EFI_HII_SIBT_STRING_UCS2},
      {sim::kSibtStringUcs2Font, EFI_HII_SIBT_STRING_UCS2_FONT},
      {sim::kSibtStringsUcs2, EFI_HII_SIBT_STRINGS_UCS2},
      {sim::kSibtStringsUcs2Font, EFI_HII_SIBT_STRINGS_UCS2_FONT},
      {sim::kSibtDuplicate, EFI_HII_SIBT_DUPLICATE},
      {sim::kSibtSkip2, EFI_HII_SIBT_SKIP2},
      {sim::kSibtSkip1, EFI_HII_SIBT_SKIP1},
      {sim::kSibtExt1, EFI_HII_SIBT_EXT1},
      {sim::kSibtExt2, EFI_HII_SIBT_EXT2},
      {sim::kSibtExt4, EFI_HII_SIBT_EXT4},
  };
  for (const auto &[emulator, driver] : blocks) {
    EXPECT_EQ(emulator, driver);
  }
  EXPECT_EQ(1 + 1u, sizeof(EFI_HII_SIBT_SKIP1_BLOCK)) << "type byte and u8 count, as the emulator reads it";
  EXPECT_EQ(1 + 2u, sizeof(EFI_HII_SIBT_SKIP2_BLOCK)) << "type byte and u16 count, as the emulator reads it";
  EXPECT_EQ(sim::kDevicePathEndType, END_DEVICE_PATH_TYPE);
  EXPECT_EQ(sim::kDevicePathNodeHeaderSize, sizeof(EFI_DEVICE_PATH_PROTOCOL));
  EXPECT_EQ(sim::kDevicePathNodeLength, offsetof(EFI_DEVICE_PATH_PROTOCOL, Length));
}

}  // namespace
