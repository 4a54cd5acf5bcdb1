// SPDX-License-Identifier: BSD-2-Clause-Patent
// What marlowbeck-sim does with the files a user gives it: bad ones are
// refused with the file and the reason before anything runs, the NV store
// is checked entry by entry and never lost by a failed save, and iasl is
// bounded in time and output and leaves nothing behind.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sim/firmware/firmware_volume.h"
#include "sim/firmware/nv_store.h"
#include "sim/formats/bytes.h"
#include "sim/inputs/file_io.h"
#include "sim/report/acpi_report.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

namespace fs = std::filesystem;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A fresh directory for one test, removed with everything in it.
struct Scratch {
  Scratch() {
    std::string pattern = testing::TempDir() + "marlowbeck-inputs-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string file(const std::string &name, const std::string &bytes, fs::perms mode = fs::perms::none) const {
    std::string at = (path / name).string();
    std::ofstream(at, std::ios::binary) << bytes;
    if (mode != fs::perms::none) {
      fs::permissions(at, mode);
    }
    return at;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const auto &entry : fs::directory_iterator(path)) {
      list.push_back(entry.path().filename().string());
    }
    return list;
  }
  fs::path path;
};

std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tool's standard output and error together, and its exit status.
std::string tool(const std::string &arguments, int *code) {
  return test::runCommand(test::toolCommand(arguments) + " 2>&1", code);
}

// ---- Bad files are refused before anything runs ------------------------------------

struct BadInput {
  const char *name;
  const char *option;  // the option and its file; a file named here is made by the test
  const char *file;    // DIR, EMPTY, TEXT, BIG, NORELOC, BADNV, CTRLNV, DEEPNV, DANGLING, FIFO, HOST or a device
  const char *reason;
};

const BadInput kBadInputs[] = {
    {"PeDirectory", "--pe", "DIR", "is a directory"},
    {"ImageDirectory", "--image", "DIR", "is a directory"},
    {"BoardDirectory", "--board", "DIR", "is a directory"},
    {"SsdtDirectory", "--ssdt", "DIR", "is a directory"},
    {"OtherSsdtDirectory", "--ssdt-other", "DIR", "is a directory"},
    {"NvFileDirectory", "--nv-file", "DIR", "is a directory"},
    {"NvFileDevice", "--nv-file", "/dev/full", "is not a regular file"},
    {"SsdtEndless", "--ssdt", "/dev/zero", "is not a regular file"},
    {"BoardEndless", "--board", "/dev/zero", "is not a regular file"},
    {"BoardFifo", "--board", "FIFO", "is not a regular file"},
    {"SsdtFifo", "--ssdt", "FIFO", "is not a regular file"},
    {"OtherSsdtFifo", "--ssdt-other", "FIFO", "is not a regular file"},
    {"PeFifo", "--pe", "FIFO", "is not a regular file"},
    {"ImageFifo", "--image", "FIFO", "is not a regular file"},
    {"NvFileFifo", "--nv-file", "FIFO", "is not a regular file"},
    {"BoardTooLarge", "--board", "BIG", "is larger than 64 MiB"},
    {"BoardEmpty", "--board", "EMPTY", "is empty"},
    {"SsdtMissing", "--ssdt", "MISSING", "cannot open"},
    {"PeText", "--pe", "TEXT", "not a PE32+ image"},
    {"PeHostImage", "--pe", "HOST", "not a PE32+ image"},
    {"ImageText", "--image", "TEXT", "neither a host image"},
    {"PeWithoutRelocations", "--pe", "NORELOC", "no base relocations"},
    {"NvFileBadEntry", "--nv-file", "BADNV", "variables[0] \"Bad\": attributes -1 is not an integer"},
    {"NvFileControlByte", "--nv-file", "CTRLNV", "last read: '\"variables\": \\u007F'"},
    {"NvFileDanglingLink", "--nv-file", "DANGLING", "is a symbolic link that leads to no file"},
    {"NvFileDeeplyNested", "--nv-file", "DEEPNV", "variables[0] \"V\": data [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["},
};

