// The emulated platform. One Platform is one simulated boot: a small front
// over units that each do one job and own their state,
//   BoardHardware     the board: port bus, chip, PM timer, PCI Express, TSC
//   Memory            pages and pool
//   ImageTable        the loaded images and which of them runs
//   EventQueue        events, the TPL and the dispatch of notifications
//   ProtocolDatabase  handles, interfaces and protocol notifications
//   SystemTables      system table, service tables, configuration table
//   PcdDatabase       the PCDs and the two PCD protocols
//   FaultLog          what the platform noticed that firmware would crash on
// and the firmware's own services: SmmEnvironment (SMM base 2, the SMM
// system table and database), LockBoxService (SMM communication),
// S3SaveState (the platform's own boot-script writer, on boards that offer
// it), AcpiSupport and AcpiTableService (the ACPI protocols the board
// offers), HiiDatabase and HiiStringService (the HII database and string
// protocols), HiiConfigRouting (the HII configuration routing)
// and one FirmwareVolume per volume of the board; with a board that has
// one, PciLpcBridge (the LPC bridge's PCI I/O handle), and the firmware's
// StandardSerialDriver, which binds when the boot flow connects it. The front
// wires the units together, runs the images' lifecycle, which spans
// several units, and forwards the calls the tests and the tool make. The
// service tables' functions and the hardware layer of the images reach the
// platform through Platform::current().
//
// A service of the emulated firmware that owns a protocol has one shape:
//  - a class (a .h/.cpp pair of its own under sim/) that keeps all of
//    its state as members and takes the units it needs by reference in its
//    constructor, so that building it anew resets it;
//  - its EFI protocol struct lives in a ProtocolSlot member
//    (firmware_protocol.h), which the constructor fills with the class's
//    private static EFIAPI thunks; a thunk finds its object with
//    Slot::ownerOf(This);
//  - a protocol whose functions take no This (the PCD protocols, the SMM
//    system table) needs no slot: its struct is a plain member, and its
//    thunks reach the object through Platform::current() and the
//    platform's accessor;
//  - the Platform holds the object as a member, installs it in
//    installServices() through installPlatformProtocol() (which leaves out
//    a protocol the board omits), and offers one accessor for tests and
//    the tool, e.g. lockBox().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../platform/uefi/uefi_protocols.h"
#include "acpi_support.h"
#include "acpi_table_service.h"
#include "board_config.h"
#include "board_hardware.h"
#include "event_queue.h"
#include "fault_log.h"
#include "firmware_volume.h"
#include "guid_util.h"
#include "hii_config_routing.h"
#include "hii_database.h"
#include "hii_string.h"
#include "image_table.h"
#include "lock_box_service.h"
#include "memory.h"
#include "nv_store.h"
#include "pcd_database.h"
#include "pci_lpc_bridge.h"
#include "protocol_database.h"
#include "s3_save_state.h"
#include "smm_services.h"
#include "standard_serial_driver.h"
#include "system_tables.h"

namespace sim {

class Platform {
 public:
  explicit Platform(const BoardConfig &board, NvStore *nv);
  ~Platform();
  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;
  // Brings the platform back, in place, to the state a new Platform of the
  // same board and variable store is in: its images are dropped, every
  // unit resets its own state and the boot starts over. A fuzz target runs
  // one boot per input this way.
  void reset();

  // The platform that the firmware tables and the hardware layer reach.
  static Platform *current();
  // Makes this platform the current one again, for a process that keeps
  // several alive (a fuzz target with one platform per kind of firmware).
  void makeCurrent();

  const BoardConfig &board() const { return board_; }
  EFI_SYSTEM_TABLE *systemTable() { return tables_.systemTable(); }
  NvStore &nv() { return *nv_; }
  Memory &memory() { return memory_; }

  // The units.
  BoardHardware &hardware() { return hardware_; }
  ImageTable &imageTable() { return images_; }
  EventQueue &eventQueue() { return events_; }
  ProtocolDatabase &protocols() { return protocols_; }
  SystemTables &tables() { return tables_; }
  PcdDatabase &pcds() { return pcds_; }

  // The firmware's own services.
  SmmEnvironment &smm() { return smm_; }
  const SmmEnvironment &smm() const { return smm_; }
  LockBoxService &lockBox() { return lockBox_; }
  const LockBoxService &lockBox() const { return lockBox_; }
  S3SaveState &s3SaveState() { return s3SaveState_; }
  const S3SaveState &s3SaveState() const { return s3SaveState_; }
  AcpiSupport &acpiSupport() { return acpiSupport_; }
  const AcpiSupport &acpiSupport() const { return acpiSupport_; }
  AcpiTableService &acpiTable() { return acpiTable_; }
  const AcpiTableService &acpiTable() const { return acpiTable_; }
  // The registered HII package lists, by handle, as bytes and parsed.
  HiiDatabase &hiiDatabase() { return hiiDatabase_; }
  const HiiDatabase &hiiDatabase() const { return hiiDatabase_; }
  HiiStringService &hiiStrings() { return hiiStrings_; }
  HiiConfigRouting &hiiRouting() { return hiiRouting_; }
  const HiiConfigRouting &hiiRouting() const { return hiiRouting_; }
  // The LPC bridge's PCI handle (installed only when the board has one) and
  // the standard serial driver; connectStandardSerial() binds it to the
  // Super I/O children, running as an image of its own.
  PciLpcBridge &lpcBridge() { return lpcBridge_; }
  StandardSerialDriver &serialDriver() { return serialDriver_; }
  void connectStandardSerial();
  // The board's volumes: the driver's own volume first, then the others.
  FirmwareVolume &firmwareVolume(size_t index) { return *volumes_.at(index); }
  const FirmwareVolume &firmwareVolume(size_t index) const { return *volumes_.at(index); }
  size_t firmwareVolumeCount() const { return volumes_.size(); }
  // The own volume's handle, every loaded image's DeviceHandle.
  EFI_HANDLE ownVolumeHandle() const { return volumes_.empty() ? nullptr : volumes_.front()->handle; }

