// The emulated platform: boot and runtime services, the handle and
// protocol database, events, configuration tables, PCDs, variables, the
// loaded images, and the hardware models the images reach through their
// port and processor layer. One Platform is one simulated boot.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../platform/uefi/uefi_protocols.h"
#include "chip_f81216a.h"
#include "chipset.h"
#include "firmware_volume.h"
#include "guid_util.h"
#include "io_bus.h"
#include "memory.h"
#include "nv_store.h"

namespace sim {

// What the emulated board is made of.
struct BoardConfig {
  std::optional<uint16_t> chipPort = 0x4E;  // empty: no chip answers anywhere
  uint8_t chipId1 = 0x02;
  uint8_t chipId2 = 0x16;
  uint32_t systemTableRevision = (2u << 16) | 70u;
  uint64_t tscHz = 2400000000ull;
  uint32_t pmTimerStart = 0x123456;
  bool pmTimerFrozen = false;
  uint8_t pmControl = 0x00;  // PCI register 0x44 of the PM function at power-on
  std::optional<uint64_t> presetTscFrequencyTable;
  std::optional<std::vector<uint8_t>> boardTable;  // pointer PCD token 209
  std::map<uint64_t, std::vector<uint8_t>> extraPointerPcds;
  std::set<EFI_GUID, GuidLess> omittedProtocols;  // platform protocols left out
  bool poolBelow4G = false;
  // Firmware volumes: the files of the volume the driver is loaded from,
  // then those of each other volume.
  std::vector<FvFile> ownVolume;
  std::vector<std::vector<FvFile>> otherVolumes;
  // The board's PCD database declares the two 64-bit tokens of the shared
  // boot-script state (as firmware that carries that writer does).
  bool bootScriptPcdsDeclared = true;
};

struct EventObject {
  uint32_t type;
  EFI_TPL tpl;
  EFI_EVENT_NOTIFY function;
  const void *context;
  bool hasGroup;
  EFI_GUID group;
  int owner;
  bool signaled = false;
  bool closed = false;
  uint64_t serial;
  unsigned notifications = 0;  // times its function ran
};

struct InterfaceEntry {
  EFI_GUID guid;
  void *interface;
  int owner;
};

struct HandleObject {
  uint64_t serial;
  std::vector<InterfaceEntry> interfaces;
};

struct NotifyRegistration {
  EFI_GUID guid;
  EventObject *event;
  std::deque<HandleObject *> pending;
  int owner;
  bool active = true;
};

struct Pcd64Less {
  bool operator()(const std::pair<EFI_GUID, uint64_t> &a, const std::pair<EFI_GUID, uint64_t> &b) const {
    if (!sameGuid(a.first, b.first)) {
      return GuidLess{}(a.first, b.first);
    }
    return a.second < b.second;
  }
};

class LoadedHostImage;
class LoadedPeImage;

struct ImageRecord {
  int id;
  std::string name;
  bool smm = false;
  HandleObject *handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL loadedImage{};
  std::unique_ptr<LoadedHostImage> host;
  std::unique_ptr<LoadedPeImage> pe;  // the firmware image itself, when loaded as one
  bool unloaded = false;
  std::optional<EFI_STATUS> entryStatus;
};

// Something the platform noticed that real firmware would crash or hang on.
struct PlatformFault {
  std::string what;
};

class Platform {
 public:
  explicit Platform(const BoardConfig &board, NvStore *nv);
  ~Platform();
  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

  // The platform that the firmware tables and the hardware layer reach.
  static Platform *current();

  EFI_SYSTEM_TABLE *systemTable() { return &systemTable_; }
  const BoardConfig &board() const { return board_; }
  IoBus &bus() { return bus_; }
  ChipF81216A *chip() { return chip_.get(); }
  PciExpressConfig &pcie() { return pcie_; }
  PmTimer &pmTimer() { return *pmTimer_; }
  Memory &memory() { return memory_; }
  NvStore &nv() { return *nv_; }
  uint64_t timeStamp();

  // Images.
  ImageRecord &loadHostImage(const std::string &path, const std::string &name, bool smm = false);
  // Loads the PE32+ firmware image at `path`.
  ImageRecord &loadPeImage(const std::string &path, const std::string &name, bool smm = false);
  // Loads a PE image or a host image, whichever the file holds;
  // loadError() says why a load failed (empty when it did not).
  ImageRecord &loadImage(const std::string &path, const std::string &name, bool smm = false);
  // An image whose code is linked into this process (the fuzz targets run
  // driver routines this way): it has a handle and a loaded image, and code
  // run with asImage() counts as its own, in SMM or not.
  ImageRecord &registerLinkedImage(const std::string &name, bool smm);
  static std::string loadError(const ImageRecord &image);
  EFI_STATUS startImage(ImageRecord &image);
  // What the firmware does with a driver whose entry point failed, or on
  // an unload request: the image goes away.
  void unloadImage(ImageRecord &image);
  EFI_STATUS requestUnload(ImageRecord &image);
  const std::vector<std::unique_ptr<ImageRecord>> &images() const { return images_; }
  int currentImage() const { return currentImage_; }
  ImageRecord *image(int id);
  bool currentImageInSmm();
  bool isPeImage(int id);
  static void enterPeCode();
  static void leavePeCode();
  // Runs f as if code of image `id` were executing.
  template <class F>
  auto asImage(int id, F f) {
    int saved = currentImage_;
    currentImage_ = id;
    // Code of a PE image reads the time-stamp counter through the trap.
    bool pe = isPeImage(id);
    struct Restore {
      int &slot;
      int value;
      bool pe;
      ~Restore() {
        slot = value;
        if (pe) {
          leavePeCode();
        }
      }
    } restore{currentImage_, saved, pe};
    if (pe) {
      enterPeCode();
    }
    return f();
  }