class ToolRefuses : public testing::TestWithParam<BadInput> {};

TEST_P(ToolRefuses, TheFileWithItsReason) {
  Scratch scratch;
  std::string file = GetParam().file;
  if (file == "FIFO") {
    file = (scratch.path / "fifo").string();
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  } else if (file == "DIR") {
    fs::create_directory(scratch.path / "dir");
    file = (scratch.path / "dir").string();
  } else if (file == "EMPTY") {
    file = scratch.file("empty", "");
  } else if (file == "TEXT") {
    file = scratch.file("notes.txt", "not an image\n");
  } else if (file == "MISSING") {
    file = (scratch.path / "missing.aml").string();
  } else if (file == "BIG") {
    file = scratch.file("big.bin", "");
    fs::resize_file(file, (64u << 20) + 1);  // sparse: nothing is written
  } else if (file == "HOST") {
    file = MARLOWBECK_HOST_IMAGE;
  } else if (file == "NORELOC") {
    // The shipped image with its relocation directory emptied.
    std::string image = readAll(MARLOWBECK_EFI_IMAGE);
    ASSERT_GT(image.size(), 0x200u);
    uint32_t pe = static_cast<uint8_t>(image[0x3C]) | static_cast<uint8_t>(image[0x3D]) << 8;
    for (int i = 0; i < 8; i++) {
      image[pe + 24 + 112 + 5 * 8 + i] = 0;
    }
    file = scratch.file("noreloc.efi", image);
  } else if (file == "DANGLING") {
    file = (scratch.path / "link.json").string();
    fs::create_symlink(scratch.path / "missing.json", file);
  } else if (file == "CTRLNV") {
    file = scratch.file("nv.json", "{\"variables\": \x7F}");
  } else if (file == "DEEPNV") {
    // 2,000 levels in 4 KB.
    file = scratch.file("nv.json", R"({"variables": [{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB",
                                      "attributes": 7, "data": )" +
                                       std::string(2000, '[') + std::string(2000, ']') + "}]}");
  } else if (file == "BADNV") {
    file = scratch.file("nv.json", R"({"variables": [{"name": "Bad", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB",
                                      "attributes": -1, "data": "00"}]})");
  }
  // What a refused file held, to show it is left as it was.
  bool small = fs::is_regular_file(file) && fs::file_size(file) < 4096;
  std::string before = small ? readAll(file) : "";
  int code = 0;
  // Bounded in time: a file that blocks the tool fails the case, not the run.
  std::string output = test::runCommand(
      "timeout 60 " + test::toolCommand("--json " + std::string(GetParam().option) + " '" + file + "'") + " 2>&1",
      &code);
  EXPECT_EQ(code, 2) << output;
  EXPECT_TRUE(contains(output, std::string(GetParam().option) + " ") || contains(output, "board file ")) << output;
  EXPECT_TRUE(contains(output, file + ": ") || contains(output, file + " is")) << output;
  EXPECT_TRUE(contains(output, GetParam().reason)) << output;
  EXPECT_FALSE(contains(output, "usage:")) << "a refused file is not a usage error";
  EXPECT_FALSE(contains(output, "entry_status")) << "nothing ran";
  if (small) {
    EXPECT_EQ(readAll(file), before) << "a refused file is left as it was";
  }
  if (std::string(GetParam().file) == "DANGLING") {
    EXPECT_TRUE(fs::is_symlink(file)) << "the link stays";
    EXPECT_FALSE(fs::exists(scratch.path / "missing.json")) << "and still leads nowhere";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ToolRefuses, testing::ValuesIn(kBadInputs),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Inputs that used to break a run -----------------------------------------------

// An empty SSDT section is a section like any other: the driver finds no
// table in it and publishes nothing.
TEST(ToolInputs, EmptySsdtSectionBootsAndPublishesNothing) {
  Scratch scratch;
  int code = 0;
  std::string output = tool("--json --ssdt " + scratch.file("empty.aml", ""), &code);
  ASSERT_EQ(code, 0) << output;
  nlohmann::json report = nlohmann::json::parse(output);
  EXPECT_EQ(report["entry_status"], "EFI_SUCCESS");
  EXPECT_TRUE(report["published_tables_hex"].empty());
  EXPECT_EQ(report["published_count"], 0);
}

// OEM fields that are not UTF-8 reach the disassembly; the JSON report
// stays valid, and the table's bytes stay exact in its hex.
TEST(ToolInputs, SsdtWithBytesThatAreNotTextGivesValidJson) {
  std::vector<uint8_t> table = sim::sampleSsdt();
  ASSERT_GE(table.size(), 36u);
  const uint8_t oemId[6] = {0xFF, 0xFE, 0x80, 'A', 'B', 0xC3};
  std::copy(oemId, oemId + 6, table.begin() + 10);
  uint8_t sum = 0;
  for (uint8_t byte : table) {
    sum = static_cast<uint8_t>(sum + byte);
  }
  table[9] = static_cast<uint8_t>(table[9] - sum);
  Scratch scratch;
  int code = 0;
  std::string output = test::runCommand(
      test::toolCommand("--json --ssdt " + scratch.file("oem.aml", std::string(table.begin(), table.end()))), &code);
  ASSERT_EQ(code, 0) << output;
  nlohmann::json report = nlohmann::json::parse(output);
  ASSERT_EQ(report["published_tables_hex"].size(), 1u);
  EXPECT_EQ(report["published_tables_hex"][0].get<std::string>().substr(20, 12), "FFFE804142C3");
  ASSERT_TRUE(report["published_table_disassembly"].is_string()) << report["published_table_disassembly_skipped"];
  EXPECT_TRUE(contains(report["published_table_disassembly"], "\xEF\xBF\xBD")) << "U+FFFD for the bytes";
}

// Text taken from input files reaches the text report with every control
// character escaped (C0, DEL and C1), line feeds in the disassembly kept:
// nothing in a file can retitle or clear the reader's terminal.
TEST(ToolInputs, ControlCharactersOfInputTextAreEscapedInTheTextReport) {
  // ESC ] 0 ; t BEL (retitle), ESC [ 2 J (clear), DEL, CSI as UTF-8, TAB.
  const std::string hostile = "\x1B]0;t\x07\x1B[2J\x7F\xC2\x9B\t";
  const std::string escaped = "\\u001B]0;t\\u0007\\u001B[2J\\u007F\\u009B\\u0009";
  std::vector<uint8_t> table = sim::sampleSsdt();
  ASSERT_GE(table.size(), 36u);
  std::copy(hostile.begin(), hostile.begin() + 6, table.begin() + 10);  // the OEM ID
  uint8_t sum = 0;
  for (uint8_t byte : table) {
    sum = static_cast<uint8_t>(sum + byte);
  }
  table[9] = static_cast<uint8_t>(table[9] - sum);
  Scratch scratch;
  const std::string nv = scratch.file(
      "nv.json", R"({"variables": [{"name": "PlatformLang", "guid": "8BE4DF61-93CA-11D2-AA0D-00E098032B8C",
                                "attributes": 7, "data": ")" +
                     sim::hexBytes(reinterpret_cast<const uint8_t *>(hostile.data()), hostile.size()) + R"(00"}]})");
  const std::string ssdt = scratch.file("oem.aml", std::string(table.begin(), table.end()));
  struct Case {
    std::string options;
    std::string shown;
  } const kCases[] = {
      {"--nv-file " + nv, "(PlatformLang " + escaped + ")"},
      {"--ssdt " + ssdt, "\"SSDT\", 2, \"\\u001B]0;t\\u0007\""},
  };
  for (const Case &c : kCases) {
    int code = 0;
    std::string output = test::runCommand(test::toolCommand(c.options), &code);
    EXPECT_EQ(code, 0) << c.options;
    EXPECT_TRUE(contains(output, c.shown)) << c.options;
    for (size_t i = 0; i < output.size(); i++) {
      auto byte = static_cast<unsigned char>(output[i]);
      bool c1 = byte == 0xC2 && i + 1 < output.size() && (static_cast<unsigned char>(output[i + 1]) & 0xE0) == 0x80;
      ASSERT_TRUE((byte >= 0x20 || byte == '\n') && byte != 0x7F && !c1) << c.options << ": byte " << i;
    }
  }
}

