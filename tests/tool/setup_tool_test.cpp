// SPDX-License-Identifier: BSD-2-Clause-Patent
// marlowbeck-sim's setup options: the stored setup variable given on the
// command line, the setup variable's writes in the report, and calls of a
// setup handle's configuration access protocol as a form browser makes
// them. The header, GUIDs and layout are spelled out here from their
// definitions.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/uefi/uefi_ifr.h"
#include "sim/boot/config_access_calls.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/firmware/nv_store.h"
#include "sim/formats/bytes.h"
#include "sim/formats/setup_variable_view.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/report/report.h"
#include "support/sim_test_support.h"

namespace {

// CD2E75EC-4162-411D-B7F1-E1D882E697AB and MarlowbeckSetup00.
constexpr EFI_GUID kFormSet = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
constexpr char16_t kName[] = u"MarlowbeckSetup00";
// The header of the setup variable on a handle with the vendor device path
// of that GUID: the GUID's bytes in memory order, the name four digits per
// character, the path (vendor node of 20 bytes, end node) two per byte.
const std::string kHeader =
    "GUID=ec752ecd62411d41b7f1e1d882e697ab"
    "&NAME=004d00610072006c006f0077006200650063006b0053006500740075007000300030"
    "&PATH=01041400ec752ecd62411d41b7f1e1d882e697ab7fff0400";

std::string tempDir() {
  std::string dir = testing::TempDir() + "marlowbeck-setup-tool-XXXXXX";
  EXPECT_NE(mkdtemp(dir.data()), nullptr);
  return dir;
}

// ---- Options -------------------------------------------------------------------------

// Each refused argument exits with status 2 and names the option, before
// anything runs.
TEST(SetupToolOptions, RefusesBadValues) {
  struct Case {
    std::string arguments;
    const char *message;
  } cases[] = {
      {"--setup-variable", "--setup-variable needs"},
      {"--setup-variable ''", "--setup-variable needs"},
      {"--setup-variable 0", "--setup-variable needs"},
      {"--setup-variable 012", "--setup-variable needs"},
      {"--setup-variable 0g", "--setup-variable needs"},
      {"--setup-variable 0x01", "--setup-variable needs"},
      {"--setup-variable '01 02'", "--setup-variable needs"},
      {"--setup-variable None", "--setup-variable needs"},
      {"--config-access", "--config-access needs an operation"},
      {"--config-access bogus", "unknown configuration access operation"},
      {"--config-access extractx", "unknown configuration access operation"},
      {"--config-access route", "\"route\" needs a configuration"},
      {"--config-access callback", "bad arguments"},
      {"--config-access callback=1", "bad arguments"},
      {"--config-access callback=x,1", "bad arguments"},
      {"--config-access callback=1,", "bad arguments"},
      {"--config-access callback=-1,1", "bad arguments"},
      {"--config-access callback=1,0x10000", "bad arguments"},
      {"--config-access callback=0x100000000,1", "bad arguments"},
      {"--config-access callback=0x,1", "bad arguments"},
      {"--config-access callback=1,2,null", "bad flag \"null\""},
      {"--config-access callback=1,2,null-value,null-value", "bad flag \"null-value\""},
      {"--config-access callback=1,2,null-request,", "bad flag \"\""},
      {"--nv-size", "--nv-size needs the store's size in bytes"},
      {"--nv-size -1", "--nv-size needs the store's size in bytes"},
      {"--nv-size 64K", "--nv-size needs the store's size in bytes"},
      {"--fail-set-variable ''", "--fail-set-variable needs a variable name"},
      // The stored setup variable takes 32 + 2 * 18 + 67 bytes.
      {"--setup-variable " + std::string(134, '0') + " --nv-size 134",
       "the stored variables take 135 bytes, more than the store's 134 (--nv-size)"},
  };
  for (const Case &c : cases) {
    int code = -1;
    std::string output = test::runCommand(test::toolCommand(c.arguments) + " 2>&1", &code);
    EXPECT_EQ(code, 2) << c.arguments;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << "\n" << output;
  }
}

TEST(SetupToolOptions, ParsesConfigAccessCalls) {
  struct Case {
    const char *text;
    sim::ConfigAccessOp op;
    std::optional<std::string> config;
    uint64_t action, question;
    bool nullValue, nullRequest;
  } cases[] = {
      {"extract", sim::ConfigAccessOp::Extract, std::nullopt, 0, 0, false, false},
      {"extract=", sim::ConfigAccessOp::Extract, "", 0, 0, false, false},
      {"extract={header}&OFFSET=5", sim::ConfigAccessOp::Extract, "{header}&OFFSET=5", 0, 0, false, false},
      {"route=a=b,c", sim::ConfigAccessOp::Route, "a=b,c", 0, 0, false, false},
      {"callback=3,10", sim::ConfigAccessOp::Callback, std::nullopt, 3, 10, false, false},
      {"callback=0x3,0x1001,null-value", sim::ConfigAccessOp::Callback, std::nullopt, 3, 0x1001, true, false},
      {"callback=010,0xFFFF,null-request,null-value", sim::ConfigAccessOp::Callback, std::nullopt, 10, 0xFFFF, true,
       true},
      {"callback=0xFFFFFFFF,0", sim::ConfigAccessOp::Callback, std::nullopt, 0xFFFFFFFF, 0, false, false},
  };
  for (const Case &c : cases) {
    sim::ConfigAccessCall call;
    ASSERT_EQ(sim::parseConfigAccessCall(c.text, &call), std::nullopt) << c.text;
    EXPECT_EQ(call.text, c.text);
    EXPECT_EQ(call.op, c.op) << c.text;
    EXPECT_EQ(call.config, c.config) << c.text;
    EXPECT_EQ(call.action, c.action) << c.text;
    EXPECT_EQ(call.question, c.question) << c.text;
    EXPECT_EQ(call.nullValue, c.nullValue) << c.text;
    EXPECT_EQ(call.nullRequest, c.nullRequest) << c.text;
  }
}

// ---- The stored variable ------------------------------------------------------------

// --setup-variable replaces what the NV file holds (or removes it), and the
// run's result is saved to the file: the default image leaves the variable
// alone, so the file then holds exactly the bytes given, attributes 7.
TEST(SetupToolVariable, ReplacesAndSavesTheNvFile) {
  std::string dir = tempDir();
  const std::string file = dir + "/nv.json";
  std::string longHex;
  for (int i = 0; i < 68; i++) {
    longHex += i % 2 ? "a5" : "0F";
  }
  struct Case {
    std::string option;
    std::optional<std::vector<uint8_t>> stored;
  } cases[] = {
      {"01", std::vector<uint8_t>{0x01}},
      {"00000001000103e8", std::vector<uint8_t>{0, 0, 0, 1, 0, 1, 0x03, 0xE8}},
      {longHex, std::nullopt},  // filled below: 68 bytes
      {"none", std::nullopt},
      {"Ab", std::vector<uint8_t>{0xAB}},
  };
  cases[2].stored = std::vector<uint8_t>();
  for (int i = 0; i < 68; i++) {
    cases[2].stored->push_back(i % 2 ? 0xA5 : 0x0F);
  }
  for (const Case &c : cases) {
    int code = -1;
    std::string output =
        test::runCommand(test::toolCommand("--json --nv-file " + file + " --setup-variable " + c.option), &code);
    ASSERT_EQ(code, 0) << c.option;
    nlohmann::json report = nlohmann::json::parse(output);
    sim::NvStore nv;
    std::string error;
    ASSERT_TRUE(nv.load(file, &error)) << error;
    const sim::Variable *variable = nv.get(kName, kFormSet);
    if (!c.stored) {
      EXPECT_EQ(variable, nullptr) << c.option;
      EXPECT_TRUE(report["setup_variable_hex"].is_null());
      EXPECT_TRUE(report["setup_variable"].is_null());
      continue;
    }
    ASSERT_NE(variable, nullptr) << c.option;
    EXPECT_EQ(variable->attributes, 7u);
    EXPECT_EQ(variable->data, *c.stored) << c.option;
    std::string upper = c.option;
    for (char &ch : upper) {
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(report["setup_variable_hex"], upper);
    EXPECT_EQ(report["setup_variable"]["size"], c.stored->size());
    EXPECT_EQ(report["setup_variable_writes"], nlohmann::json::array()) << "the default image writes none";
  }
  // With the setup image the file holds what the run left, as reported,
  // whatever the image wrote over the short variable given.
  int code = -1;
  nlohmann::json report = nlohmann::json::parse(
      test::runCommand(test::toolCommand("--json --setup --nv-file " + file + " --setup-variable 0000"), &code));
  ASSERT_EQ(code, 0);
  sim::NvStore nv;
  std::string error;
  ASSERT_TRUE(nv.load(file, &error)) << error;
  const sim::Variable *variable = nv.get(kName, kFormSet);
  ASSERT_NE(variable, nullptr);
  std::string saved;
  for (uint8_t byte : variable->data) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    saved += digits;
  }
  EXPECT_EQ(report["setup_variable_hex"], saved);
  if (!report["setup_variable_writes"].empty()) {
    EXPECT_EQ(report["setup_variable_writes"].back(), saved) << "the last write is what was stored";
  }
  std::remove(file.c_str());
  rmdir(dir.c_str());
}

// The decoder reads the layout's fields at their offsets; a short variable
// reads zero past its end.
TEST(SetupToolVariable, DecodesTheLayout) {
  std::vector<uint8_t> bytes(67, 0);
  bytes[3] = 0x01, bytes[4] = 0x02, bytes[5] = 0x01, bytes[6] = 0xE8, bytes[7] = 0x03, bytes[10] = 0x04;
  bytes[48 + 3] = 0x12, bytes[48 + 5] = 0x01, bytes[48 + 8] = 38, bytes[48 + 10] = 2;
  bytes[60] = 3, bytes[61] = 1, bytes[66] = 1;
  nlohmann::json fields = sim::setupVariableFields(bytes);
  EXPECT_EQ(
      fields["records"][0],
      (nlohmann::json{{"type", 1}, {"instance", 2}, {"mode", 1}, {"base_address", 0x3E8}, {"counter", 0}, {"irq", 4}}));
  EXPECT_EQ(
      fields["records"][4],
      (nlohmann::json{{"type", 0x12}, {"instance", 0}, {"mode", 1}, {"base_address", 0}, {"counter", 38}, {"irq", 2}}));
  EXPECT_EQ(fields["device_count"], 3);
  EXPECT_EQ(fields["com_type"], (nlohmann::json{1, 0, 0, 0, 0, 1}));
  nlohmann::json shortFields = sim::setupVariableFields({0, 0, 0, 0x01, 0x00, 0x02});
  EXPECT_EQ(shortFields["size"], 6);
  EXPECT_EQ(shortFields["records"][0]["type"], 1);
  EXPECT_EQ(shortFields["records"][0]["mode"], 2);
  EXPECT_EQ(shortFields["records"][0]["base_address"], 0);
  EXPECT_EQ(shortFields["device_count"], 0);
}

// Every SetVariable of the setup variable is recorded with its data, in
// order, erasures and refused calls included; other variables and other
// GUIDs are not; a new boot starts a new record.
TEST(SetupToolVariable, RecordsEverySetVariable) {
  sim::BootPlan plan = test::defaultPlan();
  plan.afterEntry = [](sim::Platform &platform, sim::ImageRecord &) {
    EFI_RUNTIME_SERVICES *rt = platform.systemTable()->RuntimeServices;
    EFI_GUID formSet = kFormSet, other = kFormSet;
    other.Data1 ^= 1;
    CHAR16 name[sizeof kName / 2];
    std::memcpy(name, kName, sizeof kName);
    CHAR16 otherName[] = u"MarlowbeckSetup01";
    uint8_t first[] = {0x01, 0x02}, second[] = {0xFF}, third[67] = {};
    third[66] = 0x5A;
    platform.asImage(0, [&] {
      rt->SetVariable(name, &formSet, 7, sizeof first, first);
      rt->SetVariable(otherName, &formSet, 7, 1, second);
      rt->SetVariable(name, &other, 7, 1, second);
      rt->SetVariable(name, &formSet, 6, sizeof second, second);  // refused: runtime without boot-service access
      rt->SetVariable(name, &formSet, 7, 0, nullptr);             // erases
      rt->SetVariable(name, &formSet, 7, sizeof third, third);
      return EFI_SUCCESS;
    });
  };
  test::BootRun run(plan);
  nlohmann::json report = sim::reportJson(run.boot);
  std::string thirdHex(134, '0');
  thirdHex.replace(132, 2, "5A");
  EXPECT_EQ(report["setup_variable_writes"], (nlohmann::json{"0102", "FF", "", thirdHex}));
  EXPECT_EQ(report["setup_variable_hex"], thirdHex);
  run.boot.restart();
  EXPECT_TRUE(run.nv.setCalls().empty()) << "a new boot starts a new record";
}

// The text report decodes the stored variable field by field.
TEST(SetupToolVariable, TextReportShowsTheFields) {
  std::string hex(134, '0');
  hex.replace(6, 8,
              "0102"
              "01e8");          // Records[0]: type 1, instance 2, mode 1, base low byte 0xE8
  hex.replace(14, 2, "03");     // base high byte
  hex.replace(20, 2, "04");     // irq
  hex.replace(120, 4, "0301");  // DeviceCount 3, ComType[0] RS485
  std::string text = test::runCommand(test::toolCommand("--setup-variable " + hex));
  for (const char *line : {"Records[0]: type 0x01, instance 2, mode 1, base 0x03E8, counter 0, irq 4",
                           "Records[4]: type 0x00, instance 0, mode 0, base 0x0000, counter 0, irq 0", "DeviceCount: 3",
                           "ComType: RS485 RS232 RS232 RS232 RS232 RS232", "67 bytes\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  std::string none = test::runCommand(test::toolCommand("--setup-variable none"));
  EXPECT_NE(none.find("Setup variable MarlowbeckSetup00:\n  not stored"), std::string::npos) << none;
}

// Each registered list's "hex" is the list as the database exports it:
// here a list of only the end package, registered with no device path.
TEST(SetupToolReport, PackageListHexIsTheExportedList) {
  static const uint8_t kList[] = {0xEC, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41, 0xB7, 0xF1, 0xE1, 0xD8,
                                  0x82, 0xE6, 0x97, 0xAB, 0x18, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0xDF};
  sim::BootPlan plan = test::defaultPlan();
  plan.afterEntry = [](sim::Platform &platform, sim::ImageRecord &) {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(platform.asImage(0,
                               [&] {
                                 return platform.hiiDatabase().newPackageList(
                                     reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(kList), nullptr, &handle);
                               }),
              EFI_SUCCESS);
  };
  test::BootRun run(plan);
  nlohmann::json lists = sim::reportJson(run.boot)["hii_package_lists"];
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]["hex"],
            "EC752ECD62411D41B7F1E1D882E697AB"
            "18000000"
            "040000DF");
  EXPECT_EQ(lists[0]["size"], 24) << "the key's other fields stay";
}

// ---- Configuration access -----------------------------------------------------------

// A test-local owner of configuration access: it records what it was
// given and answers with fixed results, so the report can be judged
// against what the protocol really returned.
struct Owner {
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;
  std::vector<std::u16string> received;
  std::vector<std::string> callbacks;
  std::vector<void *> results;
};
Owner *gOwner = nullptr;

EFI_STATUS EFIAPI ownerExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *request, const CHAR16 **progress,
                               EFI_STRING *results) {
  gOwner->received.push_back(request ? sim::configTextOf(request) : u"(null)");
  if (request == nullptr) {
    return EFI_INVALID_PARAMETER;  // leaves Progress and Results alone
  }
  static const char16_t kAnswer[] = u"GUID=1&VALUE=ab";
  void *buffer = nullptr;
  sim::Platform::current()->systemTable()->BootServices->AllocatePool(EfiBootServicesData, sizeof kAnswer, &buffer);
  std::memcpy(buffer, kAnswer, sizeof kAnswer);
  gOwner->results.push_back(buffer);
  *results = static_cast<EFI_STRING>(buffer);
  *progress = request + 3;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ownerRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *configuration,
                             const CHAR16 **progress) {
  std::u16string text = sim::configTextOf(configuration);
  gOwner->received.push_back(text);
  *progress = configuration + text.size();
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI ownerCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION action,
                                EFI_QUESTION_ID question, UINT8 type, EFI_IFR_TYPE_VALUE *value,
                                EFI_BROWSER_ACTION_REQUEST *request) {
  bool zeroed = true;
  for (size_t i = 0; value != nullptr && i < sizeof *value; i++) {
    zeroed = zeroed && reinterpret_cast<const uint8_t *>(value)[i] == 0;
  }
  gOwner->callbacks.push_back(std::to_string(action) + "," + std::to_string(question) + "," + std::to_string(type) +
                              "," + (value ? (zeroed ? "zero" : "dirty") : "null") + "," +
                              (request ? "request" : "null"));
  if (request != nullptr) {
    *request = 4;
  }
  return action == 2 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Owners that are not the setup handle's answer EFI_ABORTED to everything.
EFI_STATUS EFIAPI decoyExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *, const CHAR16 **, EFI_STRING *) {
  return EFI_ABORTED;
}
EFI_STATUS EFIAPI decoyRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *, const CHAR16 **) {
  return EFI_ABORTED;
}
EFI_STATUS EFIAPI decoyCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_ABORTED;
}

