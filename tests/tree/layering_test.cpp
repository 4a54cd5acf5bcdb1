// SPDX-License-Identifier: BSD-2-Clause-Patent
// The include rules of the driver's folders and of the emulator. Every
// include of every driver and emulator source and header is resolved and
// checked against one table, so the layers keep one direction; small synthetic trees show that the check
// finds each kind of wrong include.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A group of files and what they may include. Members are folders ("core/")
// or single files; a file belongs to the first row that names it, so rows
// of single files come before the row of their folder. MayInclude names
// groups, single files (the public headers through which the spine reaches
// a subsystem) or folders.
struct LayerRule {
  std::string group;
  std::vector<std::string> members;
  std::vector<std::string> mayInclude;
};

const std::vector<LayerRule> &layerRules() {
  static const std::vector<LayerRule> rules = {
      // The driver's spine: entry, the initialization sequence and device
      // programming, the one place that calls into the subsystems.
      {"spine",
       {"core/driver_entry.cpp", "core/driver_initialize.cpp", "core/device_programming.cpp"},
       {"chip", "spine header", "platform", "devices/sio_protocols.h", "devices/protocol_install.h", "acpi/acpi.h",
        "setup/setup_variable.h"}},
      // Like every header of core/, the spine's own headers name no other
      // subsystem.
      {"spine header", {"core/driver_entry.h", "core/device_programming.h"}, {"chip", "platform"}},
      // The chip layer: register access, chip context and device table,
      // detection, the board resource table, and the default board hooks,
      // which a board replaces and which need nothing above the chip.
      {"chip", {"core/"}, {"chip", "platform"}},
      {"devices", {"devices/"}, {"devices", "chip", "platform"}},
      {"acpi", {"acpi/"}, {"acpi", "chip", "platform"}},
      {"setup", {"setup/"}, {"setup", "chip", "platform", "hii"}},
      {"hii", {"hii/"}, {"hii", "platform"}},
      {"platform", {"platform/"}, {"platform"}},
      // The test-only images for QEMU + OVMF: the chip model, the test
      // platform and the HII dump. They reach the driver through its entry
      // and the core and platform headers; nothing of the driver includes
      // them.
      {"testimage", {"testimage/"}, {"testimage", "chip", "spine header", "platform"}},
      // The emulator reads the driver's bytes with its own definitions: of
      // the driver it includes only the UEFI and PI definitions, the host
      // port layer's interface it serves, and the protocols' public header
      // it calls as a consumer driver does. Inside it, the hardware models
      // know no firmware, the byte formats know only the front, and nothing
      // below the tool's side (a boot, the form browser, the report)
      // includes that side.
      {"emulator front",
       {"sim/platform.h", "sim/platform.cpp", "sim/status_names.cpp", "sim/board_config.h"},
       {"emulator front", "emulator", "emulator below the tool", "emulator hardware", "emulator formats",
        "platform/uefi/"}},
      {"emulator hardware",
       {"sim/hardware/"},
       {"emulator hardware", "emulator formats", "sim/board_config.h", "platform/uefi/"}},
      {"emulator formats", {"sim/formats/"}, {"emulator formats", "sim/platform.h", "platform/uefi/"}},
      {"emulator below the tool",
       {"sim/firmware/", "sim/services/", "sim/hii/", "sim/images/", "sim/inputs/"},
       {"emulator below the tool", "emulator front", "emulator hardware", "emulator formats", "platform/uefi/",
        "platform/host_hardware.h"}},
      {"emulator",
       {"sim/"},
       {"emulator", "emulator front", "emulator below the tool", "emulator hardware", "emulator formats",
        "platform/uefi/", "platform/host_hardware.h", "devices/sio_protocols.h"}},
  };
  return rules;
}

const char *const kCheckedFolders[] = {"core", "devices", "setup", "acpi", "hii", "platform", "testimage", "sim"};

// The rule of a repository-relative path, or null for a path outside the
// checked folders (tests/, tools/, or above the repository).
const LayerRule *ruleOf(const std::string &path) {
  for (const LayerRule &rule : layerRules()) {
    for (const std::string &member : rule.members) {
      bool folder = member.back() == '/';
      if (folder ? path.compare(0, member.size(), member) == 0 : path == member) {
        return &rule;
      }
    }
  }
  return nullptr;
}

struct Violation {
  std::string file;
  int line;
  std::string target;  // repository-relative, or as written when it names no file
  std::string reason;
};

bool operator==(const Violation &a, const Violation &b) {
  return std::tie(a.file, a.line, a.target) == std::tie(b.file, b.line, b.target);
}

