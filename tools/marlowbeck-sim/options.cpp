// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "sim/firmware/firmware_volume.h"
#include "sim/firmware/nv_store.h"
#include "sim/firmware/platform_language.h"
#include "sim/images/pe_loader.h"
#include "sim/inputs/board_file.h"
#include "sim/inputs/file_io.h"

namespace {

bool parseNumber(const std::string &text, uint64_t max, uint64_t *value) {
  if (text.empty()) {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != 0 || parsed > max || text[0] == '-') {
    return false;
  }
  *value = parsed;
  return true;
}

// Why `text` is not a number up to `max` for `option`, in the words of
// `needs` ("needs a port number below 0xFFFF"). Hexadecimal digits
// without their 0x are the common slip: say so rather than that the value
// is out of range.
std::string numberProblem(const std::string &option, const std::string &text, const std::string &needs) {
  bool hexDigits = !text.empty();
  bool letter = false;
  for (char c : text) {
    hexDigits = hexDigits && std::isxdigit(static_cast<unsigned char>(c));
    letter = letter || std::isalpha(static_cast<unsigned char>(c));
  }
  if (hexDigits && letter) {
    return option + " " + text + ": hexadecimal numbers need 0x (0x" + text + ")";
  }
  return option + " " + needs;
}

// CRYSTAL_HZ,NUMERATOR,DENOMINATOR, each a 32-bit number, or none.
bool parseCpuidTsc(const std::string &text, std::optional<sim::CpuidTsc> *tsc) {
  if (text == "none") {
    tsc->reset();
    return true;
  }
  uint64_t values[3];
  size_t start = 0;
  for (size_t i = 0; i < 3; i++) {
    size_t end = i < 2 ? text.find(',', start) : text.size();
    if (end == std::string::npos || !parseNumber(text.substr(start, end - start), 0xFFFFFFFF, &values[i])) {
      return false;
    }
    start = end + 1;
  }
  *tsc = sim::CpuidTsc{static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1]),
                       static_cast<uint32_t>(values[2])};
  return true;
}

// Reads an input file named by an option; the message names both.
std::optional<std::string> readInput(const std::string &option, const std::string &path, std::vector<uint8_t> *bytes) {
  std::string error;
  auto read = sim::readInputFile(path, &error);
  if (!read) {
    return option + " " + error;
  }
  *bytes = std::move(*read);
  return std::nullopt;
}

// An image is checked before the boot, so that the refusal names the
// user's file: a PE image must load, a host image must be an ELF file.
std::optional<std::string> checkImage(const std::string &option, const std::string &path, bool mustBePe) {
  static const uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
  std::vector<uint8_t> bytes;
  if (auto error = readInput(option, path, &bytes)) {
    return error;
  }
  if (sim::LoadedPeImage::looksLikePe(bytes)) {
    sim::LoadedPeImage image(bytes);
    if (!image.ok()) {
      return option + " " + path + ": " + image.error();
    }
    return std::nullopt;
  }
  if (mustBePe) {
    return option + " " + path + ": not a PE32+ image (it does not start with \"MZ\")";
  }
  if (bytes.size() < sizeof kElfMagic || !std::equal(std::begin(kElfMagic), std::end(kElfMagic), bytes.begin())) {
    return option + " " + path + ": neither a host image (an ELF shared object) nor a PE32+ image";
  }
  return std::nullopt;
}

// Two hexadecimal digits per byte, one byte or more, nothing else.
bool parseHexBytes(const std::string &text, std::vector<uint8_t> *bytes) {
  if (text.empty() || text.size() % 2 != 0) {
    return false;
  }
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    bytes->push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return true;
}

}  // namespace

