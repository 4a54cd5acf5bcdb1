// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {
// Serves emulated allocations from the host: pages from mmap, pool from malloc or, on request,
// from low mmap. Each success is recorded in live_ under its start address, which the free and
// lookup methods consult. For pool, an address below 4 GiB means mapped rather than malloced, so
// release picks munmap or free by address alone. At reset, page mappings move from live_ to kept_,
// where allocatePages looks before mapping anew.
constexpr uint64_t k4GiB = 1ull << 32;
constexpr uint64_t kKeptBytesLimit = 64ull << 20;

void *mapPages(uint64_t bytes, bool below2G, uint64_t fixedAddress) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  void *hint = nullptr;
  if (fixedAddress != 0) {
    // Fails when the range is already in use, where plain MAP_FIXED would replace what the host
    // process has there.
    flags |= MAP_FIXED_NOREPLACE;
    hint = reinterpret_cast<void *>(fixedAddress);
  } else if (below2G) {
    flags |= MAP_32BIT;
  }
  void *p = mmap(hint, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void releaseAllocation(uint64_t address, const Allocation &allocation) {
  if (allocation.pages) {
    munmap(reinterpret_cast<void *>(address), allocation.size);
  } else if (address < k4GiB) {
    // The record holds the size asked for, so it is rounded up to the pages mapped: 5000 bytes
    // give 8192.
    munmap(reinterpret_cast<void *>(address), (allocation.size + 4095) & ~4095ull);
  } else {
    std::free(reinterpret_cast<void *>(address));
  }
}
}  // namespace

Memory::~Memory() {
  for (auto &[address, allocation] : live_) {
    releaseAllocation(address, allocation);
  }
  for (const Mapping &mapping : kept_) {
    munmap(reinterpret_cast<void *>(mapping.address), mapping.bytes);
  }
}

void Memory::reset() {
  for (auto &[address, allocation] : live_) {
    // A mapping that would pass the bound is released, yet a later, smaller one may still fit:
    // with 60 MiB kept, 8 MiB goes and 4 MiB stays.
    if (allocation.pages && keptBytes_ + allocation.size <= kKeptBytesLimit) {
      kept_.push_back({address, allocation.size});
      keptBytes_ += allocation.size;
    } else {
      releaseAllocation(address, allocation);
    }
  }
  live_.clear();
  faults_ = {};
  sequence_ = 0;
  poolBelow4G_ = false;
}

// A kept mapping of exactly `bytes` that ends at or below `highest`.
void *Memory::takeKeptMapping(uint64_t bytes, uint64_t highest) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    // The limit is the last usable byte: 0x2000 bytes at 0x10000 fit a limit of 0x11FFF but not
    // 0x11FFE.
    if (it->bytes == bytes && it->address + bytes - 1 <= highest) {
      void *p = reinterpret_cast<void *>(it->address);
      kept_.erase(it);
      keptBytes_ -= bytes;
      return p;
    }
  }
  return nullptr;
}

// Unmaps the kept mappings that overlap [address, address + bytes), so
// that an allocation at a chosen address finds it free as on a new Memory.
void Memory::dropKeptMappings(uint64_t address, uint64_t bytes) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (it->address < address + bytes && address < it->address + it->bytes) {
      munmap(reinterpret_cast<void *>(it->address), it->bytes);
      keptBytes_ -= it->bytes;
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
}

bool Memory::shouldFail(const Allocation &candidate) {
  // Counting comes before the tests, so the first allocation is number 1 and one made to fail
  // still uses up its number.
  sequence_++;
  if (std::find(faults_.failNth.begin(), faults_.failNth.end(), sequence_) != faults_.failNth.end()) {
    return true;
  }
  return faults_.failIf && faults_.failIf(candidate);
}

