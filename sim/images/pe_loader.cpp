// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "pe_loader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "port_trap.h"
#include "sim/formats/bytes.h"
#include "sim/inputs/file_io.h"

namespace sim {

namespace {

// The parts of the PE32+ format the loader reads, as offsets into the
// headers (all fields little-endian).
constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr uint32_t kDosNewHeaderOffset = 0x3C;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr uint16_t kSubsystemEfiBootServiceDriver = 11;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kDirectoryImport = 1;
constexpr uint32_t kDirectoryBaseRelocation = 5;
constexpr uint32_t kDirectoryDelayImport = 13;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionWrite = 0x80000000;
constexpr uint16_t kRelocationAbsolute = 0;
constexpr uint16_t kRelocationDir64 = 10;

// Optional-header field offsets (PE32+).
constexpr uint32_t kOptEntryPoint = 16;
constexpr uint32_t kOptImageBase = 24;
constexpr uint32_t kOptSizeOfImage = 56;
constexpr uint32_t kOptSizeOfHeaders = 60;
constexpr uint32_t kOptSubsystem = 68;
constexpr uint32_t kOptNumberOfDirectories = 108;
constexpr uint32_t kOptDirectories = 112;

uint16_t u16(const std::vector<uint8_t> &b, uint64_t at) { return le16(&b[at]); }
uint32_t u32(const std::vector<uint8_t> &b, uint64_t at) { return le32(&b[at]); }
uint64_t u64(const std::vector<uint8_t> &b, uint64_t at) { return le64(&b[at]); }

std::string hex(uint64_t value) { return hexValue(value); }

uint64_t pageRound(uint64_t bytes) {
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

struct Section {
  std::string name;
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawOffset;
  uint32_t rawSize;
  uint32_t characteristics;
};

}  // namespace

bool LoadedPeImage::looksLikePe(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= 2 && u16(bytes, 0) == kDosMagic;
}

std::vector<uint8_t> LoadedPeImage::readFile(const std::string &path, std::string *error) {
  auto bytes = readInputFile(path, error);
  if (!bytes) {
    *error = "cannot read image " + *error;
    return {};
  }
  return *bytes;
}

LoadedPeImage::LoadedPeImage(const std::vector<uint8_t> &bytes, void *placement) : placement_(placement) {
  if (!load(bytes)) {
    entry_ = nullptr;
    if (base_ != nullptr) {
      munmap(base_, pageRound(size_));
      base_ = nullptr;
    }
    return;
  }
  portTrapAttach(this);
}

LoadedPeImage::~LoadedPeImage() {
  if (base_ != nullptr) {
    portTrapDetach(this);
    munmap(base_, pageRound(size_));
  }
}

bool LoadedPeImage::fail(const std::string &why) {
  error_ = "PE image refused: " + why;
  return false;
}

// What the headers say about the image: read once by the checks, then
// used by every later step.
struct LoadedPeImage::Layout {
  explicit Layout(const std::vector<uint8_t> &bytes) : file(bytes) {}

  const std::vector<uint8_t> &file;
  uint64_t opt = 0;  // file offset of the optional header
  uint16_t optionalSize = 0;
  uint16_t sectionCount = 0;
  uint32_t directoryCount = 0;
  uint64_t imageSize = 0;
  uint64_t headerSize = 0;
  uint64_t entryRva = 0;
  std::vector<Section> sections;