// Installs the owner on a new handle with a device path: the setup vendor
// path, another vendor path, or none.
enum class Path { Setup, OtherVendor, None };
const uint8_t kSetupPath[] = {0x01, 0x04, 0x14, 0x00, 0xEC, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41,
                              0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB, 0x7F, 0xFF, 0x04, 0x00};
const uint8_t kOtherPath[] = {0x01, 0x04, 0x14, 0x00, 0xED, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41,
                              0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB, 0x7F, 0xFF, 0x04, 0x00};
EFI_HANDLE installOwner(sim::Platform &platform, EFI_HII_CONFIG_ACCESS_PROTOCOL *access, Path path) {
  EFI_HANDLE handle = nullptr;
  platform.asImage(0, [&] {
    if (path != Path::None) {
      const uint8_t *bytes = path == Path::Setup ? kSetupPath : kOtherPath;
      platform.protocols().install(&handle, gEfiDevicePathProtocolGuid, const_cast<uint8_t *>(bytes));
    }
    return platform.protocols().install(&handle, sim::kHiiConfigAccessProtocolGuid, access);
  });
  return handle;
}

struct Access {
  std::vector<std::string> ops;
  std::vector<Path> decoys;  // owners installed before the setup one, answering nothing
  bool withSetup = true;
};