std::string usage() {
  return "usage: marlowbeck-sim [options]\n"
         "Boots the MarlowbeckDxe driver on an emulated board and prints a report.\n"
         "  --chip-port PORT   the F81216A answers on PORT (default 0x4E)\n"
         "  --chip-id HEX      the chip's two ID bytes, e.g. 0x0216 (default)\n"
         "  --no-chip          no chip answers anywhere\n"
         "  --setup            boot the setup image (PcdSioSetupSupport TRUE)\n"
         "  --revision HEX     the system table's revision (default 0x00020046)\n"
         "  --tsc-hz N         time-stamp-counter frequency of the board (default 2400000000)\n"
         "  --cpuid-tsc CRYSTAL_HZ,NUMERATOR,DENOMINATOR|none\n"
         "                     the processor reports its counter's frequency in CPUID leaf\n"
         "                     0x15: crystal x numerator / denominator (default none)\n"
         "  --image FILE       boot this host image instead of the built one\n"
         "  --pe FILE          boot this PE32+ firmware image (e.g. MarlowbeckDxe.efi) itself\n"
         "  --nv-file FILE     keep the non-volatile variables in FILE across runs\n"
         "  --nv-size BYTES    the variable store's size (default 65536; see README)\n"
         "  --fail-set-variable NAME\n"
         "                     every SetVariable of NAME fails with EFI_DEVICE_ERROR\n"
         "  --platform-lang CODE\n"
         "                     set PlatformLang to CODE, e.g. fr-FR, over a stored value\n"
         "                     (default: the stored value, else en-US)\n"
         "  --ssdt FILE        a raw section of the SSDT file in the driver's own volume\n"
         "                     (repeatable, in order; default: the compiled sample)\n"
         "  --ssdt-other FILE  a raw section of a file of the same name in another\n"
         "                     volume (repeatable, in order)\n"
         "  --no-ready-to-boot the platform does not signal ready-to-boot\n"
         "  --acpi PROTOCOLS   the ACPI protocols the firmware offers: support (the Framework\n"
         "                     ACPI support protocol, default), table (the UEFI ACPI table\n"
         "                     protocol), both, none\n"
         "  --no-boot-script-pcds\n"
         "                     the platform has no boot-script PCDs (tokens 0x30000, 0x30001)\n"
         "  --s3-save-state    the platform offers the S3 save-state protocol and resumes\n"
         "                     from that writer's table\n"
         "  --standard-firmware\n"
         "                     --acpi table --no-boot-script-pcds --s3-save-state\n"
         "  --board FILE       board resource table: raw bytes, or JSON (see README)\n"
         "  --no-board         no board resource table\n"
         "  --com-mode MODE    rs232 or rs485: the default board's UART 0 default (rs485)\n"
         "  --serial OP        after initialization call the serial protocol: unsupported,\n"
         "                     get-resource-info, set-resources=BASE,IRQ, set-enable=N,\n"
         "                     read-resources (repeatable, run in the order given)\n"
         "  --watchdog OP      after initialization call the watchdog protocol:\n"
         "                     set-activation=V, set-f0-bit3=N, write-f1=V,\n"
         "                     write-register=REG,V, get-context (repeatable)\n"
         "  --setup-variable HEX\n"
         "                     the stored MarlowbeckSetup00 (attributes 7) before the boot:\n"
         "                     its bytes as hex digits (any length), or none; over --nv-file\n"
         "  --config-access OP after initialization call the setup handle's configuration\n"
         "                     access: extract, extract=TEXT, route=TEXT,\n"
         "                     callback=ACTION,QUESTION[,null-value][,null-request];\n"
         "                     {header} in TEXT is the setup variable's header (repeatable)\n"
         "  --form             after initialization show the setup form set as a form browser\n"
         "                     draws it (with --answer and --defaults also)\n"
         "  --lang CODE        the same as --platform-lang\n"
         "  --answer PROMPT=CHOICE\n"
         "                     change a question as a user would: PROMPT as shown (leading\n"
         "                     spaces optional) or #ID, CHOICE an option's text or a number;\n"
         "                     repeatable, in order; the changes are submitted at the end\n"
         "  --defaults         load the form's standard defaults and submit them\n"
         "  --serial-io-write TEXT\n"
         "                     after initialization write TEXT through the standard serial\n"
         "                     driver bound to the Super I/O children (board files with a\n"
         "                     standard_sio record; repeatable)\n"
         "  --browse           after initialization show the setup screen on the terminal:\n"
         "                     Up/Down select, Enter change, F9 defaults, F10 save, Esc exit\n"
         "  --board-out FILE   write the board table the run uses (e.g. from --board\n"
         "                     FILE.json) to FILE; alone with --board and --com-mode it\n"
         "                     writes the table without booting\n"
         "  --json             print the report as one JSON object\n"
         "  --version          the tool's and the driver's version\n"
         "  --help             this text\n"
         "Input files must be regular files and are read up to 64 MiB. Exit status: 0 the\n"
         "boot ran and its report and NV store were written, 1 the image could not run or a\n"
         "write failed, 2 a bad option or input file (nothing ran), an answer the form\n"
         "refused (nothing submitted), or --browse without a terminal fit for the screen.\n";
}

