// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "sim/firmware/firmware_volume.h"
#include "sim/firmware/nv_store.h"
#include "sim/firmware/platform_language.h"
#include "sim/images/pe_loader.h"
#include "sim/inputs/board_file.h"
#include "sim/inputs/file_io.h"

namespace {

// Reads a whole number from 0 up to and including max. Base 0 lets the prefix choose the radix:
// "0x4E" gives 78, "78" gives 78 and "010" gives 8. *value is written only on success, so a caller
// may pass the address of a live setting and keep its old value after a refusal.
bool parseNumber(const std::string &text, uint64_t max, uint64_t *value) {
  // strtoull turns an empty string into 0 with end already at the terminator, so without this test
  // an empty argument would pass as zero. It also makes text[0] below meaningful.
  if (text.empty()) {
    return false;
  }
  // strtoull sets errno on overflow but does not clear it on success, so a value left by an
  // earlier call would look like a failure here.
  errno = 0;
  char *end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  // end stops at the first character that is no part of the number, so "12x" is refused with *end
  // at 'x', and "08" at '8' because the leading 0 selects octal. The '-' test is needed because
  // strtoull accepts a minus and returns the negated value as a large unsigned one.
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
  // Starting from false for an empty text keeps a missing argument on the plain "needs ..."
  // message.
  bool hexDigits = !text.empty();
  bool letter = false;
  for (char c : text) {
    // The cast matters: passing a negative char to the ctype functions is undefined, and bytes
    // above 0x7F are negative where char is signed.
    hexDigits = hexDigits && std::isxdigit(static_cast<unsigned char>(c));
    letter = letter || std::isalpha(static_cast<unsigned char>(c));
  }
  // Both conditions are needed. "4E" has only hex digits and a letter, so it gets the 0x hint;
  // "99999" has no letter and "0x1FFFF" contains an 'x', so both get the caller's range message.
  if (hexDigits && letter) {
    return option + " " + text + ": hexadecimal numbers need 0x (0x" + text + ")";
  }
  return option + " " + needs;
}

// CRYSTAL_HZ,NUMERATOR,DENOMINATOR, each a 32-bit number, or none.
bool parseCpuidTsc(const std::string &text, std::optional<sim::CpuidTsc> *tsc) {
  // Clearing the optional is a valid result, not an error, and it undoes an earlier --cpuid-tsc on
  // the same command line.
  if (text == "none") {
    tsc->reset();
    return true;
  }
  uint64_t values[3];
  size_t start = 0;
  for (size_t i = 0; i < 3; i++) {
    // The first two fields must end at a comma, while the third runs to the end of the text. A
    // fourth field therefore lands inside the third, as in "1,2,3,4" where it is "3,4", and
    // parseNumber refuses it at the comma.
    size_t end = i < 2 ? text.find(',', start) : text.size();
    if (end == std::string::npos || !parseNumber(text.substr(start, end - start), 0xFFFFFFFF, &values[i])) {
      return false;
    }
    // Skips the comma. After "1,2," start equals the text's size, which substr allows; the empty
    // third field is then refused by parseNumber.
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
  // PE is tested first because --image accepts either kind; only a file that does not look like PE
  // goes on to the ELF test.
  if (sim::LoadedPeImage::looksLikePe(bytes)) {
    // A trial load whose result is dropped at the end of the block. Only its error is wanted,
    // since the boot is given the path and not these bytes.
    sim::LoadedPeImage image(bytes);
    if (!image.ok()) {
      return option + " " + path + ": " + image.error();
    }
    return std::nullopt;
  }
  // --pe stops here, so an ELF file given to it is refused even though --image would take it.
  if (mustBePe) {
    return option + " " + path + ": not a PE32+ image (it does not start with \"MZ\")";
  }
  // The size test comes first because std::equal reads four bytes from the file's data, and a
  // shorter file does not have them.
  if (bytes.size() < sizeof kElfMagic || !std::equal(std::begin(kElfMagic), std::end(kElfMagic), bytes.begin())) {
    return option + " " + path + ": neither a host image (an ELF shared object) nor a PE32+ image";
  }
  return std::nullopt;
}

// Two hexadecimal digits per byte, one byte or more, nothing else.
bool parseHexBytes(const std::string &text, std::vector<uint8_t> *bytes) {
  // An odd count would leave a last byte with a single digit, so "123" is refused rather than read
  // as 12 03 or 01 23.
  if (text.empty() || text.size() % 2 != 0) {
    return false;
  }
  for (char c : text) {
    // The whole text is checked before anything is converted. This keeps stoul below from throwing
    // and from accepting forms it would otherwise allow, such as a sign, a space or a 0x prefix.
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  // Reached only with valid text, so a refused text leaves the caller's bytes as they were.
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    // Two digits give at most 0xFF, so the cast loses nothing. "0000000101" becomes the five bytes
    // 00 00 00 01 01.
    bytes->push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// An option's value as the parser hands it to the option's handler.
struct Value {
  // Both strings are references into the argument list or to the parser's static empty string.
  // They serve for the duration of the handler call, so a handler must copy what it keeps.
  const std::string &option;  // the option as written
  const std::string &text;    // the argument after it, or "" when none followed
  bool given;                 // whether an argument followed
};

using Result = std::optional<std::string>;
using Handler = Result (*)(const Value &, ToolOptions *);

// One option: its name, the placeholder of its argument (nullptr: it
// takes none), what it does to the options, and its help lines ('\n'
// between them; nullptr leaves it out of the usage text and of the
// suggestions).
struct Option {
  // Matched against the whole argument, so a value has to be a separate argument: "--nv-size=4096"
  // is an unknown option.
  const char *name;
  const char *argument;
  // A plain function pointer, which is why the table's lambdas capture nothing and reach the
  // options only through their parameter. A returned text is the error message; nullopt means the
  // option was accepted.
  Handler handle;
  const char *help;
  // --board-out with only these asks for the board table, not a boot.
  bool boardTable = false;
};

// Options that set a flag, name a file, or add a file to a list.
template <bool ToolOptions::*flag>
Result set(const Value &, ToolOptions *options) {
  // The member is a template argument, so set<&ToolOptions::json> is an ordinary function that
  // fits Handler without carrying any state.
  options->*flag = true;
  return std::nullopt;
}

// Records the name without opening the file; reading comes later, once the whole command line has
// been accepted. Giving the option again replaces the earlier name.
template <std::string ToolOptions::*path>
Result file(const Value &value, ToolOptions *options) {
  if (!value.given) {
    return value.option + " needs a file";
  }
  options->*path = value.text;
  return std::nullopt;
}

// Like file, but keeps the names in command-line order, which becomes the order of the sections in
// the SSDT file.
template <std::vector<std::string> ToolOptions::*paths>
Result fileList(const Value &value, ToolOptions *options) {
  if (!value.given) {
    return value.option + " needs a file";
  }
  (options->*paths).push_back(value.text);
  return std::nullopt;
}

// Shared by options that take one bounded number. A missing argument arrives as empty text, for
// which numberProblem returns the "needs ..." message. The max also lets callers narrow *out
// without losing bits.
Result number(const Value &value, uint64_t max, const char *needs, uint64_t *out) {
  if (!value.given || !parseNumber(value.text, max, out)) {
    return numberProblem(value.option, value.text, needs);
  }
  return std::nullopt;
}

// --serial and --watchdog both append to the same list, so calls to the two protocols run
// interleaved just as they were written on the command line.
Result protocolCall(const Value &value, sim::DeviceProtocol protocol, ToolOptions *options) {
  sim::ProtocolCall call;
  if (!value.given) {
    return value.option + " needs an operation";
  }
  if (auto error = sim::parseProtocolCall(protocol, value.text, &call)) {
    return value.option + ": " + *error;
  }
  // Appended only after parsing succeeded, so a rejected operation leaves no half-filled call in
  // the list.
  options->calls.push_back(call);
  return std::nullopt;
}

// Serves --platform-lang and --lang, and the last one given wins. Messages use value.option so
// that they show the spelling the user typed.
Result language(const Value &value, ToolOptions *options) {
  if (!value.given) {
    return value.option + " needs a language code such as en-US";
  }
  if (auto wrong = sim::checkLanguageCode(value.text)) {
    return value.option + " \"" + value.text + "\" " + *wrong + "; it needs an RFC 4646 language code such as en-US";
  }
  options->plan.board.platformLang = value.text;
  return std::nullopt;
}

// The parser looks options up here and usage() prints them in this order. Handlers run in
// command-line order, so of two options that write the same setting the later one wins: --no-chip
// followed by --chip-port 0x2E leaves a chip at 0x2E.
constexpr Option kOptions[] = {
    {"--chip-port", "PORT",
     [](const Value &value, ToolOptions *options) -> Result {
       uint64_t port = 0;
       if (auto error = number(value, 0xFFFE, "needs a port number below 0xFFFF", &port)) {
         return error;
       }
       options->plan.board.chipPort = static_cast<uint16_t>(port);
       return std::nullopt;
     },
     "the F81216A answers on PORT (default 0x4E)"},
    {"--chip-id", "HEX",
     [](const Value &value, ToolOptions *options) -> Result {
       uint64_t id = 0;
       if (auto error = number(value, 0xFFFF, "needs a 16-bit value such as 0x0216", &id)) {
         return error;
       }
       // The high byte is the first ID byte: 0x0216 gives chipId1 0x02 and chipId2 0x16.
       options->plan.board.chipId1 = static_cast<uint8_t>(id >> 8);
       options->plan.board.chipId2 = static_cast<uint8_t>(id);
       return std::nullopt;
     },
     "the chip's two ID bytes, e.g. 0x0216 (default)"},
    {"--no-chip", nullptr,
     [](const Value &, ToolOptions *options) -> Result {
       options->plan.board.chipPort.reset();
       return std::nullopt;
     },
     "no chip answers anywhere"},
    {"--setup", nullptr, set<&ToolOptions::setup>, "boot the setup image (PcdSioSetupSupport TRUE)"},
    {"--revision", "HEX",
     [](const Value &value, ToolOptions *options) -> Result {
       uint64_t revision = 0;
       if (auto error = number(value, 0xFFFFFFFF, "needs a 32-bit value such as 0x00020046", &revision)) {
         return error;
       }
       options->plan.board.systemTableRevision = static_cast<uint32_t>(revision);
       return std::nullopt;
     },
     "the system table's revision (default 0x00020046)"},
    {"--tsc-hz", "N",
     [](const Value &value, ToolOptions *options) -> Result {
       uint64_t hz = 0;
       // Zero is refused separately because parseNumber has no lower bound; the accepted range is
       // 1 to 1000000000000.
       if (!value.given || !parseNumber(value.text, 1000000000000ull, &hz) || hz == 0) {
         return "--tsc-hz needs a frequency in Hz";
       }
       options->plan.board.tscHz = hz;
       return std::nullopt;
     },
     "time-stamp-counter frequency of the board (default 2400000000)"},
    {"--cpuid-tsc", "CRYSTAL_HZ,NUMERATOR,DENOMINATOR|none",
     [](const Value &value, ToolOptions *options) -> Result {
       // The parser writes straight into the plan, which is fine because it changes the value only
       // on success. For example, 24000000,200,2 describes 24000000 x 200 / 2 = 2400000000 Hz, the
       // default counter frequency.
       if (!value.given || !parseCpuidTsc(value.text, &options->plan.board.cpuidTsc)) {
         return "--cpuid-tsc needs CRYSTAL_HZ,NUMERATOR,DENOMINATOR (32-bit numbers) or none";
       }
       return std::nullopt;
     },
     "the processor reports its counter's frequency in CPUID leaf\n"
     "0x15: crystal x numerator / denominator (default none)"},
    {"--image", "FILE", file<&ToolOptions::imageFile>, "boot this host image instead of the built one"},
    {"--pe", "FILE", file<&ToolOptions::pePath>, "boot this PE32+ firmware image (e.g. MarlowbeckDxe.efi) itself"},
    {"--nv-file", "FILE", file<&ToolOptions::nvFile>, "keep the non-volatile variables in FILE across runs"},
    {"--nv-size", "BYTES",
     [](const Value &value, ToolOptions *options) -> Result {
       // This checks only the upper bound, 2^40 bytes inclusive. Whether the stored variables fit
       // is decided in main, after the NV file has been loaded.
       if (!value.given || !parseNumber(value.text, 1ull << 40, &options->nvSize)) {
         return "--nv-size needs the store's size in bytes, e.g. 65536";
       }
       return std::nullopt;
     },
     "the variable store's size (default 65536; see README)"},
    {"--fail-set-variable", "NAME",
     [](const Value &value, ToolOptions *options) -> Result {
       std::u16string name;
       if (!value.given || !sim::fromUtf8(value.text, &name) || name.empty()) {
         return "--fail-set-variable needs a variable name";
       }
       options->failSetVariables.push_back(name);
       return std::nullopt;
     },
     "every SetVariable of NAME fails with EFI_DEVICE_ERROR"},
    {"--platform-lang", "CODE", language,
     "set PlatformLang to CODE, e.g. fr-FR, over a stored value\n"
     "(default: the stored value, else en-US)"},
    {"--ssdt", "FILE", fileList<&ToolOptions::ssdtFiles>,
     "a raw section of the SSDT file in the driver's own volume\n"
     "(repeatable, in order; default: the compiled sample)"},
    {"--ssdt-other", "FILE", fileList<&ToolOptions::ssdtOtherFiles>,
     "a raw section of a file of the same name in another\n"
     "volume (repeatable, in order)"},
    {"--no-ready-to-boot", nullptr,
     [](const Value &, ToolOptions *options) -> Result {
       options->plan.readyToBoot = false;
       return std::nullopt;
     },
     "the platform does not signal ready-to-boot"},
    {"--acpi", "PROTOCOLS",
     [](const Value &value, ToolOptions *options) -> Result {
       const auto &names = sim::kAcpiProtocolsNames;
       // Testing value.given inside the predicate makes a missing argument match no entry, so it
       // shares the error path of an unknown name.
       auto offer = std::find_if(std::begin(names), std::end(names),
                                 [&](const auto &entry) { return value.given && value.text == entry.first; });
       if (offer == std::end(names)) {
         return "--acpi needs support, table, both or none";
       }
       options->plan.board.acpiProtocols = offer->second;
       return std::nullopt;
     },
     "the ACPI protocols the firmware offers: support (the Framework\n"
     "ACPI support protocol, default), table (the UEFI ACPI table\n"
     "protocol), both, none"},
    {"--no-boot-script-pcds", nullptr,
     [](const Value &, ToolOptions *options) -> Result {
       options->plan.board.bootScriptPcdsDeclared = false;
       return std::nullopt;
     },
     "the platform has no boot-script PCDs (tokens 0x30000, 0x30001)"},
    {"--s3-save-state", nullptr,
     [](const Value &, ToolOptions *options) -> Result {
       options->plan.board.s3SaveState = true;
       return std::nullopt;
     },
     "the platform offers the S3 save-state protocol and resumes\n"
     "from that writer's table"},
    {"--save-state-lock-boxes", "WHEN",
     [](const Value &value, ToolOptions *options) -> Result {
       const auto &names = sim::kPlatformScriptLockBoxesNames;
       auto choice = std::find_if(std::begin(names), std::end(names),
                                  [&](const auto &entry) { return value.given && value.text == entry.first; });
       if (choice == std::end(names)) {
         return "--save-state-lock-boxes needs before, after or none";
       }
       options->plan.board.platformScriptLockBoxes = choice->second;
       return std::nullopt;
     },
     "with --s3-save-state: the platform's writer has a record of its\n"
     "own and keeps its table in the boot-script lock boxes, saved at\n"
     "DXE SMM ready-to-lock before or after the drivers' notifications\n"
     "(none: it keeps no lock boxes, default)"},
    {"--standard-firmware", nullptr,
     [](const Value &, ToolOptions *options) -> Result {
       // The combination that current open-source-derived firmware offers.
       options->plan.board.acpiProtocols = sim::AcpiProtocols::Table;
       // These are the same fields the separate options write, so position matters: --acpi both
       // after --standard-firmware replaces the table-only choice, while before it the choice is
       // overwritten here.
       options->plan.board.bootScriptPcdsDeclared = false;
       options->plan.board.s3SaveState = true;
       options->plan.board.platformScriptLockBoxes = sim::PlatformScriptLockBoxes::SavedBeforeDrivers;
       return std::nullopt;
     },
     "--acpi table --no-boot-script-pcds --s3-save-state\n"
     "--save-state-lock-boxes before"},
    {"--board", "FILE", file<&ToolOptions::boardFile>, "board resource table: raw bytes, or JSON (see README)", true},
    {"--no-board", nullptr, set<&ToolOptions::noBoard>, "no board resource table"},
    {"--com-mode", "MODE",
     [](const Value &value, ToolOptions *options) -> Result {
       if (!value.given || (value.text != "rs232" && value.text != "rs485")) {
         return "--com-mode needs rs232 or rs485";
       }
       // Kept apart from the plan because the default board is built later, in loadInputs; a board
       // read with --board does not use this value.
       options->defaultComType = value.text == "rs485" ? 1 : 0;
       return std::nullopt;
     },
     "rs232 or rs485: the default board's UART 0 default (rs485)", true},
    {"--serial", "OP",
     [](const Value &value, ToolOptions *options) { return protocolCall(value, sim::DeviceProtocol::Serial, options); },
     "after initialization call the serial protocol: unsupported,\n"
     "get-resource-info, set-resources=BASE,IRQ, set-enable=N,\n"
     "read-resources (repeatable, run in the order given)"},
    {"--watchdog", "OP",
     [](const Value &value, ToolOptions *options) {
       return protocolCall(value, sim::DeviceProtocol::Watchdog, options);
     },
     "after initialization call the watchdog protocol:\n"
     "set-activation=V, set-f0-bit3=N, write-f1=V,\n"
     "write-register=REG,V, get-context (repeatable)"},
    {"--setup-variable", "HEX",
     [](const Value &value, ToolOptions *options) -> Result {
       std::vector<uint8_t> bytes;
       // "none" has to be recognised before the hex parser sees it, since 'n' and 'o' are not hex
       // digits.
       if (!value.given || (value.text != "none" && !parseHexBytes(value.text, &bytes))) {
         return "--setup-variable needs the variable's bytes as hexadecimal digits, two per byte and at least "
                "one byte (e.g. 0000000101), or none";
       }
       // Two members hold three cases: not given leaves the store alone, given without a value
       // erases the variable, and given with bytes sets it. The reset lets a later "none" cancel
       // bytes from an earlier use.
       options->setupVariableGiven = true;
       options->setupVariable.reset();
       if (value.text != "none") {
         options->setupVariable = bytes;
       }
       return std::nullopt;
     },
     "the stored MarlowbeckSetup00 (attributes 7) before the boot:\n"
     "its bytes as hex digits (any length), or none; over --nv-file"},
    {"--config-access", "OP",
     [](const Value &value, ToolOptions *options) -> Result {
       sim::ConfigAccessCall call;
       if (!value.given) {
         return "--config-access needs an operation";
       }
       if (auto error = sim::parseConfigAccessCall(value.text, &call)) {
         return "--config-access: " + *error;
       }
       options->configAccessCalls.push_back(call);
       return std::nullopt;
     },
     "after initialization call the setup handle's configuration\n"
     "access: extract, extract=TEXT, route=TEXT,\n"
     "callback=ACTION,QUESTION[,null-value][,null-request];\n"
     "{header} in TEXT is the setup variable's header (repeatable)"},
    {"--form", nullptr, set<&ToolOptions::form>,
     "after initialization show the setup form set as a form browser\n"
     "draws it (with --answer and --defaults also)"},
    {"--lang", "CODE", language, "the same as --platform-lang"},
    {"--answer", "PROMPT=CHOICE",
     [](const Value &value, ToolOptions *options) -> Result {
       sim::FormAnswer answer;
       if (!value.given) {
         return "--answer needs PROMPT=CHOICE";
       }
       if (auto error = sim::parseFormAnswer(value.text, &answer)) {
         return "--answer: " + *error;
       }
       // An answer implies --form, so the user need not give both, and the later check against
       // --browse covers this option through the same flag.
       options->form = true;
       options->formPlan.answers.push_back(answer);
       return std::nullopt;
     },
     "change a question as a user would: PROMPT as shown (leading\n"
     "spaces optional) or #ID, CHOICE an option's text or a number;\n"
     "repeatable, in order; the changes are submitted at the end"},
    {"--defaults", nullptr,
     [](const Value &, ToolOptions *options) -> Result {
       options->form = true;
       options->formPlan.defaults = true;
       return std::nullopt;
     },
     "load the form's standard defaults and submit them"},
    {"--serial-io-write", "TEXT",
     [](const Value &value, ToolOptions *options) -> Result {
       if (!value.given) {
         return "--serial-io-write needs a text";
       }
       // An empty text is accepted when it was given. On a board with the LPC bridge, main sends
       // one text to all the ports before it goes on to the next text.
       options->serialIoWrites.push_back(value.text);
       return std::nullopt;
     },
     "after initialization write TEXT through the standard serial\n"
     "driver bound to the Super I/O children (board files with a\n"
     "standard_sio record; repeatable)"},
    {"--browse", nullptr, set<&ToolOptions::browse>,
     "after initialization show the setup screen on the terminal:\n"
     "Up/Down select, Enter change, F9 defaults, F10 save, Esc exit"},
    {"--board-out", "FILE", file<&ToolOptions::boardOut>,
     "write the board table the run uses (e.g. from --board\n"
     "FILE.json) to FILE; alone with --board and --com-mode it\n"
     "writes the table without booting",
     true},
    {"--json", nullptr, set<&ToolOptions::json>, "print the report as one JSON object"},
    {"--version", nullptr, set<&ToolOptions::version>, "the tool's and the driver's version"},
    {"--help", nullptr, set<&ToolOptions::help>, "this text"},
    {"-h", nullptr, set<&ToolOptions::help>, nullptr},
};

// The column where the help text starts; an option line that reaches it
// puts its help on the next line.
constexpr size_t kHelpColumn = 21;

}  // namespace

// Builds the help from kOptions, so a new table entry with help text appears without any change
// here.
std::string usage() {
  std::string text =
      "usage: marlowbeck-sim [options]\n"
      "Boots the MarlowbeckDxe driver on an emulated board and prints a report.\n";
  const std::string indent(kHelpColumn, ' ');
  for (const Option &option : kOptions) {
    // Entries without help still parse but stay hidden, as -h does.
    if (option.help == nullptr) {
      continue;
    }
    std::string line = std::string("  ") + option.name;
    if (option.argument != nullptr) {
      line += std::string(" ") + option.argument;
    }
    // "  --chip-port PORT" is 18 characters and gets 3 spaces to reach column 21. "
    // --fail-set-variable NAME" is 26, so its help starts on a new line, indented by 21.
    text += line + (line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "\n" + indent);
    for (const char *c = option.help; *c != 0; c++) {
      text += *c;
      // A line break inside the help text is followed by the same indent, which keeps continuation
      // lines in the help column.
      text += *c == '\n' ? indent : "";
    }
    text += '\n';
  }
  // These statuses are the ones main returns; a change to either has to be made in both.
  return text +
         "Input files must be regular files and are read up to 64 MiB. Exit status: 0 the\n"
         "boot ran and its report and NV store were written, 1 the image could not run or a\n"
         "write failed, 2 a bad option or input file (nothing ran), an answer the form\n"
         "refused (nothing submitted), or --browse without a terminal fit for the screen.\n";
}

namespace {

// " (did you mean --json?)" for an option one or two edits away from a
// listed one, else nothing.
std::string closestOption(const std::string &arg) {
  // Edit distance by insertions, deletions and replacements, kept in a single row: before pass i,
  // row[j] is the distance from the first i-1 characters of a to the first j of b.
  auto distance = [](const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= b.size(); j++) {
        // The old row[j] is saved before it is overwritten, because the next column needs it as
        // its diagonal.
        size_t above = row[j];
        // The three candidates are dropping a character of a, adding one of b, and replacing one,
        // which is free when they match. Swapped letters cost two edits, so "--from" is at
        // distance 2 from "--form".
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    return row[b.size()];
  };
  std::string best;
  // Starting at 3 with a strict comparison admits only distances up to 2, and among equally close
  // names the first in the table wins.
  size_t bestDistance = 3;
  for (const Option &option : kOptions) {
    // A hidden option is given the current best distance, which can't pass the strict test below.
    size_t d = option.help != nullptr ? distance(arg, option.name) : bestDistance;
    if (d < bestDistance) {
      best = option.name;
      bestDistance = d;
    }
  }
  return best.empty() ? "" : " (did you mean " + best + "?)";
}

// Applies the options left to right and stops at the first error, so options may be partly filled
// when a message comes back. Rules that involve two options are checked after the loop, which
// makes them independent of the order in which the options were given.
std::optional<std::string> parseArguments(const std::vector<std::string> &args, ToolOptions *options) {
  // Static and named because Value stores a reference to its text, and binding to it or to an
  // element of args copies nothing.
  static const std::string kNoText;
  bool onlyBoardTable = true;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &arg = args[i];
    auto option =
        std::find_if(std::begin(kOptions), std::end(kOptions), [&](const Option &entry) { return arg == entry.name; });
    if (option == std::end(kOptions)) {
      return "unknown option " + arg + closestOption(arg);
    }
    // The next argument is taken as the value whatever it looks like: "--nv-file --json" names a
    // file called --json. An option that takes no argument, or stands last, reports none.
    bool given = option->argument != nullptr && i + 1 < args.size();
    // Advancing i here skips the value in the loop. arg was bound before this, so it still refers
    // to the option's name.
    const std::string &text = given ? args[++i] : kNoText;
    if (auto error = option->handle({arg, text, given}, options)) {
      return error;
    }
    // One option not marked boardTable is enough to make the run a real boot.
    onlyBoardTable = onlyBoardTable && option->boardTable;
  }
  if (!options->boardFile.empty() && options->noBoard) {
    return "--board and --no-board exclude each other";
  }
  // Testing form is enough for all three options, since the --answer and --defaults handlers set
  // it too.
  if (options->browse && options->form) {
    return "--browse and --form, --answer, --defaults exclude each other";
  }
  // main dereferences the board table whenever --board-out is given. Without --no-board,
  // loadInputs either fills the table or fails, so this refusal is what guarantees that a table
  // exists there.
  if (!options->boardOut.empty() && options->noBoard) {
    return "--board-out writes the board table, and --no-board gives none";
  }
  // The board table's own options alone ask for the table, not a boot.
  options->boardOnly = !options->boardOut.empty() && onlyBoardTable;
  return std::nullopt;
}

// Reads the files the options name and completes the boot plan.
std::optional<std::string> loadInputs(ToolOptions *options) {
  // Three outcomes: the table from the file, the built-in default board, or with --no-board no
  // assignment at all.
  if (!options->boardFile.empty()) {
    std::string error;
    auto table = sim::loadBoardFile(options->boardFile, &error);
    if (!table) {
      return error;
    }
    options->plan.board.boardTable = *table;
    // main connects the standard serial driver only when this is set, so the bridge must be
    // derived from the same table the board uses.
    options->plan.board.lpcBridge = sim::standardSioBridge(*table);
  } else if (!options->noBoard) {
    options->plan.board.boardTable = sim::defaultToolBoard(options->defaultComType);
  }
  std::vector<std::vector<uint8_t>> own, other;
  for (const std::string &file : options->ssdtFiles) {
    // The element is added first so that the file is read directly into it. The pointer to it is
    // used only during the call, so a later reallocation of the vector does no harm.
    own.emplace_back();
    if (auto error = readInput("--ssdt", file, &own.back())) {
      return error;
    }
  }
  // The sample stands in only when no --ssdt was given; one or more files replace it entirely.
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
  // Another volume exists only when --ssdt-other was used, whereas the driver's own volume is
  // given an SSDT file on all paths that get this far.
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
  // The image choices are applied in rising precedence: --setup replaces the path from --image,
  // and --pe below replaces both path and name. Reordering these blocks would change which image
  // boots.
  if (options->setup) {
    options->plan.imagePath = MARLOWBECK_HOST_SETUP_IMAGE;
    options->plan.imageName = "MarlowbeckDxeSetup";
  }
  if (!options->pePath.empty()) {
    options->plan.imagePath = options->pePath;
    // The report names the image booted, whichever it is.
    std::filesystem::path file(options->pePath);
    // Only an exact ".efi" extension is dropped: out/MarlowbeckDxe.efi is reported as
    // MarlowbeckDxe, while driver.bin keeps its full file name.
    options->plan.imageName = (file.extension() == ".efi" ? file.stem() : file.filename()).string();
  }
  return std::nullopt;
}

}  // namespace

// Works in two stages so that no input file is opened for a command line that is itself wrong.
std::optional<std::string> parseOptions(const std::vector<std::string> &args, ToolOptions *options, bool *usageError) {
  std::optional<std::string> error = parseArguments(args, options);
  if (usageError != nullptr) {
    *usageError = error.has_value();
  }
  // loadInputs runs only when parseArguments found nothing wrong. Its errors leave *usageError
  // false, so main does not point to --help for a bad file.
  return error ? error : loadInputs(options);
}
