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

LoadedPeImage::LoadedPeImage(const std::vector<uint8_t> &bytes) {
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

bool LoadedPeImage::load(const std::vector<uint8_t> &b) {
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
  uint16_t sectionCount = u16(b, coff + 2);
  uint16_t optionalSize = u16(b, coff + 16);
  uint64_t opt = coff + kCoffHeaderSize;
  if (optionalSize < kOptDirectories || opt + optionalSize > b.size()) {
    return fail("optional header truncated");
  }
  if (u16(b, opt) != kOptionalMagicPe32Plus) {
    return fail("optional header magic " + hex(u16(b, opt)) + " is not PE32+ (0x20B)");
  }
  uint16_t subsystem = u16(b, opt + kOptSubsystem);
  if (subsystem != kSubsystemEfiBootServiceDriver) {
    return fail("subsystem " + std::to_string(subsystem) + " is not an EFI boot-service driver (11)");
  }
  uint32_t directoryCount = u32(b, opt + kOptNumberOfDirectories);
  if (kOptDirectories + static_cast<uint64_t>(directoryCount) * 8 > optionalSize) {
    return fail("data directories truncated");
  }
  auto directory = [&](uint32_t index) -> std::pair<uint32_t, uint32_t> {
    if (index >= directoryCount) {
      return {0, 0};
    }
    uint64_t at = opt + kOptDirectories + index * 8;
    return {u32(b, at), u32(b, at + 4)};
  };
  if (directory(kDirectoryImport).second != 0 || directory(kDirectoryDelayImport).second != 0) {
    return fail("it imports from other images; a driver must reach firmware only through its tables");
  }

  uint64_t imageSize = u32(b, opt + kOptSizeOfImage);
  uint64_t headerSize = u32(b, opt + kOptSizeOfHeaders);
  preferredBase_ = u64(b, opt + kOptImageBase);
  if (imageSize == 0 || headerSize > imageSize || headerSize > b.size()) {
    return fail("header or image size out of range");
  }
  std::vector<Section> sections;
  uint64_t table = opt + optionalSize;
  if (table + static_cast<uint64_t>(sectionCount) * kSectionHeaderSize > b.size()) {
    return fail("section table truncated");
  }
  for (uint16_t i = 0; i < sectionCount; i++) {
    uint64_t at = table + i * kSectionHeaderSize;
    std::string name(reinterpret_cast<const char *>(&b[at]), 8);
    name.resize(std::strlen(name.c_str()));
    Section s{name, u32(b, at + 12), u32(b, at + 8), u32(b, at + 20), u32(b, at + 16), u32(b, at + 36)};
    std::string which = "section " + std::to_string(i) + " (" + name + ")";
    uint64_t mapped = std::max(s.virtualSize, s.rawSize);
    if (static_cast<uint64_t>(s.virtualAddress) + mapped > pageRound(imageSize) ||
        static_cast<uint64_t>(s.rawOffset) + s.rawSize > b.size()) {
      return fail(which + " lies outside the image or the file");
    }
    if (s.virtualAddress < headerSize) {
      return fail(which + " at " + hex(s.virtualAddress) + " lies over the headers (" + hex(headerSize) + " bytes)");
    }
    // Code that can rewrite itself is refused, as firmware with memory
    // protection refuses it.
    if ((s.characteristics & kSectionExecute) && (s.characteristics & kSectionWrite)) {
      return fail(which + " is both writable and executable");
    }
    sections.push_back(s);
  }
  // Each section's bytes are copied to its own place; two that share
  // addresses would overwrite each other and their protections.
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
  // The image is never mapped where it asked to be, so it must say how to
  // move it.
  if (directory(kDirectoryBaseRelocation).second == 0) {
    return fail("it has no base relocations, and the loader always moves the image from its preferred base");
  }

  size_ = imageSize;
  void *mapping = mmap(nullptr, pageRound(imageSize), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    return fail("cannot map " + std::to_string(imageSize) + " bytes");
  }
  base_ = static_cast<uint8_t *>(mapping);
  std::memcpy(base_, b.data(), headerSize);
  for (const Section &s : sections) {
    // Bytes past the raw data up to the virtual size are zero (the mapping is).
    std::memcpy(base_ + s.virtualAddress, b.data() + s.rawOffset, s.rawSize);
  }

  // Base relocations: the image is never where it asked to be.
  auto [relocRva, relocSize] = directory(kDirectoryBaseRelocation);
  uint64_t delta = reinterpret_cast<uint64_t>(base_) - preferredBase_;
  if (static_cast<uint64_t>(relocRva) + relocSize > imageSize) {
    return fail("relocation directory outside the image");
  }
  for (uint64_t at = relocRva; at + 8 <= static_cast<uint64_t>(relocRva) + relocSize;) {
    uint32_t pageRva, blockSize;
    std::memcpy(&pageRva, base_ + at, 4);
    std::memcpy(&blockSize, base_ + at + 4, 4);
    if (blockSize < 8 || at + blockSize > static_cast<uint64_t>(relocRva) + relocSize) {
      return fail("relocation block at " + hex(at) + " has a bad size");
    }
    for (uint64_t entry = at + 8; entry + 2 <= at + blockSize; entry += 2) {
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
    at += blockSize;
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
  static constexpr uint8_t kCpuidRoutine[] = {0x53, 0x49, 0x89, 0xD0, 0x89, 0xC8, 0x31, 0xC9, 0x0F, 0xA2};
  for (const Section &s : sections) {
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

  uint64_t entryRva = u32(b, opt + kOptEntryPoint);
  bool entryInCode = false;
  for (const Section &s : sections) {
    if ((s.characteristics & kSectionExecute) && entryRva >= s.virtualAddress &&
        entryRva < static_cast<uint64_t>(s.virtualAddress) + s.virtualSize) {
      entryInCode = true;
    }
  }
  if (!entryInCode) {
    return fail("entry point " + hex(entryRva) + " is not in a code section");
  }

  // Final protections: code read and execute, written data read-write,
  // the rest read-only.
  mprotect(base_, pageRound(headerSize), PROT_READ);
  for (const Section &s : sections) {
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
  entry_ = reinterpret_cast<EntryPoint>(base_ + entryRva);
  return true;
}

}  // namespace sim