// ---- The NV store file -------------------------------------------------------------

constexpr const char *kGoodEntry =
    R"({"name": "Kept", "guid": "cd2e75ec-4162-411d-b7f1-e1d882e697ab", "attributes": 7, "data": "a55A"})";

TEST(NvStoreFile, TakesAWellFormedEntryAsWritten) {
  sim::NvStore store;
  std::string error;
  ASSERT_TRUE(store.parse(std::string(R"({"variables": [)") + kGoodEntry + "]}", "nv.json", &error)) << error;
  const EFI_GUID guid = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
  const sim::Variable *kept = store.get(u"Kept", guid);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->attributes, 7u);
  EXPECT_EQ(kept->data, (std::vector<uint8_t>{0xA5, 0x5A}));
}

struct BadStore {
  const char *name;
  const char *text;   // the whole file, or with "%" for an entry after a good one
  const char *where;  // the entry named in the message
  const char *what;
};

const BadStore kBadStores[] = {
    {"NotJson", "{ not json", "nv.json: ", "not valid JSON"},
    {"NoVariables", R"({"variable": []})", "nv.json: ", "one key, \"variables\""},
    {"ExtraTopLevelKey", R"({"variables": [], "more": 1})", "nv.json: ", "one key, \"variables\""},
    {"ExtraKeyFirst", R"({"more": {"variables": []}, "variables": []})", "nv.json: ", "one key, \"variables\""},
    {"EmptyObject", "{}", "nv.json: ", "one key, \"variables\""},
    {"TopLevelArray", R"([{"variables": []}])", "nv.json: ", "one key, \"variables\""},
    {"TopLevelText", R"("variables")", "nv.json: ", "one key, \"variables\""},
    {"VariablesAnObject", R"({"variables": {"variables": []}})", "nv.json: ", "one key, \"variables\""},
    {"VariablesGivenAgainAsNumber", R"({"variables": [], "variables": 1})", "nv.json: ", "one key, \"variables\""},
    {"TextAfterTheStore", R"({"variables": []} [])", "nv.json: ", "not valid JSON"},
    {"UnclosedDeepArray", "{\"variables\": [[[[[[[[[[[[[[[[", "nv.json: ", "not valid JSON"},
    {"EntryNotObject", "%7", "variables[1]: ", "is not an object"},
    {"HugeAttributes", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 3e25,
        "data": "00"})",
     "variables[1] \"V\": ", "attributes 3e+25 is not an integer from 0 to 4294967295"},
    {"NegativeAttributes", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": -1,
        "data": "00"})",
     "variables[1] \"V\": ", "attributes -1 is not"},
    {"FractionalAttributes", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 6.5,
        "data": "00"})",
     "variables[1] \"V\": ", "attributes 6.5 is not"},
    {"AttributesOver32Bits", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB",
        "attributes": 4294967296, "data": "00"})",
     "variables[1] \"V\": ", "attributes 4294967296 is not"},
    {"AttributesAsText", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": "7",
        "data": "00"})",
     "variables[1] \"V\": ", "attributes \"7\" is not"},
    {"DataMinusOne", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7,
        "data": "-1"})",
     "variables[1] \"V\": ", "data \"-1\" is not a string of hex digit pairs"},
    {"DataBlankAndPlus", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7,
        "data": " 1+2"})",
     "variables[1] \"V\": ", "data \" 1+2\" is not"},
    {"DataHexPrefix", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7,
        "data": "0x0x"})",
     "variables[1] \"V\": ", "data \"0x0x\" is not"},
    {"DataOddLength", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7,
        "data": "012"})",
     "variables[1] \"V\": ", "data \"012\" is not"},
    {"GuidTrailingText", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB trailing",
        "attributes": 7, "data": "00"})",
     "variables[1] \"V\": ", "guid \"CD2E75EC-4162-411D-B7F1-E1D882E697AB trailing\" is not of the form"},
    {"GuidShortField", R"(%{"name": "V", "guid": "CD2E75E-4162-411D-B7F1-E1D882E697ABC", "attributes": 7,
        "data": "00"})",
     "variables[1] \"V\": ", "guid \"CD2E75E-4162-411D-B7F1-E1D882E697ABC\" is not of the form"},
    {"GuidSigned", R"(%{"name": "V", "guid": "+D2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7,
        "data": "00"})",
     "variables[1] \"V\": ", "is not of the form"},
    {"EmptyName", R"(%{"name": "", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7,
        "data": "00"})",
     "variables[1] \"\": ", "name \"\" is not a non-empty text"},
    {"NameNotText", R"(%{"name": 12, "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7,
        "data": "00"})",
     "variables[1]: ", "name 12 is not"},
    {"NameOutsideUcs2", R"(%{"name": "\ud83d\ude00", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB",
        "attributes": 7, "data": "00"})",
     "variables[1] \"", "is not a non-empty text of UCS-2 characters"},
    {"MissingData", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7})",
     "variables[1] \"V\": ", "has no \"data\""},
    {"MisspeltKey", R"(%{"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "atributes": 7,
        "data": "00"})",
     "variables[1] \"V\": ", "has an unknown key \"atributes\""},
    {"SameVariableTwice", R"(%{"name": "Kept", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7,
        "data": "00"})",
     "variables[1] \"Kept\": ", "repeats the name and GUID of an earlier entry"},
};

