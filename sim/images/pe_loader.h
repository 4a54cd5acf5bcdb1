// SPDX-License-Identifier: BSD-2-Clause-Patent
// Loading of the firmware image itself: a PE32+ EFI boot-service driver is
// mapped section by section at an address of the host's choosing (or at
// one its caller names), its base relocations are applied, and its entry
// point is called with the MS x64 calling convention. Its port
// instructions, time-stamp-counter reads, spin hints and memory-mapped
// accesses reach the platform's models through the port trap (port_trap.h).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host_image.h"

namespace sim {

class LoadedPeImage {
 public:
  // Checks and maps the image held in `bytes`; on any refusal ok() is false
  // and error() says why. A page-aligned `placement` asks for the image at
  // that address, so that every load of the same bytes relocates them by
  // the same distance; when something already lies there the image goes
  // wherever the host maps it, as it does without one.
  explicit LoadedPeImage(const std::vector<uint8_t> &bytes, void *placement = nullptr);
  static std::vector<uint8_t> readFile(const std::string &path, std::string *error);
  ~LoadedPeImage();
  LoadedPeImage(const LoadedPeImage &) = delete;
  LoadedPeImage &operator=(const LoadedPeImage &) = delete;

  bool ok() const { return entry_ != nullptr; }
  const std::string &error() const { return error_; }
  EntryPoint entryPoint() const { return entry_; }
  void *base() const { return base_; }
  uint64_t size() const { return size_; }
  uint64_t preferredBase() const { return preferredBase_; }
  unsigned relocationsApplied() const { return relocations_; }
  bool contains(uint64_t address) const {
    return address >= reinterpret_cast<uint64_t>(base_) && address < reinterpret_cast<uint64_t>(base_) + size_;
  }
  // Addresses of the spin hints that the loader made trap (see pe_loader.cpp).
  const std::set<uint64_t> &spinHintSites() const { return spinHints_; }
  // Addresses of the cpuid instructions that the loader made trap.
  const std::set<uint64_t> &cpuidSites() const { return cpuidSites_; }

  // True when the bytes start like a PE image (an "MZ" header).
  static bool looksLikePe(const std::vector<uint8_t> &bytes);

 private:
  // The loading steps, in the order load() runs them (see pe_loader.cpp).
  struct Layout;
  bool load(const std::vector<uint8_t> &bytes);
  bool checkHeaders(Layout &image);
  bool checkDirectories(Layout &image);
  bool checkSizes(Layout &image);
  bool readSections(Layout &image);
  bool checkSectionsApart(const Layout &image);
  bool checkRelocatable(const Layout &image);
  bool mapImage(const Layout &image);
  bool applyRelocations(const Layout &image);
  bool applyRelocationBlock(uint32_t pageRva, uint64_t begin, uint64_t end, uint64_t imageSize, uint64_t delta);
  void makeTrapSites(const Layout &image);
  bool checkEntryPoint(Layout &image);
  bool protectPages(const Layout &image);
  bool fail(const std::string &why);

  void *placement_ = nullptr;
  uint8_t *base_ = nullptr;
  uint64_t size_ = 0;
  uint64_t preferredBase_ = 0;
  unsigned relocations_ = 0;
  EntryPoint entry_ = nullptr;
  std::set<uint64_t> spinHints_;
  std::set<uint64_t> cpuidSites_;
  std::string error_;
};

}  // namespace sim