  // Events.
  EFI_STATUS createEvent(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY function, const void *context,
                         const EFI_GUID *group, EFI_EVENT *event);
  EFI_STATUS signalEvent(EFI_EVENT event);
  EFI_STATUS closeEvent(EFI_EVENT event);
  EFI_TPL raiseTpl(EFI_TPL tpl);
  void restoreTpl(EFI_TPL tpl);
  void signalGroup(const EFI_GUID &group);
  EventObject *findEvent(EFI_EVENT event);
  const std::vector<std::unique_ptr<EventObject>> &events() const { return events_; }
  const std::vector<std::unique_ptr<NotifyRegistration>> &registrations() const { return registrations_; }

  // Protocol database.
  EFI_STATUS installProtocol(EFI_HANDLE *handle, const EFI_GUID &guid, void *interface);
  EFI_STATUS uninstallProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void *interface);
  EFI_STATUS handleProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void **interface);
  EFI_STATUS locateProtocol(const EFI_GUID &guid, void *registration, void **interface);
  EFI_STATUS registerProtocolNotify(const EFI_GUID &guid, EFI_EVENT event, void **registration);
  std::vector<HandleObject *> handlesWith(const EFI_GUID &guid) const;
  EFI_STATUS locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *guid, void *key, UINTN *count,
                                EFI_HANDLE **buffer);
  EFI_STATUS locateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *guid, void *key, UINTN *size,
                          EFI_HANDLE *buffer);
  EFI_STATUS locateDevicePath(const EFI_GUID &guid, EFI_DEVICE_PATH_PROTOCOL **path, EFI_HANDLE *device);
  HandleObject *findHandle(EFI_HANDLE handle) const;
  const std::vector<std::unique_ptr<HandleObject>> &handles() const { return handles_; }
  // Installs one of the platform's own protocols unless the board leaves it out.
  void installPlatformProtocol(const EFI_GUID &guid, void *interface, EFI_HANDLE *handle = nullptr);
  bool omitted(const EFI_GUID &guid) const { return board_.omittedProtocols.count(guid) != 0; }

  // Configuration table.
  EFI_STATUS installConfigurationTable(const EFI_GUID &guid, void *table);

  // PCDs.
  void *pointerPcd(uint64_t token) const;
  size_t pointerPcdSize(uint64_t token) const;
  uint64_t pcd64(const EFI_GUID &space, uint64_t token) const;
  void setPcd64(const EFI_GUID &space, uint64_t token, uint64_t value);
  // The 64-bit tokens the database declares: those of the board and any a
  // test set. The next declared token of a space after `token` (0: the
  // first), or 0 when there is none.
  bool pcd64Declared(const EFI_GUID &space, uint64_t token) const;
  uint64_t nextPcd64Token(const EFI_GUID &space, uint64_t token) const;

  // Faults noticed while the boot ran.
  void fault(const std::string &what) { faults_.push_back({what}); }
  const std::vector<PlatformFault> &faults() const { return faults_; }

  // Lists what an image left behind: open events, active protocol
  // notifications and installed interfaces it owns.
  std::vector<std::string> leftoversOf(int imageId) const;

 private:
  ImageRecord &addImage(std::unique_ptr<ImageRecord> record, void *base, uint64_t size);
  void setUpTables();
  void markSignaled(EventObject *event);
  void dispatchPending();
  void notifyRegistrations(const EFI_GUID &guid, HandleObject *handle);

  BoardConfig board_;
  NvStore *nv_;
  IoBus bus_;
  std::unique_ptr<ChipF81216A> chip_;
  std::unique_ptr<PmTimer> pmTimer_;
  PciExpressConfig pcie_;
  Memory memory_;

  EFI_SYSTEM_TABLE systemTable_{};
  EFI_BOOT_SERVICES bootServices_{};
  EFI_RUNTIME_SERVICES runtimeServices_{};
  std::vector<EFI_CONFIGURATION_TABLE> configTables_;
  // The system table points into this copy, rebuilt on every change.
  std::unique_ptr<EFI_CONFIGURATION_TABLE[]> configTableArray_;

  std::vector<std::unique_ptr<EventObject>> events_;
  std::vector<EventObject *> pending_;
  std::vector<std::unique_ptr<HandleObject>> handles_;
  std::vector<std::unique_ptr<NotifyRegistration>> registrations_;
  std::vector<std::unique_ptr<ImageRecord>> images_;
  std::vector<std::vector<uint8_t>> pointerPcdStorage_;
  std::map<uint64_t, std::pair<void *, size_t>> pointerPcds_;
  std::map<std::pair<EFI_GUID, uint64_t>, uint64_t, Pcd64Less> pcd64_;
  std::vector<PlatformFault> faults_;

  EFI_TPL tpl_ = TPL_APPLICATION;
  int currentImage_ = 0;
  uint64_t serial_ = 0;
  Platform *previous_;

 public:
  // Platform-owned protocol instances live here so that they outlive every
  // call into an image.
  struct Services;
  std::unique_ptr<Services> services_;
};

std::string statusName(EFI_STATUS status);

}  // namespace sim