std::ostream &operator<<(std::ostream &out, const Violation &v) {
  return out << v.file << ":" << v.line << ": includes " << v.target << " (" << v.reason << ")";
}

struct TreeCheck {
  std::vector<std::string> files;
  std::vector<Violation> violations;
};

// The repository-relative path an include names: beside the including file
// first, then from the repository root, as the host build's include path
// has it. Empty when neither names a file.
std::string resolveInclude(const fs::path &root, const std::string &file, const std::string &spelled, bool quoted) {
  std::vector<fs::path> candidates;
  if (quoted) {
    candidates.push_back(fs::path(file).parent_path() / spelled);
  }
  candidates.push_back(spelled);
  for (const fs::path &candidate : candidates) {
    fs::path absolute = (root / candidate).lexically_normal();
    if (fs::is_regular_file(absolute)) {
      return absolute.lexically_relative(root).generic_string();
    }
  }
  return "";
}

// Why From may not include Target, or empty when it may.
std::string judge(const LayerRule &from, const std::string &target) {
  const LayerRule *to = ruleOf(target);
  if (to == nullptr) {
    return "outside the checked folders";
  }
  for (const std::string &allowed : from.mayInclude) {
    bool folder = allowed.back() == '/';
    if (allowed == target || allowed == to->group || (folder && target.compare(0, allowed.size(), allowed) == 0)) {
      return "";
    }
  }
  return from.group + " may not include " + to->group;
}

// Checks every source and header of the checked folders under Root. A
// quoted include must name a file and obey its rule; an angle include is
// checked only when it names a file of the repository (a system header is
// the freestanding flags' business).
TreeCheck checkTree(const fs::path &rootPath) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*(["<])([^">]*)[">])");
  const fs::path root = fs::weakly_canonical(rootPath);
  TreeCheck check;
  for (const char *folder : kCheckedFolders) {
    if (!fs::is_directory(root / folder)) {
      continue;
    }
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root / folder)) {
      std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) {
        check.files.push_back(entry.path().lexically_relative(root).generic_string());
      }
    }
  }
  std::sort(check.files.begin(), check.files.end());
  for (const std::string &file : check.files) {
    const LayerRule &from = *ruleOf(file);
    std::ifstream in(root / file);
    std::string text;
    for (int line = 1; std::getline(in, text); line++) {
      std::smatch match;
      if (text.find("include") == std::string::npos || !std::regex_search(text, match, kInclude)) {
        continue;
      }
      bool quoted = match[1] == "\"";
      std::string target = resolveInclude(root, file, match[2], quoted);
      if (target.empty()) {
        if (quoted) {
          check.violations.push_back({file, line, match[2], "names no file"});
        }
        continue;
      }
      std::string reason = judge(from, target);
      if (!reason.empty()) {
        check.violations.push_back({file, line, target, reason});
      }
    }
  }
  return check;
}

std::string listed(const std::vector<Violation> &violations) {
  std::ostringstream out;
  for (const Violation &v : violations) {
    out << "  " << v << "\n";
  }
  return out.str();
}

TEST(Layering, DriverTreeKeepsItsRules) {
  TreeCheck check = checkTree(MARLOWBECK_SOURCE_DIR);
  EXPECT_TRUE(check.violations.empty()) << "includes against the layering rules:\n" << listed(check.violations);
  // The walk saw the driver: every spine file, and files of each folder
  // that has any.
  for (const char *expected : {"core/driver_entry.cpp", "core/driver_initialize.cpp", "core/device_programming.cpp",
                               "core/sio.h", "devices/sio_protocols.h", "acpi/acpi.h", "setup/setup_variable.h",
                               "platform/uefi/uefi_base.h", "sim/platform.h"}) {
    EXPECT_NE(std::find(check.files.begin(), check.files.end(), expected), check.files.end()) << expected;
  }
}

// A file the table names on its own must exist, so that renaming a spine
// file or a public header cannot leave its rule behind.
TEST(Layering, TableNamesFilesOfTheTree) {
  const fs::path root = MARLOWBECK_SOURCE_DIR;
  for (const LayerRule &rule : layerRules()) {
    for (const std::vector<std::string> *names : {&rule.members, &rule.mayInclude}) {
      for (const std::string &name : *names) {
        if (name.find('/') != std::string::npos && name.back() != '/') {
          EXPECT_TRUE(fs::is_regular_file(root / name)) << rule.group << " names " << name;
        }
      }
    }
  }
}

// ---- The check over synthetic trees ----

using Files = std::vector<std::pair<std::string, std::string>>;