nlohmann::json runAccess(const Access &access, Owner *owner) {
  std::vector<sim::ConfigAccessCall> calls;
  for (const std::string &op : access.ops) {
    calls.emplace_back();
    EXPECT_EQ(sim::parseConfigAccessCall(op, &calls.back()), std::nullopt) << op;
  }
  static Owner decoy;
  decoy.access = {decoyExtract, decoyRoute, decoyCallback};
  nlohmann::json reports;
  gOwner = owner;
  owner->access = {ownerExtract, ownerRoute, ownerCallback};
  sim::BootPlan plan = test::defaultPlan();
  plan.afterEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
    for (Path path : access.decoys) {
      installOwner(platform, &decoy.access, path);
    }
    if (access.withSetup) {
      installOwner(platform, &owner->access, Path::Setup);
    }
    reports = sim::runConfigAccessCalls(platform, calls);
    for (void *result : owner->results) {
      EXPECT_EQ(platform.memory().find(result), nullptr) << "the results are freed";
    }
  };
  test::BootRun run(plan);
  gOwner = nullptr;
  return reports;
}

// The calls run in order on the setup handle, with {header} expanded and
// the protocol's answers reported as returned.
TEST(SetupToolConfigAccess, CallsTheSetupHandle) {
  Owner owner;
  nlohmann::json reports =
      runAccess({{"extract", "extract={header}&OFFSET=5&WIDTH=1", "route=x{header}y{header}", "extract=GUID=00",
                  "callback=2,0x1001", "callback=0,7,null-value", "callback=3,1,null-value,null-request"},
                 {Path::OtherVendor, Path::None}},
                &owner);
  std::u16string header(kHeader.begin(), kHeader.end());
  EXPECT_EQ(owner.received, (std::vector<std::u16string>{u"(null)", header + u"&OFFSET=5&WIDTH=1",
                                                         u"x" + header + u"y" + header, u"GUID=00"}));
  EXPECT_EQ(owner.callbacks,
            (std::vector<std::string>{"2,4097,0,zero,request", "0,7,0,null,request", "3,1,0,null,null"}));
  nlohmann::json expected = {
      {{"call", "ExtractConfig"},
       {"input", nullptr},
       {"status", "EFI_INVALID_PARAMETER"},
       {"progress", nullptr},
       {"results", nullptr}},
      {{"call", "ExtractConfig"},
       {"input", kHeader + "&OFFSET=5&WIDTH=1"},
       {"status", "EFI_SUCCESS"},
       {"progress", 3},
       {"results", "GUID=1&VALUE=ab"}},
      {{"call", "RouteConfig"},
       {"input", "x" + kHeader + "y" + kHeader},
       {"status", "EFI_NOT_FOUND"},
       {"progress", 2 + 2 * kHeader.size()},
       {"results", nullptr}},
      {{"call", "ExtractConfig"},
       {"input", "GUID=00"},
       {"status", "EFI_SUCCESS"},
       {"progress", 3},
       {"results", "GUID=1&VALUE=ab"}},
      {{"call", "Callback"},
       {"input", "2,0x1001"},
       {"status", "EFI_SUCCESS"},
       {"progress", nullptr},
       {"results", nullptr},
       {"action_request", 4}},
      {{"call", "Callback"},
       {"input", "0,7,null-value"},
       {"status", "EFI_UNSUPPORTED"},
       {"progress", nullptr},
       {"results", nullptr},
       {"action_request", 4}},
      {{"call", "Callback"},
       {"input", "3,1,null-value,null-request"},
       {"status", "EFI_UNSUPPORTED"},
       {"progress", nullptr},
       {"results", nullptr},
       {"action_request", nullptr}},
  };
  EXPECT_EQ(reports, expected);
}

