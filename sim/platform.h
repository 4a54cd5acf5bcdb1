// SPDX-License-Identifier: BSD-2-Clause-Patent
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
// offers), HiiDatabase and HiiStringService (the HII database and
// string protocols), HiiConfigRouting (the HII configuration routing)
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
//  - the Platform holds the object among its units (in platform.cpp),
//    installs it in installServices() through installPlatformProtocol()
//    (which leaves out a protocol the board omits), and offers one
//    accessor for tests and the tool, e.g. lockBox(), whose callers
//    include the service's header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../platform/uefi/uefi_protocols.h"
#include "board_config.h"
#include "sim/firmware/image_table.h"

namespace sim {

// The units, which the front holds out of sight: a file that reaches one
// through its accessor includes the unit's own header.
class AcpiSupport;
class AcpiTableService;
class BoardHardware;
class ChipF81216A;
class EventQueue;
class FirmwareVolume;
class HiiConfigRouting;
class HiiDatabase;
class HiiStringService;
class IoBus;
class LockBoxService;
class Memory;
class NvStore;
class PcdDatabase;
class PciExpressConfig;
class PciLpcBridge;
class PmTimer;
class ProtocolDatabase;
class S3SaveState;
class SmmEnvironment;
class StandardSerialDriver;
class SystemTables;
struct EventObject;
struct NotifyRegistration;
struct PlatformFault;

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
  EFI_SYSTEM_TABLE *systemTable();
  NvStore &nv() { return *nv_; }
  Memory &memory();

  // The units.
  BoardHardware &hardware();
  ImageTable &imageTable();
  EventQueue &eventQueue();
  ProtocolDatabase &protocols();
  SystemTables &tables();
  PcdDatabase &pcds();

  // The firmware's own services.
  SmmEnvironment &smm();
  const SmmEnvironment &smm() const;
  LockBoxService &lockBox();
  const LockBoxService &lockBox() const;
  S3SaveState &s3SaveState();
  const S3SaveState &s3SaveState() const;
  AcpiSupport &acpiSupport();
  const AcpiSupport &acpiSupport() const;
  AcpiTableService &acpiTable();
  const AcpiTableService &acpiTable() const;
  // The registered HII package lists, by handle, as bytes and parsed.
  HiiDatabase &hiiDatabase();
  const HiiDatabase &hiiDatabase() const;
  HiiStringService &hiiStrings();
  HiiConfigRouting &hiiRouting();
  const HiiConfigRouting &hiiRouting() const;
  // The LPC bridge's PCI handle (installed only when the board has one) and
  // the standard serial driver; connectStandardSerial() binds it to the
  // Super I/O children, running as an image of its own.
  PciLpcBridge &lpcBridge();
  StandardSerialDriver &serialDriver();
  void connectStandardSerial();
  // The board's volumes: the driver's own volume first, then the others.
  FirmwareVolume &firmwareVolume(size_t index);
  const FirmwareVolume &firmwareVolume(size_t index) const;
  size_t firmwareVolumeCount() const;
  // The own volume's handle, every loaded image's DeviceHandle.
  EFI_HANDLE ownVolumeHandle() const;

  // The board.
  IoBus &bus();
  ChipF81216A *chip();
  PciExpressConfig &pcie();
  PmTimer &pmTimer();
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
  const std::vector<std::unique_ptr<ImageRecord>> &images() const;
  int currentImage() const;
  ImageRecord *image(int id);
  // Runs f as if code of image `id` were executing.
  template <class F>
  auto asImage(int id, F f) {
    return imageTable().runAs(id, f);
  }
  // Lists what an image left behind: open events, active protocol
  // notifications, installed interfaces and SMM notifications it owns.
  std::vector<std::string> leftoversOf(int imageId) const;

  // Events.
  EFI_STATUS createEvent(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY function, const void *context,
                         const EFI_GUID *group, EFI_EVENT *event);
  EFI_STATUS signalEvent(EFI_EVENT event);
  // Closing an event also ends the protocol notifications it was given.
  EFI_STATUS closeEvent(EFI_EVENT event);
  void signalGroup(const EFI_GUID &group);
  const std::vector<std::unique_ptr<EventObject>> &events() const;

  // Protocol database.
  EFI_STATUS installProtocol(EFI_HANDLE *handle, const EFI_GUID &guid, void *interface);
  EFI_STATUS uninstallProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void *interface);
  EFI_STATUS handleProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void **interface);
  EFI_STATUS locateProtocol(const EFI_GUID &guid, void *registration, void **interface);
  EFI_STATUS registerProtocolNotify(const EFI_GUID &guid, EFI_EVENT event, void **registration);
  std::vector<HandleObject *> handlesWith(const EFI_GUID &guid) const;
  const std::vector<std::unique_ptr<HandleObject>> &handles() const;
  const std::vector<std::unique_ptr<NotifyRegistration>> &registrations() const;
  // Installs one of the platform's own protocols, as the platform's code,
  // unless the board leaves it out.
  void installPlatformProtocol(const EFI_GUID &guid, void *interface, EFI_HANDLE *handle = nullptr);
  bool omitted(const EFI_GUID &guid) const { return board_.omittedProtocols.count(guid) != 0; }
  // The platform announces that SMM is about to be locked: the DXE SMM
  // ready-to-lock protocol with `interface`, its notifications run inside
  // the install; the platform's save-state writer saves its lock boxes
  // before or after them, as the board says.
  void installDxeSmmReadyToLock(void *interface);

  // PCDs.
  uint64_t pcd64(const EFI_GUID &space, uint64_t token) const;
  bool pcd64Declared(const EFI_GUID &space, uint64_t token) const;

  // Faults noticed while the boot ran.
  void fault(const std::string &what);
  const std::vector<PlatformFault> &faults() const;

 private:
  ImageRecord &addImage(std::unique_ptr<ImageRecord> record, void *base, uint64_t size);
  void powerOn();
  void installServices();

  BoardConfig board_;
  NvStore *nv_;
  struct Units;
  std::unique_ptr<Units> units_;
  int serialDriverImage_ = 0;
  Platform *previous_;
};

std::string statusName(EFI_STATUS status);

}  // namespace sim