// A file in every group, with no includes; each case adds or replaces a
// few. "../outside.h" lies beside the tree's root.
Files baseTree() {
  return {{"core/sio.h", ""},
          {"core/device_programming.h", ""},
          {"core/driver_initialize.cpp", ""},
          {"devices/sio_protocols.h", ""},
          {"devices/serial_registers.h", ""},
          {"acpi/acpi.h", ""},
          {"setup/setup_variable.h", ""},
          {"hii/hii.h", ""},
          {"platform/base_lib.h", ""},
          {"platform/uefi/uefi_base.h", ""},
          {"sim/platform.h", ""},
          {"../outside.h", ""}};
}

// Writes Files under a fresh directory and removes it afterwards.
class SyntheticTree {
 public:
  explicit SyntheticTree(const Files &files) {
    static int count = 0;
    base_ = fs::path(testing::TempDir()) /
            ("marlowbeck-layering-" + std::to_string(getpid()) + "-" + std::to_string(count++));
    root_ = base_ / "tree";
    for (const auto &[path, text] : files) {
      fs::path full = (root_ / path).lexically_normal();
      fs::create_directories(full.parent_path());
      std::ofstream(full) << text;
    }
  }
  ~SyntheticTree() { fs::remove_all(base_); }
  const fs::path &root() const { return root_; }

 private:
  fs::path base_;
  fs::path root_;
};

struct SyntheticCase {
  const char *name;
  Files files;  // added to or replacing the base tree's
  std::vector<Violation> expected;
};

void PrintTo(const SyntheticCase &c, std::ostream *out) { *out << c.name; }

class LayeringCheck : public testing::TestWithParam<SyntheticCase> {};