// Without a setup handle every call reports EFI_NOT_FOUND and calls
// nothing: no owner at all, or only owners without a device path.
TEST(SetupToolConfigAccess, NoSetupHandleIsNotFound) {
  const std::vector<std::string> ops = {"extract", "extract={header}", "route={header}", "callback=2,1"};
  for (const std::vector<Path> &decoys :
       {std::vector<Path>{}, std::vector<Path>{Path::None}, std::vector<Path>{Path::None, Path::None}}) {
    Owner owner;
    nlohmann::json reports = runAccess({ops, decoys, false}, &owner);
    ASSERT_EQ(reports.size(), ops.size());
    for (size_t i = 0; i < ops.size(); i++) {
      EXPECT_EQ(reports[i]["status"], "EFI_NOT_FOUND") << ops[i];
      EXPECT_TRUE(reports[i]["progress"].is_null());
      EXPECT_TRUE(reports[i]["results"].is_null());
    }
    EXPECT_EQ(reports[1]["input"], "{header}") << "no header without a setup handle";
  }
}

// The tool with the default image: no setup handle, so each call is
// EFI_NOT_FOUND, in the report's key and its text.
TEST(SetupToolConfigAccess, ToolReportsNotFoundOnTheDefaultImage) {
  int code = -1;
  std::string output = test::runCommand(
      test::toolCommand("--json --config-access extract --config-access route={header} --config-access callback=1,2"),
      &code);
  ASSERT_EQ(code, 0);
  nlohmann::json calls = nlohmann::json::parse(output)["config_access_calls"];
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["call"], "ExtractConfig");
  EXPECT_EQ(calls[1]["call"], "RouteConfig");
  EXPECT_EQ(calls[2]["call"], "Callback");
  for (const auto &call : calls) {
    EXPECT_EQ(call["status"], "EFI_NOT_FOUND");
  }
  std::string text = test::runCommand(test::toolCommand("--config-access extract"));
  EXPECT_NE(text.find("ExtractConfig -> EFI_NOT_FOUND"), std::string::npos) << text;
}

}  // namespace

