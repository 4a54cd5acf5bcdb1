// SPDX-License-Identifier: BSD-2-Clause-Patent
// marlowbeck-fv: writes the driver's firmware files and puts firmware
// files into a firmware volume of a flash image.
//
//   marlowbeck-fv driver --guid G --pe32 F --name N --version V --depex G... -o OUT
//   marlowbeck-fv depex --depex G... -o OUT
//   marlowbeck-fv freeform --guid G --raw F -o OUT
//   marlowbeck-fv insert --image IN [--volume G] -o OUT FILE...
//   marlowbeck-fv list IMAGE
//
// Every output is written to a temporary file beside it and renamed into
// place once complete, so a failed run leaves no output behind.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "file_writer.h"
#include "pi_firmware.h"
#include "volume.h"
#include "volume_insert.h"

namespace {

using fv::Bytes;
using fv::FormatError;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Bytes readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw UsageError("cannot read " + path);
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAtomically(const std::string &path, const Bytes &bytes) {
  std::string temporary = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(temporary);
      throw UsageError("cannot write " + temporary);
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary);
    throw UsageError("cannot rename " + temporary + " to " + path + ": " + error.message());
  }
}

fv::Guid guidArgument(const std::string &text) {
  std::optional<fv::Guid> guid = fv::Guid::parse(text);
  if (!guid) {
    throw UsageError("not a GUID: " + text);
  }
  return *guid;
}

// --name value options (each may repeat) and the arguments without one.
struct Arguments {
  std::multimap<std::string, std::string> options;
  std::vector<std::string> positional;

  std::string one(const std::string &name) const {
    auto [first, last] = options.equal_range(name);
    if (first == last || std::next(first) != last) {
      throw UsageError("give --" + name + " once");
    }
    return first->second;
  }
  std::optional<std::string> optional(const std::string &name) const {
    return options.count(name) ? std::optional(one(name)) : std::nullopt;
  }
  std::vector<std::string> all(const std::string &name) const {
    std::vector<std::string> values;
    for (auto [first, last] = options.equal_range(name); first != last; ++first) {
      values.push_back(first->second);
    }
    return values;
  }
};

Arguments parseArguments(int argc, char **argv, int first) {
  Arguments arguments;
  for (int i = first; i < argc; i++) {
    std::string argument = argv[i];
    if (argument == "-o") {
      argument = "--output";
    }
    if (argument.rfind("--", 0) == 0) {
      if (i + 1 >= argc) {
        throw UsageError(argument + " needs a value");
      }
      arguments.options.emplace(argument.substr(2), argv[++i]);
    } else {
      arguments.positional.push_back(argument);
    }
  }
  return arguments;
}

void printSections(const std::vector<fv::Section> &sections, int depth);

void printVolume(const fv::Volume &volume, size_t offset, int depth) {
  std::string indent(size_t(depth) * 2, ' ');
  std::cout << indent << "volume at " << fv::hex(offset) << " length " << fv::hex(volume.length) << " "
            << (volume.name ? volume.name->text() : "(no name)");
  if (!volume.filesKnown) {
    std::cout << " file system " << volume.fileSystem.text() << " (not read)\n";
    return;
  }
  std::cout << " free " << fv::hex(volume.length - volume.freeOffset) << "\n";
  for (const fv::File &file : volume.files) {
    std::cout << indent << "  file " << file.name.text() << " type " << fv::hex(file.type) << " at "
              << fv::hex(file.offset) << " size " << fv::hex(file.size) << (file.live ? "" : " (not live)") << "\n";
    printSections(file.sections, depth + 2);
  }
}

void printSections(const std::vector<fv::Section> &sections, int depth) {
  std::string indent(size_t(depth) * 2, ' ');
  for (const fv::Section &section : sections) {
    std::cout << indent << "section type " << fv::hex(section.type) << " size " << fv::hex(section.size)
              << (section.opaque ? " (not decoded)" : "") << "\n";
    printSections(section.children, depth + 1);
    if (section.volume) {
      printVolume(*section.volume, 0, depth + 1);
    }
  }
}

int run(int argc, char **argv) {
  if (argc < 2) {
    throw UsageError("usage: marlowbeck-fv driver|depex|freeform|insert|list ...");
  }
  std::string command = argv[1];
  Arguments arguments = parseArguments(argc, argv, 2);
  std::vector<fv::Guid> depex;
  for (const std::string &text : arguments.all("depex")) {
    depex.push_back(guidArgument(text));
  }
  if (command == "depex") {
    if (depex.empty()) {
      throw UsageError("depex: name at least one protocol");
    }
    writeAtomically(arguments.one("output"), fv::depexAll(depex));
  } else if (command == "driver") {
    Bytes file = fv::makeDriverFile(guidArgument(arguments.one("guid")), readAll(arguments.one("pe32")), depex,
                                    arguments.one("name"), arguments.one("version"));
    writeAtomically(arguments.one("output"), file);
  } else if (command == "freeform") {
    Bytes file = fv::makeRawFreeformFile(guidArgument(arguments.one("guid")), readAll(arguments.one("raw")));
    writeAtomically(arguments.one("output"), file);
  } else if (command == "insert") {
    fv::InsertRequest request;
    if (std::optional<std::string> name = arguments.optional("volume")) {
      request.volumeName = guidArgument(*name);
    }
    if (arguments.positional.empty()) {
      throw UsageError("insert: name the files to insert");
    }
    for (const std::string &path : arguments.positional) {
      request.files.push_back(readAll(path));
    }
    std::string input = arguments.one("image");
    fv::InsertResult result = fv::insertFiles(readAll(input), request);
    writeAtomically(arguments.one("output"), result.image);
    std::cout << "marlowbeck-fv: " << request.files.size() << " file(s) into volume " << result.volume << " ("
              << fv::hex(result.freeBefore) << " bytes free before";
    if (result.grownBy) {
      std::cout << ", grown by " << fv::hex(result.grownBy);
    }
    std::cout << ", " << fv::hex(result.freeAfter) << " after)\n";
  } else if (command == "list") {
    if (arguments.positional.size() != 1) {
      throw UsageError("list: name one image");
    }
    for (const auto &[offset, volume] : fv::readImage(readAll(arguments.positional[0]))) {
      printVolume(volume, offset, 0);
    }
  } else {
    throw UsageError("unknown command " + command);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const FormatError &error) {
    std::cerr << "marlowbeck-fv: refused: " << error.what() << "\n";
    return 1;
  } catch (const UsageError &error) {
    std::cerr << "marlowbeck-fv: " << error.what() << "\n";
    return 2;
  } catch (const std::exception &error) {
    std::cerr << "marlowbeck-fv: internal error: " << error.what() << "\n";
    return 3;
  }
}