TEST_P(LayeringCheck, FindsExactlyTheWrongIncludes) {
  Files files = baseTree();
  for (const auto &[path, text] : GetParam().files) {
    files.emplace_back(path, text);
  }
  SyntheticTree tree(files);
  TreeCheck check = checkTree(tree.root());
  EXPECT_EQ(check.violations, GetParam().expected) << "found:\n" << listed(check.violations);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LayeringCheck,
    testing::Values(
        SyntheticCase{"ChipLayerIncludesCoreAndPlatform",
                      {{"core/board_table.h", "#include \"sio.h\"\n#include \"../platform/uefi/uefi_base.h\"\n"}},
                      {}},
        SyntheticCase{"ChipHeaderIncludesDevices",
                      {{"core/sio.h",
                        "// chip\n#pragma once\n#include \"../platform/base_lib.h\"\n"
                        "#include \"../devices/sio_protocols.h\"\n"}},
                      {{"core/sio.h", 4, "devices/sio_protocols.h", ""}}},
        SyntheticCase{"SpineCallsThroughPublicHeaders",
                      {{"core/driver_initialize.cpp",
                        "#include \"../acpi/acpi.h\"\n#include \"../devices/sio_protocols.h\"\n"
                        "#include \"../setup/setup_variable.h\"\n#include \"device_programming.h\"\n"
                        "#include \"sio.h\"\n"}},
                      {}},
        SyntheticCase{"SpineThroughAPrivateHeader",
                      {{"core/driver_initialize.cpp", "#include \"../devices/serial_registers.h\"\n"}},
                      {{"core/driver_initialize.cpp", 1, "devices/serial_registers.h", ""}}},
        SyntheticCase{"SpineHeaderIncludesAcpi",
                      {{"core/device_programming.h", "#pragma once\n#include \"../acpi/acpi.h\"\n"}},
                      {{"core/device_programming.h", 2, "acpi/acpi.h", ""}}},
        SyntheticCase{
            "AcpiIncludesTheSpineHeader",
            {{"acpi/ssdt_patch.cpp", "#include \"../core/sio.h\"\n#include \"../core/device_programming.h\"\n"}},
            {{"acpi/ssdt_patch.cpp", 2, "core/device_programming.h", ""}}},
        SyntheticCase{
            "DevicesIncludeAcpi",
            {{"devices/serial_protocol.cpp", "#include \"sio_protocols.h\"\n#  include \"../acpi/acpi.h\"\n"}},
            {{"devices/serial_protocol.cpp", 2, "acpi/acpi.h", ""}}},
        SyntheticCase{
            "SetupIncludesHiiCoreAndPlatform",
            {{"setup/setup_form.cpp",
              "#include \"../hii/hii.h\"\n#include \"../core/sio.h\"\n#include \"../platform/base_lib.h\"\n"}},
            {}},
        SyntheticCase{"HiiIncludesCore",
                      {{"hii/config_string.cpp", "#include \"../platform/base_lib.h\"\n#include \"../core/sio.h\"\n"}},
                      {{"hii/config_string.cpp", 2, "core/sio.h", ""}}},
        // The test images wrap the driver; the driver never reaches them.
        SyntheticCase{"TestImageWrapsTheDriver",
                      {{"testimage/model.h", ""},
                       {"testimage/entry.cpp",
                        "#include \"model.h\"\n#include \"../core/device_programming.h\"\n"
                        "#include \"../core/sio.h\"\n#include \"../platform/base_lib.h\"\n"
                        "#include \"../setup/setup_variable.h\"\n"},
                       {"core/register_access.cpp", "#include \"../testimage/model.h\"\n"},
                       {"platform/cpu_io.cpp", "#include \"../testimage/model.h\"\n"}},
                      {{"core/register_access.cpp", 1, "testimage/model.h", ""},
                       {"platform/cpu_io.cpp", 1, "testimage/model.h", ""},
                       {"testimage/entry.cpp", 5, "setup/setup_variable.h", ""}}},
        SyntheticCase{"PlatformIncludesHii",
                      {{"platform/library_constructors.cpp", "#include \"base_lib.h\"\n#include \"../hii/hii.h\"\n"}},
                      {{"platform/library_constructors.cpp", 2, "hii/hii.h", ""}}},
        // Beside the file first: "uefi_base.h" from the root names no file.
        SyntheticCase{
            "NestedFolderIncludesBesideItself", {{"platform/uefi/uefi_protocols.h", "#include \"uefi_base.h\"\n"}}, {}},
        // From the root, as the host build's include path resolves it.
        SyntheticCase{"RootRelativeIncludesAreJudged",
                      {{"devices/watchdog_protocol.cpp", "#include \"core/sio.h\"\n#include \"acpi/acpi.h\"\n"}},
                      {{"devices/watchdog_protocol.cpp", 2, "acpi/acpi.h", ""}}},
        SyntheticCase{"SimFromAnyFolderAndAnyForm",
                      {{"platform/pool.cpp", "#include \"../sim/platform.h\"\n"},
                       {"core/register_access.cpp", "#include \"sim/platform.h\"\n#include <sim/platform.h>\n"}},
                      {{"core/register_access.cpp", 1, "sim/platform.h", ""},
                       {"core/register_access.cpp", 2, "sim/platform.h", ""},
                       {"platform/pool.cpp", 1, "sim/platform.h", ""}}},
        SyntheticCase{"OutsideTheRepository",
                      {{"platform/pool.cpp", "#include \"../../outside.h\"\n"}},
                      {{"platform/pool.cpp", 1, "../outside.h", ""}}},
        SyntheticCase{"IncludeOfNoFile",
                      {{"core/chip_detection.cpp", "#include \"sio.h\"\n#include \"missing.h\"\n"}},
                      {{"core/chip_detection.cpp", 2, "missing.h", ""}}},
        SyntheticCase{
            "EmulatorTakesOnlyTheDefinitionsOfTheDriver",
            {{"sim/chip_model.cpp",
              "#include \"../platform/uefi/uefi_base.h\"\n#include \"../core/sio.h\"\n"
              "#include \"../devices/sio_protocols.h\"\n#include \"../platform/base_lib.h\"\n"}},
            {{"sim/chip_model.cpp", 2, "core/sio.h", ""}, {"sim/chip_model.cpp", 4, "platform/base_lib.h", ""}}},
        SyntheticCase{
            "EmulatorFoldersKeepTheirLayers",
            {{"sim/board_config.h", ""},
             {"sim/boot/boot.h", ""},
             {"sim/services/lock_box.h", ""},
             {"sim/hardware/io_bus.h", ""},
             {"sim/hardware/uart.cpp",
              "#include \"../formats/bytes.h\"\n#include \"../services/lock_box.h\"\n"
              "#include \"sim/board_config.h\"\n#include \"io_bus.h\"\n"},
             {"sim/formats/bytes.h", "#include \"../report/report.h\"\n#include \"sim/platform.h\"\n"},
             {"sim/firmware/memory.cpp", "#include \"../boot/boot.h\"\n#include \"../hardware/io_bus.h\"\n"},
             {"sim/report/report.h", "#include \"../boot/boot.h\"\n#include \"../../devices/sio_protocols.h\"\n"}},
            {{"sim/firmware/memory.cpp", 1, "sim/boot/boot.h", ""},
             {"sim/formats/bytes.h", 1, "sim/report/report.h", ""},
             {"sim/hardware/uart.cpp", 2, "sim/services/lock_box.h", ""}}},
        SyntheticCase{"CommentsAndSystemHeadersAreNotIncludes",
                      {{"core/device_table.cpp", "// #include \"../devices/sio_protocols.h\"\n#include <stdint.h>\n"}},
                      {}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