class NvStoreRefuses : public testing::TestWithParam<BadStore> {};

TEST_P(NvStoreRefuses, NamingTheFileTheEntryAndWhatIsWrong) {
  std::string text = GetParam().text;
  if (text[0] == '%') {
    text = std::string(R"({"variables": [)") + kGoodEntry + ", " + text.substr(1) + "]}";
  }
  sim::NvStore store;
  const EFI_GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  store.set(u"Before", guid, 7, {1});
  std::string error;
  EXPECT_FALSE(store.parse(text, "nv.json", &error));
  EXPECT_EQ(error.rfind("nv.json: ", 0), 0u) << error;
  EXPECT_TRUE(contains(error, GetParam().where)) << error;
  EXPECT_TRUE(contains(error, GetParam().what)) << error;
  EXPECT_EQ(store.all().size(), 1u) << "a refused file changes nothing, not even its good entries";
}

INSTANTIATE_TEST_SUITE_P(Table, NvStoreRefuses, testing::ValuesIn(kBadStores),
                         [](const auto &info) { return std::string(info.param.name); });

// Of a key given twice the later value stands, as the JSON reader builds
// the document: a store whose last "variables" is the array loads it.
TEST(NvStoreFile, RepeatedVariablesKeyTakesTheLaterArray) {
  sim::NvStore store;
  std::string error;
  ASSERT_TRUE(store.parse(std::string(R"({"variables": 1, "variables": [)") + kGoodEntry + "]}", "nv.json", &error))
      << error;
  EXPECT_EQ(store.all().size(), 1u);
}