  // A data directory (address, size); one past the end of the table is absent.
  std::pair<uint32_t, uint32_t> directory(uint32_t index) const {
    if (index >= directoryCount) {
      return {0, 0};
    }
    uint64_t at = opt + kOptDirectories + index * 8;
    return {u32(file, at), u32(file, at + 4)};
  }
};

// Every check comes before the mapping it guards; the first refusal stops
// the load, and the constructor unmaps whatever was mapped.
bool LoadedPeImage::load(const std::vector<uint8_t> &b) {
  Layout image(b);
  if (!checkHeaders(image) || !checkDirectories(image) || !checkSizes(image) || !readSections(image) ||
      !checkSectionsApart(image) || !checkRelocatable(image) || !mapImage(image) || !applyRelocations(image)) {
    return false;
  }
  makeTrapSites(image);
  if (!checkEntryPoint(image) || !protectPages(image)) {
    return false;
  }
  entry_ = reinterpret_cast<EntryPoint>(base_ + image.entryRva);
  return true;
}

// Only an AMD64 PE32+ image of an EFI boot-service driver runs here.
bool LoadedPeImage::checkHeaders(Layout &image) {
  const std::vector<uint8_t> &b = image.file;
  if (b.size() < 0x40 || u16(b, 0) != kDosMagic) {
    return fail("no MZ header");
  }
  uint64_t pe = u32(b, kDosNewHeaderOffset);
  if (pe + 4 + kCoffHeaderSize > b.size() || u32(b, pe) != kPeSignature) {
    return fail("no PE signature");
  }
  uint64_t coff = pe + 4;
  uint16_t machine = u16(b, coff);
  if (machine != kMachineAmd64) {
    return fail("machine " + hex(machine) + " is not AMD64 (0x8664)");
  }
  image.sectionCount = u16(b, coff + 2);
  image.optionalSize = u16(b, coff + 16);
  image.opt = coff + kCoffHeaderSize;
  uint64_t opt = image.opt;
  if (image.optionalSize < kOptDirectories || opt + image.optionalSize > b.size()) {
    return fail("optional header truncated");
  }
  if (u16(b, opt) != kOptionalMagicPe32Plus) {
    return fail("optional header magic " + hex(u16(b, opt)) + " is not PE32+ (0x20B)");
  }
  uint16_t subsystem = u16(b, opt + kOptSubsystem);
  if (subsystem != kSubsystemEfiBootServiceDriver) {
    return fail("subsystem " + std::to_string(subsystem) + " is not an EFI boot-service driver (11)");
  }
  return true;
}

// The directories are looked up by index later, so they must all lie in
// the optional header; and a driver imports nothing, as it reaches the
// firmware only through its tables.
bool LoadedPeImage::checkDirectories(Layout &image) {
  const std::vector<uint8_t> &b = image.file;
  uint64_t opt = image.opt;
  image.directoryCount = u32(b, opt + kOptNumberOfDirectories);
  if (kOptDirectories + static_cast<uint64_t>(image.directoryCount) * 8 > image.optionalSize) {
    return fail("data directories truncated");
  }
  if (image.directory(kDirectoryImport).second != 0 || image.directory(kDirectoryDelayImport).second != 0) {
    return fail("it imports from other images; a driver must reach firmware only through its tables");
  }
  return true;
}

// The sizes bound every later copy, so they are checked before any is made.
bool LoadedPeImage::checkSizes(Layout &image) {
  const std::vector<uint8_t> &b = image.file;
  image.imageSize = u32(b, image.opt + kOptSizeOfImage);
  image.headerSize = u32(b, image.opt + kOptSizeOfHeaders);
  preferredBase_ = u64(b, image.opt + kOptImageBase);
  if (image.imageSize == 0 || image.headerSize > image.imageSize || image.headerSize > b.size()) {
    return fail("header or image size out of range");
  }
  return true;
}

// Each section must fit the image and the file, stay off the headers and
// never be code that can rewrite itself. The image is SizeOfImage bytes,
// every section included: past it, in the rest of its last page, lie no
// section's bytes (the port trap knows the image by that size).
bool LoadedPeImage::readSections(Layout &image) {
  const std::vector<uint8_t> &b = image.file;
  uint64_t table = image.opt + image.optionalSize;
  if (table + static_cast<uint64_t>(image.sectionCount) * kSectionHeaderSize > b.size()) {
    return fail("section table truncated");
  }
  for (uint16_t i = 0; i < image.sectionCount; i++) {
    uint64_t at = table + i * kSectionHeaderSize;
    std::string name(reinterpret_cast<const char *>(&b[at]), 8);
    name.resize(std::strlen(name.c_str()));
    Section s{name, u32(b, at + 12), u32(b, at + 8), u32(b, at + 20), u32(b, at + 16), u32(b, at + 36)};
    std::string which = "section " + std::to_string(i) + " (" + name + ")";
    uint64_t mapped = std::max(s.virtualSize, s.rawSize);
    if (static_cast<uint64_t>(s.virtualAddress) + mapped > image.imageSize ||
        static_cast<uint64_t>(s.rawOffset) + s.rawSize > b.size()) {
      return fail(which + " lies outside the image or the file");
    }
    if (s.virtualAddress < image.headerSize) {
      return fail(which + " at " + hex(s.virtualAddress) + " lies over the headers (" + hex(image.headerSize) +
                  " bytes)");
    }
    // Code that can rewrite itself is refused, as firmware with memory
    // protection refuses it.
    if ((s.characteristics & kSectionExecute) && (s.characteristics & kSectionWrite)) {
      return fail(which + " is both writable and executable");
    }
    image.sections.push_back(s);
  }
  return true;
}

// Each section's bytes are copied to its own place; two that share
// addresses would overwrite each other and their protections.
bool LoadedPeImage::checkSectionsApart(const Layout &image) {
  const std::vector<Section> &sections = image.sections;
  std::vector<size_t> order(sections.size());
  for (size_t i = 0; i < order.size(); i++) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return sections[x].virtualAddress < sections[y].virtualAddress; });
  for (size_t k = 1; k < order.size(); k++) {
    const Section &low = sections[order[k - 1]];
    const Section &high = sections[order[k]];
    if (static_cast<uint64_t>(low.virtualAddress) + std::max(low.virtualSize, low.rawSize) > high.virtualAddress) {
      return fail("section " + std::to_string(order[k - 1]) + " (" + low.name + ") and section " +
                  std::to_string(order[k]) + " (" + high.name + ") overlap");
    }
  }
  return true;
}