namespace {

// " (did you mean --json?)" for an option one or two edits away from a
// known one, else nothing.
std::string closestOption(const std::string &arg) {
  auto distance = [](const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= b.size(); j++) {
        size_t above = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    return row[b.size()];
  };
  std::string best;
  size_t bestDistance = 3;
  const std::string text = usage();
  for (size_t at = text.find("  --"); at != std::string::npos; at = text.find("  --", at + 1)) {
    size_t end = text.find_first_of(" \n", at + 2);
    std::string name = text.substr(at + 2, end - at - 2);
    size_t d = distance(arg, name);
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  return best.empty() ? "" : " (did you mean " + best + "?)";
}

std::optional<std::string> parseArguments(const std::vector<std::string> &args, ToolOptions *options) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &arg = args[i];
    auto value = [&](std::string *out) -> bool {
      if (i + 1 >= args.size()) {
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string text;
    uint64_t number = 0;
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg == "--board-out") {
      if (!value(&options->boardOut)) {
        return "--board-out needs a file";
      }
    } else if (arg == "--no-chip") {
      options->plan.board.chipPort.reset();
    } else if (arg == "--setup") {
      options->setup = true;
    } else if (arg == "--chip-port") {
      if (!value(&text) || !parseNumber(text, 0xFFFE, &number)) {
        return numberProblem(arg, text, "needs a port number below 0xFFFF");
      }
      options->plan.board.chipPort = static_cast<uint16_t>(number);
    } else if (arg == "--chip-id") {
      if (!value(&text) || !parseNumber(text, 0xFFFF, &number)) {
        return numberProblem(arg, text, "needs a 16-bit value such as 0x0216");
      }
      options->plan.board.chipId1 = static_cast<uint8_t>(number >> 8);
      options->plan.board.chipId2 = static_cast<uint8_t>(number);
    } else if (arg == "--revision") {
      if (!value(&text) || !parseNumber(text, 0xFFFFFFFF, &number)) {
        return numberProblem(arg, text, "needs a 32-bit value such as 0x00020046");
      }
      options->plan.board.systemTableRevision = static_cast<uint32_t>(number);
    } else if (arg == "--tsc-hz") {
      if (!value(&text) || !parseNumber(text, 1000000000000ull, &number) || number == 0) {
        return "--tsc-hz needs a frequency in Hz";
      }
      options->plan.board.tscHz = number;
    } else if (arg == "--cpuid-tsc") {
      if (!value(&text) || !parseCpuidTsc(text, &options->plan.board.cpuidTsc)) {
        return "--cpuid-tsc needs CRYSTAL_HZ,NUMERATOR,DENOMINATOR (32-bit numbers) or none";
      }
    } else if (arg == "--pe") {
      if (!value(&options->pePath)) {
        return "--pe needs a file";
      }
    } else if (arg == "--image") {
      if (!value(&options->imageFile)) {
        return "--image needs a file";
      }
    } else if (arg == "--board") {
      if (!value(&options->boardFile)) {
        return "--board needs a file";
      }
    } else if (arg == "--no-board") {
      options->noBoard = true;
    } else if (arg == "--com-mode") {
      if (!value(&text) || (text != "rs232" && text != "rs485")) {
        return "--com-mode needs rs232 or rs485";
      }
      options->defaultComType = text == "rs485" ? 1 : 0;
    } else if (arg == "--serial" || arg == "--watchdog") {
      sim::ProtocolCall call;
      auto protocol = arg == "--serial" ? sim::DeviceProtocol::Serial : sim::DeviceProtocol::Watchdog;
      if (!value(&text)) {
        return arg + " needs an operation";
      }
      if (auto error = sim::parseProtocolCall(protocol, text, &call)) {
        return arg + ": " + *error;
      }
      options->calls.push_back(call);
    } else if (arg == "--setup-variable") {
      std::vector<uint8_t> bytes;
      if (!value(&text) || (text != "none" && !parseHexBytes(text, &bytes))) {
        return "--setup-variable needs the variable's bytes as hexadecimal digits, two per byte and at least "
               "one byte (e.g. 0000000101), or none";
      }
      options->setupVariableGiven = true;
      options->setupVariable.reset();
      if (text != "none") {
        options->setupVariable = bytes;
      }
    } else if (arg == "--config-access") {
      sim::ConfigAccessCall call;
      if (!value(&text)) {
        return "--config-access needs an operation";
      }
      if (auto error = sim::parseConfigAccessCall(text, &call)) {
        return "--config-access: " + *error;
      }
      options->configAccessCalls.push_back(call);
    } else if (arg == "--ssdt" || arg == "--ssdt-other") {
      if (!value(&text)) {
        return arg + " needs a file";
      }
      (arg == "--ssdt" ? options->ssdtFiles : options->ssdtOtherFiles).push_back(text);
    } else if (arg == "--serial-io-write") {
      if (!value(&text)) {
        return "--serial-io-write needs a text";
      }
      options->serialIoWrites.push_back(text);
    } else if (arg == "--acpi") {
      bool given = value(&text);
      const auto &names = sim::kAcpiProtocolsNames;
      auto offer = std::find_if(std::begin(names), std::end(names),
                                [&](const auto &entry) { return given && text == entry.first; });
      if (offer == std::end(names)) {
        return "--acpi needs support, table, both or none";
      }
      options->plan.board.acpiProtocols = offer->second;
    } else if (arg == "--no-boot-script-pcds") {
      options->plan.board.bootScriptPcdsDeclared = false;
    } else if (arg == "--s3-save-state") {
      options->plan.board.s3SaveState = true;
    } else if (arg == "--standard-firmware") {
      // The combination that current open-source-derived firmware offers.
      options->plan.board.acpiProtocols = sim::AcpiProtocols::Table;
      options->plan.board.bootScriptPcdsDeclared = false;
      options->plan.board.s3SaveState = true;
    } else if (arg == "--no-ready-to-boot") {
      options->plan.readyToBoot = false;
    } else if (arg == "--platform-lang" || arg == "--lang") {
      if (!value(&text)) {
        return arg + " needs a language code such as en-US";
      }
      if (auto wrong = sim::checkLanguageCode(text)) {
        return arg + " \"" + text + "\" " + *wrong + "; it needs an RFC 4646 language code such as en-US";
      }
      options->plan.board.platformLang = text;
    } else if (arg == "--form") {
      options->form = true;
    } else if (arg == "--defaults") {
      options->form = true;
      options->formPlan.defaults = true;
    } else if (arg == "--answer") {
      sim::FormAnswer answer;
      if (!value(&text)) {
        return "--answer needs PROMPT=CHOICE";
      }
      if (auto error = sim::parseFormAnswer(text, &answer)) {
        return "--answer: " + *error;
      }
      options->form = true;
      options->formPlan.answers.push_back(answer);
    } else if (arg == "--browse") {
      options->browse = true;
    } else if (arg == "--nv-size") {
      if (!value(&text) || !parseNumber(text, 1ull << 40, &options->nvSize)) {
        return "--nv-size needs the store's size in bytes, e.g. 65536";
      }
    } else if (arg == "--fail-set-variable") {
      std::u16string name;
      if (!value(&text) || !sim::fromUtf8(text, &name) || name.empty()) {
        return "--fail-set-variable needs a variable name";
      }
      options->failSetVariables.push_back(name);
    } else if (arg == "--nv-file") {
      if (!value(&options->nvFile)) {
        return "--nv-file needs a file";
      }
    } else {
      return "unknown option " + arg + closestOption(arg);
    }
  }
  if (!options->boardFile.empty() && options->noBoard) {
    return "--board and --no-board exclude each other";
  }
  if (options->browse && options->form) {
    return "--browse and --form, --answer, --defaults exclude each other";
  }
  if (!options->boardOut.empty() && options->noBoard) {
    return "--board-out writes the board table, and --no-board gives none";
  }
  // The board table's own options alone ask for the table, not a boot.
  options->boardOnly = !options->boardOut.empty();
  for (size_t i = 0; i < args.size(); i++) {
    bool tableOption = args[i] == "--board" || args[i] == "--board-out" || args[i] == "--com-mode";
    options->boardOnly = options->boardOnly && tableOption;
    i += tableOption ? 1 : 0;
  }
  return std::nullopt;
}

// Reads the files the options name and completes the boot plan.
std::optional<std::string> loadInputs(ToolOptions *options) {
  if (!options->boardFile.empty()) {
    std::string error;
    auto table = sim::loadBoardFile(options->boardFile, &error);
    if (!table) {
      return error;
    }
    options->plan.board.boardTable = *table;
    options->plan.board.lpcBridge = sim::standardSioBridge(*table);
  } else if (!options->noBoard) {
    options->plan.board.boardTable = sim::defaultToolBoard(options->defaultComType);
  }
  std::vector<std::vector<uint8_t>> own, other;
  for (const std::string &file : options->ssdtFiles) {
    own.emplace_back();
    if (auto error = readInput("--ssdt", file, &own.back())) {
      return error;
    }
  }
  if (own.empty()) {
    own.push_back(sim::sampleSsdt());
  }
  options->plan.board.ownVolume.push_back(sim::ssdtFile(own));
  for (const std::string &file : options->ssdtOtherFiles) {
    other.emplace_back();
    if (auto error = readInput("--ssdt-other", file, &other.back())) {
      return error;
    }
  }
  if (!other.empty()) {
    options->plan.board.otherVolumes.push_back({sim::ssdtFile(other)});
  }
  if (!options->imageFile.empty()) {
    if (auto error = checkImage("--image", options->imageFile, false)) {
      return error;
    }
    options->plan.imagePath = options->imageFile;
  }
  if (!options->pePath.empty()) {
    if (auto error = checkImage("--pe", options->pePath, true)) {
      return error;
    }
  }
  if (options->setup) {
    options->plan.imagePath = MARLOWBECK_HOST_SETUP_IMAGE;
    options->plan.imageName = "MarlowbeckDxeSetup";
  }
  if (!options->pePath.empty()) {
    options->plan.imagePath = options->pePath;
    // The report names the image booted, whichever it is.
    std::string name = options->pePath.substr(options->pePath.find_last_of('/') + 1);
    options->plan.imageName = name.substr(0, name.rfind(".efi") == name.size() - 4 ? name.size() - 4 : name.size());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parseOptions(const std::vector<std::string> &args, ToolOptions *options, bool *usageError) {
  std::optional<std::string> error = parseArguments(args, options);
  if (usageError != nullptr) {
    *usageError = error.has_value();
  }
  return error ? error : loadInputs(options);
}
