// SPDX-License-Identifier: BSD-2-Clause-Patent
// Form update over small package lists written out by hand: where the
// opcodes go, which labels count, and the exported lists that are refused
// whole, with the database never asked to update.
//
// The HII database here is mostly a test-local table of two slots, export
// (a fixed image, which may be any bytes) and update (recorded); the
// well-formed cases run through the emulated HII database as well.
#include "hii/form_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/firmware_services.h"
#include "sim/hii/hii_database.h"
#include "support/ifr_test_support.h"

namespace {

using test::Bytes;
using test::emitted;
using test::kEndPackage;
using test::le16;
using test::opCode;
using test::OpCodeBuffer;
using test::package;
using test::operator+;
using test::UnitPool;

// ---- Byte images --------------------------------------------------------------------

// The form set 5A5A1203-0506-0708-090A-0B0C0D0E0F10: its first two bytes
// read as an 18-byte text opcode header (03 12).
const Bytes kFormSetGuid = {0x03, 0x12, 0x5A, 0x5A, 0x06, 0x05, 0x08, 0x07,
                            0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
constexpr EFI_GUID kFormSet = {0x5A5A1203, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
const Bytes kOtherFormSetGuid = {0x03, 0x12, 0x5A, 0x5A, 0x06, 0x05, 0x08, 0x07,
                                 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x11};
// 0F0B1735-87A0-4193-B266-538C38AF48CE, the labels' extension.
const Bytes kLabelGuid = {0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41,
                          0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE};
constexpr EFI_FORM_ID kFormId = 0x4001;

// Form set (title 2, help 3, no class GUID): 23 bytes.
Bytes formSet(const Bytes &guid) { return opCode(0x0E, true, guid + Bytes{0x02, 0x00, 0x03, 0x00, 0x00}); }
// Form with title 2: 6 bytes. Form map with no methods: 4 bytes.
Bytes form(uint16_t id) { return opCode(0x01, true, le16(id) + Bytes{0x02, 0x00}); }
Bytes formMap(uint16_t id) { return opCode(0x5D, true, le16(id)); }
// Label: 21 bytes.
Bytes label(uint16_t number) { return opCode(0x5F, false, kLabelGuid + Bytes{0x00} + le16(number)); }
// Subtitle with prompt `prompt`: 7 bytes.
Bytes subtitle(uint16_t prompt) { return opCode(0x02, false, le16(prompt) + Bytes{0x00, 0x00, 0x00}); }
const Bytes kEnd = {0x29, 0x02};

Bytes forms(const Bytes &body) { return package(0x02, body); }
// A string package's bytes are only copied: 8 bytes.
const Bytes kStrings = package(0x04, {0x34, 0x00, 0x00, 0x00});

const Bytes kListGuid = {0xEC, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41,
                         0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB};
Bytes list(const Bytes &packages) { return test::rawPackageList(kListGuid, packages); }

// The RS232/RS485 question of UART instance 0 with its options and end,
// 33 bytes.
const Bytes kQuestion = {0x05, 0x91, 0x1C, 0x00, 0x1F, 0x00, 0x50, 0x48, 0x00, 0x40, 0x3D,
                         0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x09, 0x07, 0x1D, 0x00, 0x10,
                         0x00, 0x00, 0x09, 0x07, 0x1E, 0x00, 0x00, 0x00, 0x01, 0x29, 0x02};

// The form with a label 0x4800 between two subtitles: 68 bytes.
Bytes formWith(const Bytes &middle) {
  return formSet(kFormSetGuid) + form(kFormId) + subtitle(5) + middle + subtitle(6) + kEnd + kEnd;
}
// The list of the strings, that form and the end package: 104 bytes.
Bytes listWith(const Bytes &middle) { return list(kStrings + forms(formWith(middle)) + kEndPackage); }

// ---- The database -------------------------------------------------------------------
struct FakeDatabase {
  Bytes image;
  EFI_STATUS secondExport = EFI_SUCCESS;
  UINTN reportedExtra = 0;  // added to the size a successful export reports
  EFI_STATUS updateStatus = EFI_SUCCESS;
  unsigned exports = 0;
  std::vector<Bytes> updates;
};

FakeDatabase *gFake = nullptr;
const EFI_HII_HANDLE kHandle = reinterpret_cast<EFI_HII_HANDLE>(0x4D42);

EFI_STATUS EFIAPI FakeExport(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                             EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  gFake->exports++;
  if (Handle != kHandle) {
    return EFI_NOT_FOUND;
  }
  if (*BufferSize < gFake->image.size()) {
    *BufferSize = gFake->image.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (EFI_ERROR(gFake->secondExport)) {
    return gFake->secondExport;
  }
  std::memcpy(Buffer, gFake->image.data(), gFake->image.size());
  *BufferSize = gFake->image.size() + gFake->reportedExtra;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeUpdate(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle,
                             const EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  EXPECT_EQ(Handle, kHandle);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(PackageList);
  uint32_t length;
  std::memcpy(&length, bytes + 16, sizeof(length));
  gFake->updates.emplace_back(bytes, bytes + length);
  return gFake->updateStatus;
}

class FormUpdate : public testing::Test {
 protected:
  FormUpdate() : saved_(gHiiDatabase) {
    protocol_.ExportPackageLists = FakeExport;
    protocol_.UpdatePackageList = FakeUpdate;
    gFake = &database;
    gHiiDatabase = &protocol_;
    baseline_ = pool.liveAllocations();
  }
  ~FormUpdate() override {
    EXPECT_EQ(pool.liveAllocations(), baseline_) << "every block but the start buffer's released";
    gHiiDatabase = saved_;
    gFake = nullptr;
  }
  EFI_STATUS update(const Bytes &startBytes, EFI_FORM_ID formId = kFormId) {
    if (!startBytes.empty()) {
      EXPECT_NE(IfrEmitBytes(start.buffer, startBytes.data(), startBytes.size()), nullptr);
    }
    return HiiFormUpdate(kHandle, &kFormSet, formId, start.buffer);
  }

  UnitPool pool;
  FakeDatabase database;
  OpCodeBuffer start;

 private:
  EFI_HII_DATABASE_PROTOCOL protocol_{};
  EFI_HII_DATABASE_PROTOCOL *saved_;
  size_t baseline_ = 0;
};

// ---- Well-formed lists --------------------------------------------------------------
struct InsertCase {
  const char *name;
  Bytes exported;
  Bytes start;
  EFI_STATUS status;
  std::optional<Bytes> updated;  // empty: the database is not asked to update
};

void PrintTo(const InsertCase &c, std::ostream *out) { *out << c.name; }

class Insert : public FormUpdate, public testing::WithParamInterface<InsertCase> {};

TEST_P(Insert, PutsTheOpCodesAfterTheLabelOrFindsNone) {
  const InsertCase &c = GetParam();
  database.image = c.exported;
  EXPECT_EQ(update(c.start), c.status);
  EXPECT_EQ(database.exports, 2u);
  if (c.updated) {
    ASSERT_EQ(database.updates.size(), 1u);
    EXPECT_EQ(database.updates[0], *c.updated);
  } else {
    EXPECT_TRUE(database.updates.empty());
  }
}

std::vector<InsertCase> InsertCases() {
  Bytes scopedLabel = label(0x4800);
  scopedLabel[1] = 0x95;
  Bytes other = formSet(kFormSetGuid) + form(kFormId) + subtitle(7) + label(0x4800) + kEnd + kEnd;
  return {
      {"OnlyTheLabelLeavesTheListAsItWas", listWith(label(0x4800)), label(0x4800), EFI_SUCCESS,
       listWith(label(0x4800))},
      {"QuestionAfterTheLabel", listWith(label(0x4800)), label(0x4800) + kQuestion, EFI_SUCCESS,
       listWith(label(0x4800) + kQuestion)},
      {"LabelInAnotherForm",
       list(kStrings + forms(formSet(kFormSetGuid) + form(kFormId) + subtitle(5) + kEnd + form(0x4002) + label(0x4800) +
                             kEnd + kEnd)),
       label(0x4800) + kQuestion, EFI_NOT_FOUND, std::nullopt},
      {"LabelInAnotherFormSet",
       list(forms(formSet(kOtherFormSetGuid) + form(kFormId) + label(0x4800) + kEnd + kEnd) + kEndPackage),
       label(0x4800) + kQuestion, EFI_NOT_FOUND, std::nullopt},
      {"OtherLabelNumber", listWith(label(0x4801)), label(0x4800) + kQuestion, EFI_NOT_FOUND, std::nullopt},
      {"TwoCopiesOfTheLabelTakeItAfterTheFirst", listWith(label(0x4800) + subtitle(9) + label(0x4800)),
       label(0x4800) + kQuestion, EFI_SUCCESS, listWith(label(0x4800) + kQuestion + subtitle(9) + label(0x4800))},
      {"FormMap", list(forms(formSet(kFormSetGuid) + formMap(kFormId) + label(0x4800) + kEnd + kEnd)),
       label(0x4800) + kQuestion, EFI_SUCCESS,
       list(forms(formSet(kFormSetGuid) + formMap(kFormId) + label(0x4800) + kQuestion + kEnd + kEnd))},
      // The first forms package holds the form but not the label.
      {"LabelInTheSecondFormsPackage",
       list(forms(formSet(kFormSetGuid) + form(kFormId) + kEnd + kEnd) + forms(other) + kEndPackage),
       label(0x4800) + kQuestion, EFI_SUCCESS,
       list(forms(formSet(kFormSetGuid) + form(kFormId) + kEnd + kEnd) +
            forms(formSet(kFormSetGuid) + form(kFormId) + subtitle(7) + label(0x4800) + kQuestion + kEnd + kEnd) +
            kEndPackage)},
      // Two forms packages with the same form set, form and label: the new
      // list has room for one insertion, and the first package takes it.
      {"SameLabelInTwoFormsPackagesTakesItOnce", list(forms(formWith(label(0x4800))) + forms(other) + kEndPackage),
       label(0x4800) + kQuestion, EFI_SUCCESS,
       list(forms(formWith(label(0x4800) + kQuestion)) + forms(other) + kEndPackage)},
      // A form set opcode too short to hold a GUID: the 16 bytes after its
      // header are a text opcode that spells the form set's GUID.
      {"FormSetTooShortForItsGuid",
       list(forms(opCode(0x0E, true, {}) +
                  opCode(0x03, false, Bytes(kFormSetGuid.begin() + 2, kFormSetGuid.end()) + Bytes{0x00, 0x00}) +
                  form(kFormId) + label(0x4800) + kEnd + kEnd)),
       label(0x4800) + kQuestion, EFI_NOT_FOUND, std::nullopt},
      // The label holds the scope bit here, the start's does not.
      {"LabelDiffersInTheScopeBit", listWith(scopedLabel), label(0x4800) + kQuestion, EFI_NOT_FOUND, std::nullopt},
  };
}

INSTANTIATE_TEST_SUITE_P(FormUpdate, Insert, testing::ValuesIn(InsertCases()),
                         [](const testing::TestParamInfo<InsertCase> &info) { return std::string(info.param.name); });

// The same cases through the emulated HII database: the list registered
// there, exported by it, and what the update gives back parsed by it and
// exported again. That database parses string packages and wants an end
// package, so each list is first made one it takes: the eight-byte string
// package becomes a package of a system-specific type (0xE0), kept as it
// is, and a list without an end package gets one.
Bytes registrable(Bytes list) {
  if (list.size() >= 28 && Bytes(list.begin() + 20, list.begin() + 24) == Bytes{0x08, 0x00, 0x00, 0x04}) {
    list[23] = 0xE0;
  }
  if (!std::equal(kEndPackage.begin(), kEndPackage.end(), list.end() - 4)) {
    list = list + kEndPackage;
    list[16] = static_cast<uint8_t>(list.size());
  }
  return list;
}

class InsertThroughTheDatabase : public testing::TestWithParam<InsertCase> {};

TEST_P(InsertThroughTheDatabase, LeavesTheUpdatedListRegistered) {
  const InsertCase &c = GetParam();
  const Bytes exported = registrable(c.exported);
  UnitPool pool;
  sim::HiiDatabase &database = pool.platform().hiiDatabase();
  EFI_HII_DATABASE_PROTOCOL *saved = gHiiDatabase;
  gHiiDatabase = database.protocol();
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(gHiiDatabase->NewPackageList(
                gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(exported.data()), nullptr, &handle),
            EFI_SUCCESS)
      << database.lastRefusal();
  uint64_t changes = database.changes();
  {
    OpCodeBuffer start;
    ASSERT_NE(IfrEmitBytes(start.buffer, c.start.data(), c.start.size()), nullptr);
    size_t live = pool.liveAllocations();
    EXPECT_EQ(HiiFormUpdate(handle, &kFormSet, kFormId, start.buffer), c.status);
    EXPECT_EQ(pool.liveAllocations(), live);
  }
  gHiiDatabase = saved;
  EXPECT_EQ(database.changes(), changes + (c.updated ? 1 : 0));
  EXPECT_EQ(database.find(handle)->image(), c.updated ? registrable(*c.updated) : exported);
}

INSTANTIATE_TEST_SUITE_P(FormUpdate, InsertThroughTheDatabase, testing::ValuesIn(InsertCases()),
                         [](const testing::TestParamInfo<InsertCase> &info) { return std::string(info.param.name); });

// The lengths of the main case spelled out: the list grows from 104 to
// 137 bytes and its forms package from 72 to 105.
TEST_F(FormUpdate, ListAndPackageLengthsGrowByTheInsertion) {
  database.image = listWith(label(0x4800));
  ASSERT_EQ(database.image.size(), 104u);
  ASSERT_EQ(update(label(0x4800) + kQuestion), EFI_SUCCESS);
  ASSERT_EQ(database.updates.size(), 1u);
  const Bytes &updated = database.updates[0];
  ASSERT_EQ(updated.size(), 137u);
  EXPECT_EQ(Bytes(updated.begin() + 16, updated.begin() + 20), (Bytes{0x89, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(updated.begin() + 28, updated.begin() + 32), (Bytes{0x69, 0x00, 0x00, 0x02}));
}

// ---- Lists that do not hold up ----------------------------------------------------
struct MalformedCase {
  const char *name;
  Bytes exported;
};

void PrintTo(const MalformedCase &c, std::ostream *out) { *out << c.name; }

class Malformed : public FormUpdate, public testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, IsRefusedWithTheDatabaseUntouched) {
  database.image = GetParam().exported;
  EXPECT_EQ(update(label(0x4800) + kQuestion), EFI_NOT_FOUND);
  EXPECT_TRUE(database.updates.empty());
}

Bytes withListLength(Bytes image, uint32_t length) {
  std::memcpy(image.data() + 16, &length, sizeof(length));
  return image;
}

std::vector<MalformedCase> MalformedCases() {
  Bytes good = listWith(label(0x4800));
  Bytes formsBody = formWith(label(0x4800));
  // The label's first 17 bytes end the forms package; the next package's
  // header is the label's last four bytes (CE 00 00 48: 206 bytes of type
  // 0x48), so a label read past its package would match.
  Bytes cutLabel = label(0x4800);
  cutLabel.resize(17);
  Bytes straddling = list(forms(formSet(kFormSetGuid) + form(kFormId) + cutLabel) + Bytes{0xCE, 0x00, 0x00, 0x48} +
                          Bytes(202, 0x00) + kEndPackage);
  return {
      {"ShorterThanAListHeader", Bytes(good.begin(), good.begin() + 12)},
      {"ListLengthPastTheExport", withListLength(good, 105)},
      {"ListLengthOfTheHeaderOnly", withListLength(good, 20)},
      {"ListLengthZero", withListLength(good, 0)},
      {"PackageLengthZero", list(forms(formsBody) + Bytes{0x00, 0x00, 0x00, 0x04} + kEndPackage)},
      {"FormsPackageLengthZero", list(forms(formsBody) + Bytes{0x00, 0x00, 0x00, 0x02} + kEndPackage)},
      {"PackageLengthThree", list(Bytes{0x03, 0x00, 0x00, 0x04} + forms(formsBody))},
      {"PackagePastTheList", list(kStrings + Bytes{0x50, 0x00, 0x00, 0x02} + formsBody)},
      {"PackageHeaderCutByTheList", list(forms(formsBody) + Bytes{0x04, 0x00})},
      {"OpCodeLengthZero", list(forms(formSet(kFormSetGuid) + form(kFormId) + Bytes{0x02, 0x00} + label(0x4800)))},
      {"OpCodeLengthOne", list(forms(formSet(kFormSetGuid) + form(kFormId) + Bytes{0x02, 0x81, 0x00} + label(0x4800)))},
      {"OpCodePastThePackage",
       list(forms(formSet(kFormSetGuid) + form(kFormId) + label(0x4800) + Bytes{0x29, 0x05}) + kEndPackage)},
      {"OpCodeHeaderCutByThePackage", list(forms(formSet(kFormSetGuid) + form(kFormId) + label(0x4800) + Bytes{0x29}))},
      {"LabelStraddlesThePackageEnd", straddling},
      // Everything before the label and after it is checked, in every
      // forms package.
      {"OpCodeLengthZeroAfterTheLabel",
       list(forms(formSet(kFormSetGuid) + form(kFormId) + label(0x4800) + Bytes{0x02, 0x00, 0x00, 0x00}))},
      {"OpCodeLengthZeroInALaterFormsPackage",
       list(forms(formsBody) + forms(formSet(kOtherFormSetGuid) + Bytes{0x01, 0x00}) + kEndPackage)},
  };
}

INSTANTIATE_TEST_SUITE_P(FormUpdate, Malformed, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<MalformedCase> &info) {
                           return std::string(info.param.name);
                         });

// A database that says it wrote more than the block it was given.
TEST_F(FormUpdate, ExportLargerThanItsBlockIsReadNoFurther) {
  database.image = withListLength(listWith(label(0x4800)), 112);
  database.reportedExtra = 8;
  EXPECT_EQ(update(label(0x4800) + kQuestion), EFI_NOT_FOUND);
  EXPECT_TRUE(database.updates.empty());
}

// ---- Start buffers and the database's answers ---------------------------------------
struct StartCase {
  const char *name;
  Bytes start;
};

void PrintTo(const StartCase &c, std::ostream *out) { *out << c.name; }

class BadStart : public FormUpdate, public testing::WithParamInterface<StartCase> {};

TEST_P(BadStart, IsRefusedBeforeAnyExport) {
  database.image = listWith(label(0x4800));
  EXPECT_EQ(update(GetParam().start), EFI_INVALID_PARAMETER);
  EXPECT_EQ(database.exports, 0u);
  EXPECT_TRUE(database.updates.empty());
}

INSTANTIATE_TEST_SUITE_P(FormUpdate, BadStart,
                         testing::Values(StartCase{"Empty", {}}, StartCase{"OneByte", {0x5F}},
                                         StartCase{"LabelLengthZero", {0x5F, 0x00, 0x35, 0x17}},
                                         StartCase{"LabelLongerThanTheStart", {0x5F, 0x15, 0x35, 0x17}}),
                         [](const testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

TEST_F(FormUpdate, HandleTheDatabaseDoesNotHoldGivesItsStatus) {
  database.image = listWith(label(0x4800));
  EXPECT_NE(IfrEmitBytes(start.buffer, label(0x4800).data(), 21), nullptr);
  EXPECT_EQ(HiiFormUpdate(reinterpret_cast<EFI_HII_HANDLE>(0x99), &kFormSet, kFormId, start.buffer), EFI_NOT_FOUND);
  EXPECT_EQ(database.exports, 1u);
  EXPECT_TRUE(database.updates.empty());
}

TEST_F(FormUpdate, FailedSecondExportGivesItsStatus) {
  database.image = listWith(label(0x4800));
  database.secondExport = EFI_DEVICE_ERROR;
  EXPECT_EQ(update(label(0x4800) + kQuestion), EFI_DEVICE_ERROR);
  EXPECT_EQ(database.exports, 2u);
  EXPECT_TRUE(database.updates.empty());
}

TEST_F(FormUpdate, FailedUpdateGivesItsStatus) {
  database.image = listWith(label(0x4800));
  database.updateStatus = EFI_WRITE_PROTECTED;
  EXPECT_EQ(update(label(0x4800) + kQuestion), EFI_WRITE_PROTECTED);
  EXPECT_EQ(database.updates.size(), 1u);
}

// The exported list and the new list, each failing in turn.
TEST_F(FormUpdate, EachFailedAllocationGivesOutOfResources) {
  database.image = listWith(label(0x4800));
  ASSERT_NE(IfrEmitBytes(start.buffer, (label(0x4800) + kQuestion).data(), 54), nullptr);
  for (unsigned failing : {1u, 2u}) {
    SCOPED_TRACE(failing);
    pool.platform().memory().faults().failNth = {pool.platform().memory().allocationCount() + failing};
    EXPECT_EQ(HiiFormUpdate(kHandle, &kFormSet, kFormId, start.buffer), EFI_OUT_OF_RESOURCES);
    EXPECT_TRUE(database.updates.empty());
  }
}

// ---- One package ------------------------------------------------------------------
class PackageUpdate : public testing::Test {
 protected:
  UnitPool pool;
  OpCodeBuffer start;
};

TEST_F(PackageUpdate, KeepsTheTypeByteAndFindsNoLabelInAnotherForm) {
  const Bytes startBytes = label(0x4800) + kQuestion;
  ASSERT_NE(IfrEmitBytes(start.buffer, startBytes.data(), startBytes.size()), nullptr);
  // A forms package's layout under another type byte: 72 bytes, 105 after.
  Bytes input = package(0x7E, formWith(label(0x4800)));
  Bytes output(input.size() + kQuestion.size(), 0xEE);
  EXPECT_EQ(IfrFormPackageUpdate(&kFormSet, kFormId, input.data(), start.buffer, output.data()), EFI_SUCCESS);
  EXPECT_EQ(output, package(0x7E, formWith(label(0x4800) + kQuestion)));
  EXPECT_EQ(Bytes(output.begin(), output.begin() + 4), (Bytes{0x69, 0x00, 0x00, 0x7E}));
  EXPECT_EQ(IfrFormPackageUpdate(&kFormSet, 0x4002, input.data(), start.buffer, output.data()), EFI_NOT_FOUND);
}

// A forms package of `size` bytes: the form set, the form and the label,
// then subtitle-coded opcodes of up to 127 bytes.
Bytes packageOfSize(size_t size) {
  Bytes body = formSet(kFormSetGuid) + form(kFormId) + label(0x4800);
  size_t left = size - 4 - body.size();
  while (left > 0) {
    size_t take = left > 127 ? std::min<size_t>(127, left - 2) : left;
    body.push_back(0x02);
    body.push_back(static_cast<uint8_t>(take));
    body.insert(body.end(), take - 2, 0x00);
    left -= take;
  }
  return forms(body);
}

// The longest package has 0xFFFFFF bytes: one of 0xFFFFFF - 33 takes the
// 33-byte question, one of 0xFFFFFF - 32 cannot.
TEST_F(PackageUpdate, ResultPastTheLongestPackageIsRefused) {
  const Bytes startBytes = label(0x4800) + kQuestion;
  ASSERT_NE(IfrEmitBytes(start.buffer, startBytes.data(), startBytes.size()), nullptr);
  for (size_t size : {0xFFFFFFu - 33, 0xFFFFFFu - 32}) {
    SCOPED_TRACE(size);
    Bytes input = packageOfSize(size);
    ASSERT_EQ(input.size(), size);
    Bytes output(size + kQuestion.size());
    EFI_STATUS status = IfrFormPackageUpdate(&kFormSet, kFormId, input.data(), start.buffer, output.data());
    if (size == 0xFFFFFFu - 33) {
      EXPECT_EQ(status, EFI_SUCCESS);
      EXPECT_EQ(Bytes(output.begin(), output.begin() + 4), (Bytes{0xFF, 0xFF, 0xFF, 0x02}));
    } else {
      EXPECT_EQ(status, EFI_BAD_BUFFER_SIZE);
    }
  }
}

// A forms package too long to take the question is still checked to its
// end, whether it holds the first copy of the label or a later one: an
// opcode of length 0 after its label refuses the whole list.
TEST_F(FormUpdate, PackageTooLongForTheInsertionIsStillCheckedWhole) {
  // 0xFFFFFF - 32 bytes: its header says FFFFDF.
  Bytes tooLong = packageOfSize(0xFFFFFFu - 32 - 2) + Bytes{0x02, 0x00};
  tooLong[0] = 0xDF;
  ASSERT_EQ(tooLong.size(), 0xFFFFFFu - 32);
  for (bool afterAnUpdatedPackage : {false, true}) {
    SCOPED_TRACE(afterAnUpdatedPackage);
    database.image = list((afterAnUpdatedPackage ? forms(formWith(label(0x4800))) : Bytes{}) + tooLong + kEndPackage);
    start.buffer->Position = 0;
    EXPECT_EQ(update(label(0x4800) + kQuestion), EFI_NOT_FOUND);
    EXPECT_TRUE(database.updates.empty());
  }
}

}  // namespace