// A value nested deeper than any store needs, wherever it stands, is
// refused like any wrong value, quoted cut short: the message stays short
// however deep the value goes.
TEST(NvStoreFile, DeeplyNestedValueIsRefusedWithAShortMessage) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string quoted = std::string(60, '[') + "...";
  struct Case {
    const char *entry;  // "%" stands for the nested value
    const char *what;
  } const kCases[] = {
      {R"({"name": %, "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7, "data": "00"})", "name "},
      {R"({"name": "V", "guid": %, "attributes": 7, "data": "00"})", "guid "},
      {R"({"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": %, "data": "00"})",
       "attributes "},
      {R"({"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7, "data": %})", "data "},
      {R"({"name": "V", "guid": "CD2E75EC-4162-411D-B7F1-E1D882E697AB", "attributes": 7, "data": [%, "00"]})", "data "},
  };
  for (const Case &c : kCases) {
    std::string entry = c.entry;
    entry.replace(entry.find('%'), 1, deep);
    sim::NvStore store;
    std::string error;
    EXPECT_FALSE(store.parse(R"({"variables": [)" + entry + "]}", "nv.json", &error)) << c.what;
    EXPECT_TRUE(contains(error, c.what + quoted + " is not")) << error.substr(0, 300);
    EXPECT_LT(error.size(), 300u) << c.what;
  }
}