// The setup image itself, through the tool. A null request and a request
// of only the header the emulated firmware builds on its own are both
// answered for the whole stored variable, under that header and the
// driver's own whole-variable elements; a request for OFFSET 5 WIDTH 1 is
// answered with record 0's mode. The VALUE is the routing's hexadecimal
// number, its last two digits byte 0.
std::vector<uint8_t> valueBytes(const std::string &results) {
  size_t at = results.find("&VALUE=");
  std::vector<uint8_t> bytes;
  if (at == std::string::npos ||
      !sim::parseHexBytes(results.substr(at + 7, results.find('&', at + 7) - (at + 7)), &bytes)) {
    return {};
  }
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

std::vector<uint8_t> storedBytes(const nlohmann::json &report) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(sim::parseHexBytes(report["setup_variable_hex"].get<std::string>(), &bytes));
  return bytes;
}

TEST(SetupToolConfigAccess, SetupImageAnswersItsStoredVariable) {
  int code = -1;
  std::string output = test::runCommand(test::toolCommand("--setup --json --config-access extract={header} "
                                                          "--config-access extract --config-access "
                                                          "'extract={header}&OFFSET=5&WIDTH=1'"),
                                        &code);
  ASSERT_EQ(code, 0) << output;
  nlohmann::json report = nlohmann::json::parse(output);
  nlohmann::json calls = report["config_access_calls"];
  ASSERT_EQ(calls.size(), 3u);
  std::vector<uint8_t> stored = storedBytes(report);
  ASSERT_EQ(stored.size(), 67u);
  std::string header = calls[0]["input"].get<std::string>();
  ASSERT_EQ(header.rfind("GUID=", 0), 0u) << header;
  for (const auto &call : calls) {
    EXPECT_EQ(call["status"], "EFI_SUCCESS") << call.dump();
    ASSERT_TRUE(call["results"].is_string()) << call.dump();
  }
  for (int i : {0, 1}) {
    std::string results = calls[i]["results"].get<std::string>();
    EXPECT_EQ(results.rfind(header + "&OFFSET=0&WIDTH=0000000000000043&VALUE=", 0), 0u) << results;
    EXPECT_EQ(valueBytes(results), stored) << results;
  }
  EXPECT_EQ(calls[0]["progress"], header.size());
  EXPECT_TRUE(calls[1]["progress"].is_null());
  std::string one = calls[2]["results"].get<std::string>();
  EXPECT_EQ(one.rfind(header + "&OFFSET=5&WIDTH=1&VALUE=", 0), 0u) << one;
  EXPECT_EQ(valueBytes(one), std::vector<uint8_t>{stored[5]}) << one;
}

