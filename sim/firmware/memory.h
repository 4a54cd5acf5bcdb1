// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pool and page memory of the emulated firmware. Pool lies above 4 GiB
// (so that code which assumes low pool addresses is caught); pages asked
// for below a maximum address really lie below it. New memory is filled
// with a pattern, as real firmware memory holds old data, so that code
// relying on zeroed allocations shows up. Every allocation records its
// owner image; a fault plan can make chosen allocations fail. Pages freed
// during a boot are unmapped at once, so that any later access faults.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/uefi/uefi_base.h"

namespace sim {

constexpr uint8_t kFreshMemoryPattern = 0xAF;

struct Allocation {
  uint64_t address;
  uint64_t size;  // bytes
  EFI_MEMORY_TYPE type;
  bool pages;
  int owner;  // image id, 0 for the platform
};

// Fails the allocation whose 1-based sequence number (pool and pages
// counted together) is listed, or every allocation matching a predicate.
struct AllocationFaults {
  std::vector<unsigned> failNth;
  std::function<bool(const Allocation &)> failIf;
};

class Memory {
 public:
  ~Memory();
  // Back to no allocations, no fault plan and sequence 0, as a new Memory.
  // The mappings of the pages still allocated are kept (up to a bound) and
  // handed out again to allocations of the same size, filled anew with the
  // fresh pattern: mapping and unmapping pages is most of what a short boot
  // costs its host.
  void reset();
  EFI_STATUS allocatePool(EFI_MEMORY_TYPE type, uint64_t size, int owner, void **buffer);
  EFI_STATUS freePool(void *buffer);
  EFI_STATUS allocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, uint64_t pages, int owner,
                           EFI_PHYSICAL_ADDRESS *memory);
  EFI_STATUS freePages(EFI_PHYSICAL_ADDRESS memory, uint64_t pages);

  // Pool from this allocator can be placed below 4 GiB on request.
  void setPoolBelow4G(bool on) { poolBelow4G_ = on; }
  AllocationFaults &faults() { return faults_; }
  const std::map<uint64_t, Allocation> &live() const { return live_; }
  unsigned allocationCount() const { return sequence_; }
  const Allocation *find(const void *address) const;
  // True when [address, address + size) lies inside one live allocation.
  bool contains(const void *address, uint64_t size) const;

 private:
  bool shouldFail(const Allocation &candidate);
  void *takeKeptMapping(uint64_t bytes, uint64_t highest);
  void dropKeptMappings(uint64_t address, uint64_t bytes);
  std::map<uint64_t, Allocation> live_;
  struct Mapping {
    uint64_t address;
    uint64_t bytes;
  };
  std::vector<Mapping> kept_;
  uint64_t keptBytes_ = 0;
  AllocationFaults faults_;
  unsigned sequence_ = 0;
  bool poolBelow4G_ = false;
};

}  // namespace sim