// The setup image stores its variable; the file is replaced whole and
// keeps its permissions, and nothing else is left in its directory.
TEST(NvStoreFile, ToolSavesTheStoreWholeBesideTheOldFile) {
  Scratch scratch;
  std::string nv = scratch.file("nv.json", R"({"variables": []})", fs::perms::owner_read | fs::perms::owner_write);
  int code = 0;
  std::string output = tool("--setup --nv-file " + nv, &code);
  ASSERT_EQ(code, 0) << output;
  nlohmann::json saved = nlohmann::json::parse(readAll(nv));
  // The setup variable and the platform's PlatformLang, in name order.
  ASSERT_EQ(saved["variables"].size(), 2u);
  EXPECT_EQ(saved["variables"][0]["name"], "MarlowbeckSetup00");
  EXPECT_EQ(saved["variables"][0]["guid"], "CD2E75EC-4162-411D-B7F1-E1D882E697AB");
  EXPECT_EQ(saved["variables"][0]["data"].get<std::string>().size(), 2u * 67);
  EXPECT_EQ(saved["variables"][1]["name"], "PlatformLang");
  EXPECT_EQ(fs::status(nv).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(scratch.names(), std::vector<std::string>{"nv.json"});
}

// A save whose write fails (here every file write is over the size
// limit, which holds for root too) is reported with a non-zero exit, and
// the old file is still whole. The PE image is booted, since staging a
// host image writes a file.
TEST(NvStoreFile, FailedSaveKeepsTheOldFileAndFailsTheRun) {
  Scratch scratch;
  const std::string old = std::string(R"({"variables": [)") + kGoodEntry + "]}";
  std::string nv = scratch.file("nv.json", old);
  int code = 0;
  std::string output = test::runCommand(
      "sh -c \"ulimit -f 0; trap '' XFSZ; exec " +
          test::toolCommand(std::string("--pe ") + MARLOWBECK_EFI_SETUP_IMAGE + " --nv-file " + nv) + "\" 2>&1",
      &code);
  EXPECT_EQ(code, 1) << output;
  EXPECT_TRUE(contains(output, "cannot save " + nv + ": cannot write")) << output;
  EXPECT_EQ(readAll(nv), old);
  EXPECT_EQ(scratch.names(), std::vector<std::string>{"nv.json"}) << "the new file is removed";
}

// The store is written one variable a line, without blanks, in name order.
TEST(NvStoreFile, SavesOneCompactLinePerVariable) {
  const EFI_GUID guid = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
  sim::NvStore store;
  EXPECT_EQ(store.serialize(), "{\"variables\":[]}\n");
  store.set(u"B", guid, 7, {0x01, 0xAB});
  store.set(u"A", guid, 3, {0x00});
  store.set(u"Volatile", guid, 6, {0x00});
  EXPECT_EQ(store.serialize(),
            "{\"variables\":[\n"
            "{\"attributes\":3,\"data\":\"00\",\"guid\":\"CD2E75EC-4162-411D-B7F1-E1D882E697AB\",\"name\":\"A\"},\n"
            "{\"attributes\":7,\"data\":\"01AB\",\"guid\":\"CD2E75EC-4162-411D-B7F1-E1D882E697AB\",\"name\":\"B\"}\n"
            "]}\n");
}

// A store is saved only when the next run can read it: up to 64 MiB of
// text. A store one byte over is refused and the old file stays whole.
TEST(NvStoreFile, SaveStopsAtTheSizeARunReads) {
  constexpr size_t kLimit = 64u << 20;
  const EFI_GUID guid = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
  // The file's text around the data's hex digits, for a one-letter name.
  const size_t frame = std::string(
                           "{\"variables\":[\n{\"attributes\":7,\"data\":\"\",\"guid\":\"CD2E75EC-4162-411D-"
                           "B7F1-E1D882E697AB\",\"name\":\"V\"}\n]}\n")
                           .size();
  ASSERT_EQ(frame % 2, 0u);
  struct Case {
    const char *name;
    bool saved;
  } const kCases[] = {{"V", true}, {"VW", false}};  // exactly the limit, one byte over
  for (const Case &c : kCases) {
    Scratch scratch;
    std::string nv = scratch.file("nv.json", R"({"variables": []})");
    sim::NvStore store;
    store.set(std::u16string(c.name, c.name + std::strlen(c.name)), guid, 7,
              std::vector<uint8_t>((kLimit - frame) / 2, 0x5A));
    std::string error;
    EXPECT_EQ(store.save(nv, &error), c.saved) << c.name << ": " << error;
    if (c.saved) {
      EXPECT_EQ(fs::file_size(nv), kLimit);
    } else {
      EXPECT_EQ(error, "cannot save " + nv + ": the store would take " + std::to_string(kLimit + 1) +
                           " bytes, more than the 64 MiB a run reads");
      EXPECT_EQ(readAll(nv), R"({"variables": []})");
    }
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"nv.json"});
  }
}