// A configuration whose variable the store refuses is refused as a whole:
// RouteConfig returns the store's status, and the working copy (read back
// with ExtractConfig) and the stored variable keep record 0's mode 1. The
// store refuses it when the variable's writes fail, when the store is full
// (135 bytes: the setup variable's 32 + 2 * 18 + 67, with the platform's
// PlatformLang added at boot) and when the variable was stored with other
// attributes; a browser's submit fails with the same status.
TEST(SetupToolConfigAccess, RefusedWriteLeavesWorkingCopyAndVariable) {
  const std::string stored =
      "000000010001E80300000400000000000000F80200000300000000000000E80300000400000000000000E802000003000000"
      "0000000000002600000003010000000000";
  std::string dir = tempDir();
  std::string nv = dir + "/nv.json";
  std::ofstream(nv) << R"({"variables": [{"name": "MarlowbeckSetup00", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB",
                         "attributes": 3, "data": ")"
                    << stored << "\"}]}";
  struct Case {
    std::string options;
    const char *status;
  } const kCases[] = {
      {"--setup-variable " + stored, "EFI_SUCCESS"},
      {"--setup-variable " + stored + " --fail-set-variable MarlowbeckSetup00", "EFI_DEVICE_ERROR"},
      {"--setup-variable " + stored + " --nv-size 135", "EFI_OUT_OF_RESOURCES"},
      {"--nv-file " + nv, "EFI_INVALID_PARAMETER"},
  };
  for (const Case &c : kCases) {
    const bool taken = std::string(c.status) == "EFI_SUCCESS";
    const std::string mode = taken ? "00" : "01";
    int code = -1;
    std::string output =
        test::runCommand(test::toolCommand("--setup --json " + c.options +
                                           " --config-access 'route={header}&OFFSET=5&WIDTH=1&VALUE=00'"
                                           " --config-access 'extract={header}&OFFSET=5&WIDTH=1'"),
                         &code);
    ASSERT_EQ(code, 0) << c.options << "\n" << output;
    nlohmann::json report = nlohmann::json::parse(output);
    nlohmann::json calls = report["config_access_calls"];
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["status"], c.status) << c.options;
    std::string results = calls[1]["results"].get<std::string>();
    EXPECT_EQ(results.substr(results.size() - 9), "&VALUE=" + mode) << c.options << ": the working copy";
    EXPECT_EQ(report["setup_variable_hex"].get<std::string>().substr(10, 2), mode) << c.options << ": the variable";

    code = -1;
    output = test::runCommand(
        test::toolCommand("--setup --json " + c.options + " --answer 'Serial Port A=Disable'") + " 2>&1 >/dev/null",
        &code);
    EXPECT_EQ(code, taken ? 0 : 1) << c.options << "\n" << output;
    if (!taken) {
      EXPECT_NE(output.find(std::string("RouteConfig of the changes failed: ") + c.status), std::string::npos)
          << output;
    }
  }
  std::remove(nv.c_str());
  rmdir(dir.c_str());
}
