// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "host_image.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/host_hardware.h"
#include "sim/hardware/board_hardware.h"
#include "sim/hardware/chipset.h"
#include "sim/hardware/io_bus.h"
#include "sim/inputs/file_io.h"
#include "sim/platform.h"

namespace sim {

namespace {

// These functions look up the current platform at each call, so one table serves whichever
// platform is current then.
UINT8 hostIoRead8(UINT16 port) { return static_cast<UINT8>(Platform::current()->bus().read(port, 1)); }
VOID hostIoWrite8(UINT16 port, UINT8 value) { Platform::current()->bus().write(port, 1, value); }
UINT32 hostIoRead32(UINT16 port) { return Platform::current()->bus().read(port, 4); }
UINT64 hostTimeStamp() { return Platform::current()->timeStamp(); }
// Waiting moves the simulated clock forward instead of spending real time.
VOID hostPause() { Platform::current()->bus().clock().advance(kPauseNanoseconds); }

UINT32 mmioRead(UINTN address, uint8_t width) {
  Platform *platform = Platform::current();
  if (platform->pcie().covers(address)) {
    return platform->pcie().read(address, width);
  }
  // The fault is reported and the read still returns all ones, which hostMmioRead8 narrows to
  // 0xFF.
  platform->fault("memory-mapped read outside every modelled window");
  return 0xFFFFFFFFu;
}

void mmioWrite(UINTN address, uint8_t width, UINT32 value) {
  Platform *platform = Platform::current();
  if (platform->pcie().covers(address)) {
    platform->pcie().write(address, width, value);
    return;
  }
  platform->fault("memory-mapped write outside every modelled window");
}

UINT8 hostMmioRead8(UINTN address) { return static_cast<UINT8>(mmioRead(address, 1)); }
UINT32 hostMmioRead32(UINTN address) { return mmioRead(address, 4); }
VOID hostMmioWrite8(UINTN address, UINT8 value) { mmioWrite(address, 1, value); }
VOID hostMmioWrite32(UINTN address, UINT32 value) { mmioWrite(address, 4, value); }
// The image's layer takes EAX, EBX and ECX.
VOID hostCpuid(UINT32 leaf, UINT32 registers[3]) {
  // The platform fills four registers, so they go to a local array first; the caller has room for
  // three.
  uint32_t all[4];
  Platform::current()->hardware().cpuid(leaf, all);
  std::copy(all, all + 3, registers);
}

}  // namespace

const HOST_HARDWARE &hostHardware() {
  // The entries are matched by position and must follow the field order of HOST_HARDWARE.
  static const HOST_HARDWARE table = {hostIoRead8,   hostIoWrite8,   hostIoRead32,   hostTimeStamp,   hostPause,
                                      hostMmioRead8, hostMmioRead32, hostMmioWrite8, hostMmioWrite32, hostCpuid};
  return table;
}

// Every failure sets error_ and returns before entry_ is set, which is what ok() tests. The
// destructor then releases whatever was acquired.
LoadedHostImage::LoadedHostImage(const std::string &path) {
  // One block read: a byte-wise stream copy of the image was about half of
  // a whole simulated boot.
  std::string why;
  std::optional<std::vector<uint8_t>> read = readInputFile(path, &why);
  if (!read) {
    error_ = "cannot read image " + why;
    return;
  }
  const std::vector<uint8_t> &bytes = *read;
  // A new memory file has its own identity, so the loader cannot take it for an image already
  // loaded and share its state.
  fd_ = memfd_create("marlowbeck-image", MFD_CLOEXEC);
  // A short write counts as a failure too.
  if (fd_ < 0 || write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    error_ = "cannot stage a fresh copy of " + path;
    return;
  }
  // The descriptor stays open as long as the image, so no other loaded image gets the same path.
  std::string fdPath = "/proc/self/fd/" + std::to_string(fd_);
  // RTLD_NOW makes unresolved functions fail here and not in the middle of a run; RTLD_LOCAL keeps
  // one image's symbols from resolving another's.
  handle_ = dlopen(fdPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    error_ = "cannot load image " + path + ": " + dlerror();
    return;
  }
  entry_ = reinterpret_cast<EntryPoint>(dlsym(handle_, "SioDriverEntryPoint"));
  if (entry_ == nullptr) {
    error_ = "image has no SioDriverEntryPoint";
    return;
  }
  Dl_info info;
  // dladdr reports success as nonzero, dlinfo below as zero. Failure of either is no load error:
  // base_ or size_ keeps its initial value.
  if (dladdr(reinterpret_cast<void *>(entry_), &info) != 0) {
    base_ = info.dli_fbase;
  }
  struct link_map *map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
    // This is the file's size in bytes, not the extent of its mapping.
    size_ = bytes.size();
  }
}

// Pointers from entryPoint(), base() and symbol() are invalid from here on.
LoadedHostImage::~LoadedHostImage() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
  if (fd_ >= 0) {
    close(fd_);
  }
}

// Fills the table inside this copy of the image, so each load needs its own call. An image that
// does not export the table is left as it is.
void LoadedHostImage::connectHardware() {
  auto *table = static_cast<HOST_HARDWARE *>(symbol(HOST_HARDWARE_SYMBOL));
  if (table == nullptr) {
    return;
  }
  *table = hostHardware();
}

// The null test matters: glibc takes a null handle as RTLD_DEFAULT and would search the whole
// process.
void *LoadedHostImage::symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace sim