  // The board.
  IoBus &bus() { return hardware_.bus(); }
  ChipF81216A *chip() { return hardware_.chip(); }
  PciExpressConfig &pcie() { return hardware_.pcie(); }
  PmTimer &pmTimer() { return hardware_.pmTimer(); }
  uint64_t timeStamp() { return hardware_.timeStamp(); }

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
  const std::vector<std::unique_ptr<ImageRecord>> &images() const { return images_.records(); }
  int currentImage() const { return images_.current(); }
  ImageRecord *image(int id) { return images_.find(id); }
  // Runs f as if code of image `id` were executing.
  template <class F>
  auto asImage(int id, F f) {
    return images_.runAs(id, f);
  }
  // Lists what an image left behind: open events, active protocol
  // notifications, installed interfaces and SMM notifications it owns.
  std::vector<std::string> leftoversOf(int imageId) const;

  // Events.
  EFI_STATUS createEvent(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY function, const void *context,
                         const EFI_GUID *group, EFI_EVENT *event) {
    return events_.create(type, tpl, function, context, group, event);
  }
  EFI_STATUS signalEvent(EFI_EVENT event) { return events_.signal(event); }
  // Closing an event also ends the protocol notifications it was given.
  EFI_STATUS closeEvent(EFI_EVENT event);
  void signalGroup(const EFI_GUID &group) { events_.signalGroup(group); }
  const std::vector<std::unique_ptr<EventObject>> &events() const { return events_.all(); }

  // Protocol database.
  EFI_STATUS installProtocol(EFI_HANDLE *handle, const EFI_GUID &guid, void *interface) {
    return protocols_.install(handle, guid, interface);
  }
  EFI_STATUS uninstallProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void *interface) {
    return protocols_.uninstall(handle, guid, interface);
  }
  EFI_STATUS handleProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void **interface) {
    return protocols_.handleProtocol(handle, guid, interface);
  }
  EFI_STATUS locateProtocol(const EFI_GUID &guid, void *registration, void **interface) {
    return protocols_.locateProtocol(guid, registration, interface);
  }
  EFI_STATUS registerProtocolNotify(const EFI_GUID &guid, EFI_EVENT event, void **registration) {
    return protocols_.registerNotify(guid, event, registration);
  }
  std::vector<HandleObject *> handlesWith(const EFI_GUID &guid) const { return protocols_.handlesWith(guid); }
  const std::vector<std::unique_ptr<HandleObject>> &handles() const { return protocols_.handles(); }
  const std::vector<std::unique_ptr<NotifyRegistration>> &registrations() const { return protocols_.registrations(); }
  // Installs one of the platform's own protocols, as the platform's code,
  // unless the board leaves it out.
  void installPlatformProtocol(const EFI_GUID &guid, void *interface, EFI_HANDLE *handle = nullptr);
  bool omitted(const EFI_GUID &guid) const { return board_.omittedProtocols.count(guid) != 0; }

  // PCDs.
  uint64_t pcd64(const EFI_GUID &space, uint64_t token) const { return pcds_.get64(space, token); }
  bool pcd64Declared(const EFI_GUID &space, uint64_t token) const { return pcds_.declared64(space, token); }

  // Faults noticed while the boot ran.
  void fault(const std::string &what) { faults_.add(what); }
  const std::vector<PlatformFault> &faults() const { return faults_.all(); }

 private:
  ImageRecord &addImage(std::unique_ptr<ImageRecord> record, void *base, uint64_t size);
  void powerOn();
  void installServices();

  BoardConfig board_;
  NvStore *nv_;
  FaultLog faults_;
  BoardHardware hardware_;
  Memory memory_;
  ObjectNumbers numbers_;
  ImageTable images_;
  EventQueue events_;
  ProtocolDatabase protocols_;
  SystemTables tables_;
  PcdDatabase pcds_;
  SmmEnvironment smm_;
  LockBoxService lockBox_;
  S3SaveState s3SaveState_;
  AcpiSupport acpiSupport_;
  AcpiTableService acpiTable_;
  HiiDatabase hiiDatabase_;
  HiiStringService hiiStrings_;
  HiiConfigRouting hiiRouting_;
  std::vector<std::unique_ptr<FirmwareVolume>> volumes_;
  PciLpcBridge lpcBridge_;
  StandardSerialDriver serialDriver_;
  int serialDriverImage_ = 0;
  Platform *previous_;
};

std::string statusName(EFI_STATUS status);

}  // namespace sim