// A run whose boot adds to a store the size of the limit (in a variable
// store large enough) fails with 1 and leaves the file it read as it was.
TEST(NvStoreFile, ToolRefusesToSaveAStoreTheNextRunWouldRefuse) {
  Scratch scratch;
  const std::string head = R"({"variables":[{"attributes":7,"data":")";
  const std::string tail = R"(","guid":"CD2E75EC-4162-411D-B7F1-E1D882E697AB","name":"Big"}]})";
  std::string text = head + std::string(((64u << 20) - head.size() - tail.size() - 64) & ~size_t{1}, '0') + tail;
  std::string nv = scratch.file("nv.json", text);
  int code = 0;
  std::string output = tool("--nv-size 100000000 --nv-file " + nv, &code);
  EXPECT_EQ(code, 1) << output;
  EXPECT_TRUE(contains(output, "cannot save " + nv + ": the store would take ")) << output;
  EXPECT_EQ(readAll(nv), text);
  EXPECT_EQ(scratch.names(), std::vector<std::string>{"nv.json"});
}

// A save through a symbolic link replaces the file the link leads to and
// keeps the link; a link that leads to no file (its target missing, or a
// loop) is refused, and neither the link nor anything else is written.
TEST(NvStoreFile, SaveThroughALinkOnlyWhenItLeadsToAFile) {
  struct Case {
    const char *name;
    const char *target;  // what link.json points at, in the scratch directory
    bool saved;
  } const kCases[] = {
      {"ToAFile", "nv.json", true},
      {"ToAMissingFile", "missing.json", false},
      {"InALoop", "link.json", false},
  };
  for (const Case &c : kCases) {
    Scratch scratch;
    std::string nv = scratch.file("nv.json", "old");
    std::string link = (scratch.path / "link.json").string();
    fs::create_symlink(scratch.path / c.target, link);
    std::string error;
    EXPECT_EQ(sim::replaceFile(link, "new", &error), c.saved) << c.name << ": " << error;
    EXPECT_TRUE(fs::is_symlink(link)) << c.name;
    EXPECT_EQ(readAll(nv), c.saved ? "new" : "old") << c.name;
    if (!c.saved) {
      EXPECT_EQ(error, "cannot save " + link + ": it is a symbolic link that leads to no file") << c.name;
    }
    EXPECT_EQ(scratch.names().size(), 2u) << c.name << ": nothing else written";
  }
}

// A stop signal during a save removes the new file before it ends the
// process: the old file stays whole and alone. The signal is sent as soon
// as the new file shows in the directory, while its 48 MiB are written.
class SaveStopped : public testing::TestWithParam<int> {};