// The image is never mapped where it asked to be, so it must say how to
// move it.
bool LoadedPeImage::checkRelocatable(const Layout &image) {
  if (image.directory(kDirectoryBaseRelocation).second == 0) {
    return fail("it has no base relocations, and the loader always moves the image from its preferred base");
  }
  return true;
}

// The headers and each section's raw bytes go to fresh writable memory;
// the protections come last, once relocations and trap sites are written.
bool LoadedPeImage::mapImage(const Layout &image) {
  size_ = image.imageSize;
  uint64_t length = pageRound(image.imageSize);
  void *mapping = MAP_FAILED;
  if (placement_ != nullptr) {
    // A kernel that predates MAP_FIXED_NOREPLACE takes the address as a
    // hint, and may map elsewhere: the image is as good there.
    mapping =
        mmap(placement_, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  }
  if (mapping == MAP_FAILED) {
    mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  if (mapping == MAP_FAILED) {
    return fail("cannot map " + std::to_string(image.imageSize) + " bytes");
  }
  base_ = static_cast<uint8_t *>(mapping);
  std::memcpy(base_, image.file.data(), image.headerSize);
  for (const Section &s : image.sections) {
    // Bytes past the raw data up to the virtual size are zero (the mapping is).
    std::memcpy(base_ + s.virtualAddress, image.file.data() + s.rawOffset, s.rawSize);
  }
  return true;
}

// Base relocations: the image is never where it asked to be, so every
// absolute address in it moves by the same distance as the image.
bool LoadedPeImage::applyRelocations(const Layout &image) {
  auto [relocRva, relocSize] = image.directory(kDirectoryBaseRelocation);
  uint64_t delta = reinterpret_cast<uint64_t>(base_) - preferredBase_;
  if (static_cast<uint64_t>(relocRva) + relocSize > image.imageSize) {
    return fail("relocation directory outside the image");
  }
  for (uint64_t at = relocRva; at + 8 <= static_cast<uint64_t>(relocRva) + relocSize;) {
    uint32_t pageRva, blockSize;
    std::memcpy(&pageRva, base_ + at, 4);
    std::memcpy(&blockSize, base_ + at + 4, 4);
    if (blockSize < 8 || at + blockSize > static_cast<uint64_t>(relocRva) + relocSize) {
      return fail("relocation block at " + hex(at) + " has a bad size");
    }
    if (!applyRelocationBlock(pageRva, at + 8, at + blockSize, image.imageSize, delta)) {
      return false;
    }
    at += blockSize;
  }
  return true;
}

// One block's entries, each an offset into its page; an x64 image holds
// only 64-bit addresses and padding, so any other kind is refused.
bool LoadedPeImage::applyRelocationBlock(uint32_t pageRva, uint64_t begin, uint64_t end, uint64_t imageSize,
                                         uint64_t delta) {
  for (uint64_t entry = begin; entry + 2 <= end; entry += 2) {
    uint16_t value;
    std::memcpy(&value, base_ + entry, 2);
    uint16_t type = value >> 12;
    uint64_t target = static_cast<uint64_t>(pageRva) + (value & 0xFFF);
    if (type == kRelocationAbsolute) {
      continue;
    }
    if (type != kRelocationDir64) {
      return fail("relocation type " + std::to_string(type) + " at " + hex(target) + " is not supported");
    }
    if (target + 8 > imageSize) {
      return fail("relocation target " + hex(target) + " outside the image");
    }
    uint64_t address;
    std::memcpy(&address, base_ + target, 8);
    address += delta;
    std::memcpy(base_ + target, &address, 8);
    relocations_++;
  }
  return true;
}

// The spin hint cannot trap by itself, yet the platform charges it
// virtual time. The routine that is nothing but the hint (pause; ret,
// right after the previous routine's ret or padding, as the port layer
// builds it) gets a ud2 in its place, which the port trap turns back
// into a pause. A hint found nowhere shows up as a different timer trace.
// Nor does cpuid trap, and it must answer as the board's processor: the
// port layer's cpuid routine begins with fixed bytes (push rbx; mov r8,
// rdx; mov eax, ecx; xor ecx, ecx; cpuid), and its cpuid becomes a ud2
// too. A routine missed here answers with the host's processor.
void LoadedPeImage::makeTrapSites(const Layout &image) {
  static constexpr uint8_t kCpuidRoutine[] = {0x53, 0x49, 0x89, 0xD0, 0x89, 0xC8, 0x31, 0xC9, 0x0F, 0xA2};
  for (const Section &s : image.sections) {
    if ((s.characteristics & kSectionExecute) == 0) {
      continue;
    }
    for (uint64_t at = s.virtualAddress; at + 3 <= static_cast<uint64_t>(s.virtualAddress) + s.virtualSize; at++) {
      bool routineStart = at == s.virtualAddress || base_[at - 1] == 0xC3 || base_[at - 1] == 0xCC;
      if (routineStart && base_[at] == 0xF3 && base_[at + 1] == 0x90 && base_[at + 2] == 0xC3) {
        base_[at] = 0x0F;
        base_[at + 1] = 0x0B;
        spinHints_.insert(reinterpret_cast<uint64_t>(base_ + at));
      }
      uint64_t cpuidAt = at + sizeof kCpuidRoutine - 2;
      if (routineStart && cpuidAt + 2 <= static_cast<uint64_t>(s.virtualAddress) + s.virtualSize &&
          std::memcmp(base_ + at, kCpuidRoutine, sizeof kCpuidRoutine) == 0) {
        base_[cpuidAt + 1] = 0x0B;
        cpuidSites_.insert(reinterpret_cast<uint64_t>(base_ + cpuidAt));
      }
    }
  }
}

// Calling an entry point outside the code would run data or fault at once.
bool LoadedPeImage::checkEntryPoint(Layout &image) {
  image.entryRva = u32(image.file, image.opt + kOptEntryPoint);
  bool entryInCode = false;
  for (const Section &s : image.sections) {
    if ((s.characteristics & kSectionExecute) && image.entryRva >= s.virtualAddress &&
        image.entryRva < static_cast<uint64_t>(s.virtualAddress) + s.virtualSize) {
      entryInCode = true;
    }
  }
  if (!entryInCode) {
    return fail("entry point " + hex(image.entryRva) + " is not in a code section");
  }
  return true;
}

// Final protections: code read and execute, written data read-write,
// the rest read-only, so a stray write or jump faults as it would on
// firmware with memory protection.
bool LoadedPeImage::protectPages(const Layout &image) {
  mprotect(base_, pageRound(image.headerSize), PROT_READ);
  for (const Section &s : image.sections) {
    int protection = PROT_READ;
    if (s.characteristics & kSectionExecute) {
      protection |= PROT_EXEC;
    }
    if (s.characteristics & kSectionWrite) {
      protection |= PROT_WRITE;
    }
    uint64_t length = pageRound(std::max(s.virtualSize, s.rawSize));
    if (length != 0 && mprotect(base_ + s.virtualAddress, length, protection) != 0) {
      return fail("cannot protect the section at " + hex(s.virtualAddress));
    }
  }
  return true;
}

}  // namespace sim