EFI_STATUS Memory::allocatePool(EFI_MEMORY_TYPE type, uint64_t size, int owner, void **buffer) {
  if (buffer == nullptr || type >= EfiMaxMemoryType) {
    return EFI_INVALID_PARAMETER;
  }
  Allocation candidate{0, size, type, false, owner};
  if (shouldFail(candidate)) {
    return EFI_OUT_OF_RESOURCES;
  }
  void *p = nullptr;
  if (poolBelow4G_) {
    p = mapPages(std::max<uint64_t>(size, 1), true, 0);
  } else {
    // malloc keeps the sanitizers' red zones around pool buffers.
    p = std::malloc(std::max<uint64_t>(size, 1));
    // freePool would hand so low a block to munmap, so it goes back to malloc and the request
    // fails.
    if (p != nullptr && reinterpret_cast<uint64_t>(p) < k4GiB) {
      std::free(p);
      p = nullptr;
    }
  }
  if (p == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset(p, kFreshMemoryPattern, size);
  candidate.address = reinterpret_cast<uint64_t>(p);
  live_[candidate.address] = candidate;
  *buffer = p;
  return EFI_SUCCESS;
}

EFI_STATUS Memory::freePool(void *buffer) {
  auto it = live_.find(reinterpret_cast<uint64_t>(buffer));
  if (it == live_.end() || it->second.pages) {
    return EFI_INVALID_PARAMETER;
  }
  if (it->first < k4GiB) {
    munmap(buffer, (it->second.size + 4095) & ~4095ull);
  } else {
    std::free(buffer);
  }
  live_.erase(it);
  return EFI_SUCCESS;
}

EFI_STATUS Memory::allocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, uint64_t pages, int owner,
                                 EFI_PHYSICAL_ADDRESS *memory) {
  if (memory == nullptr || type >= EfiMaxMemoryType || how >= MaxAllocateType) {
    return EFI_INVALID_PARAMETER;
  }
  if (pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  uint64_t bytes = pages * EFI_PAGE_SIZE;
  Allocation candidate{0, bytes, type, true, owner};
  if (shouldFail(candidate)) {
    return EFI_OUT_OF_RESOURCES;
  }
  void *p = nullptr;
  if (how == AllocateAddress) {
    // A kept mapping in this range would make the fixed mmap fail; a live allocation there still
    // does.
    dropKeptMappings(*memory, bytes);
    p = mapPages(bytes, false, *memory);
  } else {
    bool below = how == AllocateMaxAddress;
    p = takeKeptMapping(bytes, below ? *memory : ~0ull);
    if (p == nullptr) {
      // A limit of 2^47 or more leaves the place to mmap; a smaller one asks for the low 2 GiB.
      p = mapPages(bytes, below && *memory < (1ull << 47), 0);
    }
    // Low placement alone does not prove the limit is met: a page at 0x40000000 is given back when
    // the limit is 0x3FFFFFFF.
    if (p != nullptr && below && reinterpret_cast<uint64_t>(p) + bytes - 1 > *memory) {
      munmap(p, bytes);
      p = nullptr;
    }
  }
  if (p == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A reused mapping still holds its earlier contents until this fill.
  std::memset(p, kFreshMemoryPattern, bytes);
  candidate.address = reinterpret_cast<uint64_t>(p);
  live_[candidate.address] = candidate;
  *memory = candidate.address;
  return EFI_SUCCESS;
}

EFI_STATUS Memory::freePages(EFI_PHYSICAL_ADDRESS memory, uint64_t pages) {
  auto it = live_.find(memory);
  // Pages are freed only as a whole allocation: 3 pages of a 4-page one are refused.
  if (it == live_.end() || !it->second.pages || it->second.size != pages * EFI_PAGE_SIZE) {
    return EFI_NOT_FOUND;
  }
  munmap(reinterpret_cast<void *>(memory), it->second.size);
  live_.erase(it);
  return EFI_SUCCESS;
}

const Allocation *Memory::find(const void *address) const {
  uint64_t a = reinterpret_cast<uint64_t>(address);
  // The candidate is the entry before the first start above the address: with starts 0x1000 and
  // 0x5000, 0x1800 finds 0x5000 and steps back to 0x1000.
  auto it = live_.upper_bound(a);
  if (it == live_.begin()) {
    return nullptr;
  }
  --it;
  return a < it->first + it->second.size ? &it->second : nullptr;
}

bool Memory::contains(const void *address, uint64_t size) const {
  const Allocation *allocation = find(address);
  return allocation && reinterpret_cast<uint64_t>(address) + size <= allocation->address + allocation->size;
}

}  // namespace sim