TEST_P(SaveStopped, RemovesTheNewFile) {
  Scratch scratch;
  const std::string old = R"({"variables": []})";
  std::string nv = scratch.file("nv.json", old);
  const std::string text(48u << 20, ' ');
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    sim::replaceFile(nv, text, &error);
    _exit(0);
  }
  bool seen = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const std::string &name : scratch.names()) {
      seen = seen || name.rfind(".nv.json.", 0) == 0;
    }
  }
  kill(child, GetParam());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(seen) << "the new file never showed";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "the signal takes its course";
  EXPECT_EQ(scratch.names(), std::vector<std::string>{"nv.json"});
  EXPECT_EQ(readAll(nv), old);
}

INSTANTIATE_TEST_SUITE_P(Signals, SaveStopped, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto &info) { return std::string(sigabbrev_np(info.param)); });

// ---- iasl, bounded ----------------------------------------------------------------

// A stand-in for iasl: a shell script in the scratch directory.
std::string fakeIasl(const Scratch &scratch, const std::string &body) {
  return scratch.file("iasl", "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
}

struct IaslBound {
  const char *name;
  const char *script;
  int seconds;
  uint64_t outputBytes;
  const char *skipped;
};

const IaslBound kIaslBounds[] = {
    {"RunsTooLong", "exec sleep 60", 1, 16u << 20, "iasl ran longer than 1 s"},
    {"WritesTooMuch", "exec cat /dev/zero > table.dsl", 10, 1u << 20, "iasl wrote more than 1 MiB to a file"},
    {"LogsTooMuch", "exec cat /dev/zero", 10, 1u << 20, "iasl wrote more than 1 MiB to a file"},
};

class IaslIsBounded : public testing::TestWithParam<IaslBound> {};

TEST_P(IaslIsBounded, AndItsDirectoryRemoved) {
  Scratch scratch;
  fs::create_directory(scratch.path / "tmp");
  sim::IaslRun run;
  run.program = fakeIasl(scratch, GetParam().script);
  run.temporaryRoot = (scratch.path / "tmp").string();
  run.seconds = GetParam().seconds;
  run.outputBytes = GetParam().outputBytes;
  std::string skipped;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sim::disassembleTable(sim::sampleSsdt(), &skipped, run).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(skipped, GetParam().skipped);
  EXPECT_TRUE(fs::is_empty(scratch.path / "tmp"));
}

INSTANTIATE_TEST_SUITE_P(Table, IaslIsBounded, testing::ValuesIn(kIaslBounds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Iasl, MissingProgramIsSaidToBeSkipped) {
  sim::IaslRun run;
  run.program = "/nonexistent/iasl";
  std::string skipped;
  EXPECT_FALSE(sim::disassembleTable(sim::sampleSsdt(), &skipped, run).has_value());
  EXPECT_EQ(skipped, "iasl is not installed (/nonexistent/iasl)");
}

// A process stopped by SIGTERM while iasl runs kills iasl and removes the
// directory before the signal ends it.
TEST(Iasl, StopSignalKillsIaslAndRemovesTheDirectory) {
  Scratch scratch;
  fs::create_directory(scratch.path / "tmp");
  std::string started = (scratch.path / "started").string();
  sim::IaslRun run;
  run.program =
      fakeIasl(scratch, "echo $$ > " + started + ".new && mv " + started + ".new " + started + "\nexec sleep 60");
  run.temporaryRoot = (scratch.path / "tmp").string();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sim::disassembleTable(sim::sampleSsdt(), nullptr, run);
    _exit(0);
  }
  for (int i = 0; i < 1000 && !fs::exists(started); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(started));
  ASSERT_FALSE(fs::is_empty(scratch.path / "tmp")) << "the directory exists while iasl runs";
  pid_t iasl = std::stoi(readAll(started));
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the signal takes its course";
  EXPECT_TRUE(fs::is_empty(scratch.path / "tmp"));
  EXPECT_NE(kill(iasl, 0), 0) << "iasl is gone";
}

}  // namespace
