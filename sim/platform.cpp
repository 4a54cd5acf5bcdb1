// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "platform.h"

#include <cstring>
#include <fstream>

#include "sim/firmware/event_queue.h"
#include "sim/firmware/fault_log.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/firmware/firmware_volume.h"
#include "sim/firmware/memory.h"
#include "sim/firmware/nv_store.h"
#include "sim/firmware/pcd_database.h"
#include "sim/firmware/platform_language.h"
#include "sim/firmware/protocol_database.h"
#include "sim/firmware/system_tables.h"
#include "sim/formats/guid_util.h"
#include "sim/formats/wire_formats.h"
#include "sim/hardware/board_hardware.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/hii/hii_database.h"
#include "sim/hii/hii_string.h"
#include "sim/images/host_image.h"
#include "sim/images/pe_loader.h"
#include "sim/services/acpi_support.h"
#include "sim/services/acpi_table_service.h"
#include "sim/services/lock_box_service.h"
#include "sim/services/pci_lpc_bridge.h"
#include "sim/services/s3_save_state.h"
#include "sim/services/smm_services.h"
#include "sim/services/standard_serial_driver.h"

namespace sim {

namespace {
// Builds one simulated machine out of its units, boots it, and runs the lifecycle of the images
// loaded on it. The constructor and reset() both end in powerOn(), which starts the variable
// store's boot and installs the firmware's protocols, so a reset platform takes the same path as a
// new one. Each loader fills an ImageRecord and hands it to addImage(); startImage() then runs the
// entry point and unloads the image if that fails. This pointer is the one piece of state shared
// between platforms: current() returns it to code that is given no platform, and it is null while
// no platform exists.
Platform *gCurrent = nullptr;
}  // namespace

// The units, in the order they are built: each takes the ones before it.
struct Platform::Units {
  // Members are initialised in the order they are declared below, not in the order of this list. A
  // unit that takes another by reference therefore has to be declared after it; events, for
  // instance, needs images, faults and numbers to exist already. Adding a unit means finding its
  // place in both the list and the declarations.
  explicit Units(const BoardConfig &board)
      : hardware(board),
        events(images, faults, numbers),
        protocols(images, events, memory, numbers),
        tables(board.systemTableRevision, events),
        pcds(board, faults),
        smm(images, memory, faults),
        lockBox(images, memory, smm),
        s3SaveState(images, memory, lockBox),
        acpiSupport(images, memory),
        acpiTable(images, memory),
        hiiDatabase(protocols, memory),
        hiiStrings(hiiDatabase),
        hiiRouting(images, memory, protocols, hiiDatabase),
        serialDriver(images, protocols, hardware.bus()) {}

  // Destruction runs in the reverse of this order, so the units declared first, which the later
  // ones refer to, outlive them.
  FaultLog faults;
  BoardHardware hardware;
  Memory memory;
  ObjectNumbers numbers;
  ImageTable images;
  EventQueue events;
  ProtocolDatabase protocols;
  SystemTables tables;
  PcdDatabase pcds;
  SmmEnvironment smm;
  LockBoxService lockBox;
  S3SaveState s3SaveState;
  AcpiSupport acpiSupport;
  AcpiTableService acpiTable;
  HiiDatabase hiiDatabase;
  HiiStringService hiiStrings;
  HiiConfigRouting hiiRouting;
  // Not in the constructor's list: the vector starts empty and Platform's constructor fills it
  // once the units its volumes refer to exist.
  std::vector<std::unique_ptr<FirmwareVolume>> volumes;
  // Built with its defaults here; installServices() gives it the board's description, and only
  // when the board has a bridge.
  PciLpcBridge lpcBridge;
  // Takes the bus out of hardware, so hardware has to be declared above it.
  StandardSerialDriver serialDriver;
};

Platform *Platform::current() { return gCurrent; }
// Leaves previous_ alone, so it does not change what the destructor restores. If A is built, then
// B, and A is made current again, destroying B still leaves A current.
void Platform::makeCurrent() { gCurrent = this; }

// units_ is built from the member board_, not from the parameter, and board_ is declared before
// it, so the copy is complete by then. The store behind nv is not owned: it has to outlive the
// platform, and powerOn() uses it without a null check.
Platform::Platform(const BoardConfig &board, NvStore *nv)
    : board_(board), nv_(nv), units_(std::make_unique<Units>(board_)) {
  // This runs after the units are built, so during their constructors current() still gives the
  // earlier platform, or null. It comes before the volumes and powerOn(), so whatever those run
  // already finds this platform.
  previous_ = gCurrent;
  gCurrent = this;
  // The protocol database is built long before the serial driver, so it cannot take the driver by
  // reference; the callback closes that loop afterwards. It captures this, which holds because a
  // Platform can be neither copied nor assigned. reset() does not set it again.
  units_->protocols.setDisconnect(
      [this](EFI_HANDLE agent, EFI_HANDLE controller) { return units_->serialDriver.stop(agent, controller); });
  auto addVolume = [&](const std::vector<FvFile> &files) {
    units_->volumes.push_back(std::make_unique<FirmwareVolume>(files, units_->images, units_->memory));
  };
  // The own volume has to be added first: ownVolumeHandle() takes the front of the vector, and
  // firmwareVolume(0) means the same one.
  addVolume(board_.ownVolume);
  for (const auto &files : board_.otherVolumes) {
    addVolume(files);
  }
  powerOn();
}

// What every boot starts from, on a new platform and on one reset.
void Platform::powerOn() {
  // The store starts its new boot before the language variables are written, so they belong to the
  // boot that is beginning.
  nv_->beginBoot();
  setPlatformLanguageVariables(*nv_, board_.platformLang);
  // Set before anything below allocates, so that the pool allocations of this boot, the TSC
  // table's among them, follow the board's choice.
  units_->memory.setPoolBelow4G(board_.poolBelow4G);
  installServices();
  // The same board flag guards the protocol in installServices(), so a board without the
  // save-state service gets neither the protocol nor the lock boxes.
  if (board_.s3SaveState) {
    units_->s3SaveState.keepInLockBoxes(board_.platformScriptLockBoxes);
  }
  if (board_.presetTscFrequencyTable) {
    void *table = nullptr;
    // Allocated anew on each boot, because reset() clears the memory unit and the configuration
    // table that pointed to the old copy. The table is exactly 8 bytes, the amount copied from the
    // board's value.
    units_->memory.allocatePool(EfiBootServicesData, 8, 0, &table);
    std::memcpy(table, &*board_.presetTscFrequencyTable, 8);
    units_->tables.installConfigurationTable(gTscFrequencyTableGuid, table);
  }
}

// Each unit goes back to the state it is built in; the images go first, so
// that nothing calls into them, and the memory last but for the mappings
// it keeps.
void Platform::reset() {
  // reset() does not touch gCurrent: with several platforms alive, choosing the current one stays
  // with makeCurrent().
  units_->images.reset();
  units_->events.reset();
  units_->protocols.reset();
  units_->numbers.reset();
  units_->tables.reset();
  // The PCDs and, further down, the hardware take the board again, since their starting state
  // depends on it.
  units_->pcds.reset(board_);
  units_->smm.reset();
  units_->lockBox.reset();
  units_->s3SaveState.reset();
  units_->acpiSupport.reset();
  units_->acpiTable.reset();
  units_->hiiDatabase.reset();
  units_->hiiRouting.reset();
  units_->serialDriver.reset();
  // The id named a record that the image table has just dropped. Zero makes
  // connectStandardSerial() register a new image in the next boot rather than look up the old one.
  serialDriverImage_ = 0;
  // The volumes are reset in place and not rebuilt, so their number, order and files stay those
  // the constructor gave them, and installServices() can publish them again.
  for (auto &volume : units_->volumes) {
    volume->reset();
  }
  units_->hardware.reset(board_);
  units_->faults.reset();
  units_->memory.reset();
  // Has to come last: it installs protocols and allocates pool in units that must already be
  // empty. The LPC bridge has no line above because installServices(), called from here, resets
  // it.
  powerOn();
}

Platform::~Platform() {
  // Images go first: nothing may call into them once the platform is gone.
  units_->images.dropCode();
  // The units are destroyed after this body, when current() already gives the earlier platform.
  // Platforms with overlapping lifetimes should go in the reverse of the order they were built in,
  // or this puts back a pointer to one that is gone.
  gCurrent = previous_;
}

// The board's volumes go on their handles in the board's order, the
// driver's own volume first.
void Platform::installServices() {
  installPlatformProtocol(gPcdProtocolGuid, units_->pcds.pcdProtocol());
  installPlatformProtocol(gEfiPcdProtocolGuid, units_->pcds.piPcdProtocol());
  installPlatformProtocol(gEfiSmmBase2ProtocolGuid, units_->smm.base2());
  installPlatformProtocol(gEfiSmmCommunicationProtocolGuid, units_->lockBox.protocol());
  if (board_.s3SaveState) {
    installPlatformProtocol(kS3SaveStateProtocol, units_->s3SaveState.protocol());
  }
  if (offersAcpiSupport(board_.acpiProtocols)) {
    installPlatformProtocol(gEfiAcpiSupportProtocolGuid, units_->acpiSupport.protocol());
  }
  if (offersAcpiTable(board_.acpiProtocols)) {
    installPlatformProtocol(kEfiAcpiTableProtocolGuid, units_->acpiTable.protocol());
  }
  installPlatformProtocol(gEfiHiiDatabaseProtocolGuid, units_->hiiDatabase.protocol());
  installPlatformProtocol(gEfiHiiStringProtocolGuid, units_->hiiStrings.protocol());
  installPlatformProtocol(gEfiHiiConfigRoutingProtocolGuid, units_->hiiRouting.protocol());
  // Each volume keeps the handle its protocol is installed on. The first volume's handle is what
  // addImage() later stores as an image's DeviceHandle, so this has to be done before any image is
  // loaded.
  for (auto &volume : units_->volumes) {
    installPlatformProtocol(gEfiFirmwareVolume2ProtocolGuid, volume->protocol(), &volume->handle);
  }
  if (board_.lpcBridge) {
    // Runs on each boot, so the bridge is back in the board's state before its protocols are
    // published.
    units_->lpcBridge.reset(*board_.lpcBridge);
    // Both installs pass the same handle variable: the first fills it in and the second adds PCI
    // I/O to that handle, so a driver that finds one interface can reach the other.
    installPlatformProtocol(gEfiDevicePathProtocolGuid, units_->lpcBridge.devicePath(), &units_->lpcBridge.handle);
    installPlatformProtocol(kPciIoProtocolGuid, units_->lpcBridge.protocol(), &units_->lpcBridge.handle);
  }
}

void Platform::connectStandardSerial() {
  // Zero stands for "not registered yet", so the driver gets its image on the first call and later
  // calls in the same boot reuse it. Registering an image gives the driver a handle and an id of
  // its own to bind under.
  if (serialDriverImage_ == 0) {
    serialDriverImage_ = registerLinkedImage("StandardSerialDxe", false).id;
  }
  units_->serialDriver.connect(serialDriverImage_, image(serialDriverImage_)->handle);
}

void Platform::installPlatformProtocol(const EFI_GUID &guid, void *interface, EFI_HANDLE *handle) {
  // An omitted protocol leaves *handle as it was. The callers do not ask first, so this one test
  // decides for all of the platform's own protocols.
  if (omitted(guid)) {
    return;
  }
  // Without a handle from the caller the protocol goes on a new handle of its own, and the local
  // variable that receives it is then dropped.
  EFI_HANDLE local = nullptr;
  // Image 0 is the platform itself, so the interface is not counted among the leftovers of
  // whichever image happens to be running.
  asImage(0, [&] { return installProtocol(handle ? handle : &local, guid, interface); });
}

void Platform::installDxeSmmReadyToLock(void *interface) {
  // The save-state unit is told twice, with false before the install and true after it.
  // Notifications run inside the install, so the two calls let it act on either side of them. Both
  // calls are made even when the board omits the protocol.
  units_->s3SaveState.dxeSmmReadyToLock(false);
  installPlatformProtocol(gEfiDxeSmmReadyToLockProtocolGuid, interface);
  units_->s3SaveState.dxeSmmReadyToLock(true);
}

EFI_STATUS Platform::closeEvent(EFI_EVENT event) {
  // Looked up before the close, because the protocol database has to be told which object was
  // closed. Only a successful close ends the notifications; a failed one leaves them in place.
  const EventObject *object = units_->events.find(event);
  EFI_STATUS status = units_->events.close(event);
  if (!EFI_ERROR(status)) {
    units_->protocols.eventClosed(object);
  }
  return status;
}

// ---- Images ---------------------------------------------------------------------

// Every image gets its handle with a loaded-image protocol; the code's
// base and size are those of the mapping that holds it (none for code
// linked into this process).
ImageRecord &Platform::addImage(std::unique_ptr<ImageRecord> record, void *base, uint64_t size) {
  // The id is set before add(), so the record is complete when it enters the table.
  record->id = units_->images.nextId();
  record->loadedImage.Revision = 0x1000;
  record->loadedImage.SystemTable = systemTable();
  record->loadedImage.DeviceHandle = ownVolumeHandle();
  record->loadedImage.ImageBase = base;
  record->loadedImage.ImageSize = size;
  record->loadedImage.ImageCodeType = EfiBootServicesCode;
  record->loadedImage.ImageDataType = EfiBootServicesData;
  EFI_HANDLE handle = nullptr;
  // The interface points into the record itself. The record lives on the heap and only its
  // unique_ptr moves into the table, so the address stays good. Starting from a null handle gives
  // each image a handle of its own.
  installProtocol(&handle, gEfiLoadedImageProtocolGuid, &record->loadedImage);
  record->handle = static_cast<HandleObject *>(handle);
  return units_->images.add(std::move(record));
}

ImageRecord &Platform::loadHostImage(const std::string &path, const std::string &name, bool smm) {
  auto record = std::make_unique<ImageRecord>();
  record->name = name;
  record->smm = smm;
  record->host = std::make_unique<LoadedHostImage>(path);
  // Base and size are read before the call: the order in which arguments are evaluated is not
  // fixed, so record could already be moved from if they were read inside it. A failed load still
  // yields a record, which startImage() refuses and loadError() explains.
  void *base = record->host->base();
  uint64_t size = record->host->size();
  return addImage(std::move(record), base, size);
}

ImageRecord &Platform::loadPeImage(const std::string &path, const std::string &name, bool smm) {
  std::string error;
  auto record = std::make_unique<ImageRecord>();
  record->name = name;
  record->smm = smm;
  record->pe = std::make_unique<LoadedPeImage>(LoadedPeImage::readFile(path, &error));
  void *base = record->pe->base();
  uint64_t size = record->pe->size();
  return addImage(std::move(record), base, size);
}

ImageRecord &Platform::registerLinkedImage(const std::string &name, bool smm) {
  auto record = std::make_unique<ImageRecord>();
  record->name = name;
  record->smm = smm;
  // With no pe and no host part there is no entry point to run: startImage() returns
  // EFI_LOAD_ERROR for such an image, and its code runs through asImage() instead.
  return addImage(std::move(record), nullptr, 0);
}

ImageRecord &Platform::loadImage(const std::string &path, const std::string &name, bool smm) {
  // The first two bytes tell a PE image from a host image.
  std::vector<uint8_t> head(2, 0);
  // A file that cannot be opened or is shorter than two bytes leaves the rest of head at zero, so
  // the test below still has two bytes to look at.
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char *>(head.data()), 2);
  return LoadedPeImage::looksLikePe(head) ? loadPeImage(path, name, smm) : loadHostImage(path, name, smm);
}

std::string Platform::loadError(const ImageRecord &image) {
  if (image.pe) {
    return image.pe->ok() ? "" : image.pe->error();
  }
  if (image.host) {
    return image.host->ok() ? "" : image.host->error();
  }
  // Reached for linked images, and also after unloadImage(), which drops both code parts. Read the
  // reason for a failed load before unloading.
  return "no image";
}

EFI_STATUS Platform::startImage(ImageRecord &image) {
  EntryPoint entry = nullptr;
  if (image.pe && image.pe->ok()) {
    entry = image.pe->entryPoint();
  } else if (image.host && image.host->ok()) {
    // Done before the entry point is called, since the driver may reach for the hardware from its
    // first instruction.
    image.host->connectHardware();
    entry = image.host->entryPoint();
  } else {
    return EFI_LOAD_ERROR;
  }
  // Running under the image's id makes what the entry point creates count as that image's, which
  // is what leftoversOf() goes by later.
  EFI_STATUS status = asImage(image.id, [&] { return entry(image.handle, systemTable()); });
  image.entryStatus = status;
  // EFI_ERROR is true for error codes only, so a driver that returns a warning stays loaded. The
  // record outlives the unload, so the caller's reference and entryStatus can still be read.
  if (EFI_ERROR(status)) {
    unloadImage(image);
  }
  return status;
}

void Platform::unloadImage(ImageRecord &image) {
  // Makes a second unload harmless to the fault log: leftovers are reported once.
  if (image.unloaded) {
    return;
  }
  // The leftovers are collected while the image is still whole, one fault for each. They are
  // reported and not cleaned up.
  for (const std::string &left : leftoversOf(image.id)) {
    fault("image " + image.name + " unloaded leaving " + left);
  }
  image.unloaded = true;
  // The protocol is withdrawn before the code is released, so no lookup finds a loaded image whose
  // mapping is gone. Releasing the code comes last because it ends the mapping that ImageBase
  // points to.
  uninstallProtocol(image.handle, gEfiLoadedImageProtocolGuid, &image.loadedImage);
  image.host.reset();
  image.pe.reset();
}

EFI_STATUS Platform::requestUnload(ImageRecord &image) {
  // A driver that set no Unload function cannot be unloaded on request; it stays as it is.
  if (image.unloaded || image.loadedImage.Unload == nullptr) {
    return EFI_UNSUPPORTED;
  }
  auto unload = image.loadedImage.Unload;
  // The handler runs as the image and gets the chance to clean up first. If it returns an error
  // the image stays loaded; otherwise whatever it left behind becomes faults in unloadImage().
  EFI_STATUS status = asImage(image.id, [&] { return unload(image.handle); });
  if (!EFI_ERROR(status)) {
    unloadImage(image);
  }
  return status;
}

std::vector<std::string> Platform::leftoversOf(int imageId) const {
  // The order is fixed: events, then protocols, then SMM, which is also the order of the faults
  // that unloadImage() records.
  std::vector<std::string> left = units_->events.leftoversOf(imageId);
  for (const std::string &entry : units_->protocols.leftoversOf(imageId)) {
    left.push_back(entry);
  }
  for (const std::string &entry : units_->smm.leftoversOf(imageId)) {
    left.push_back(entry);
  }
  return left;
}

// The accessors and forwarders of the front.
EFI_SYSTEM_TABLE *Platform::systemTable() { return units_->tables.systemTable(); }
Memory &Platform::memory() { return units_->memory; }
BoardHardware &Platform::hardware() { return units_->hardware; }
ImageTable &Platform::imageTable() { return units_->images; }
EventQueue &Platform::eventQueue() { return units_->events; }
ProtocolDatabase &Platform::protocols() { return units_->protocols; }
SystemTables &Platform::tables() { return units_->tables; }
PcdDatabase &Platform::pcds() { return units_->pcds; }
SmmEnvironment &Platform::smm() { return units_->smm; }
const SmmEnvironment &Platform::smm() const { return units_->smm; }
LockBoxService &Platform::lockBox() { return units_->lockBox; }
const LockBoxService &Platform::lockBox() const { return units_->lockBox; }
S3SaveState &Platform::s3SaveState() { return units_->s3SaveState; }
const S3SaveState &Platform::s3SaveState() const { return units_->s3SaveState; }
AcpiSupport &Platform::acpiSupport() { return units_->acpiSupport; }
const AcpiSupport &Platform::acpiSupport() const { return units_->acpiSupport; }
AcpiTableService &Platform::acpiTable() { return units_->acpiTable; }
const AcpiTableService &Platform::acpiTable() const { return units_->acpiTable; }
HiiDatabase &Platform::hiiDatabase() { return units_->hiiDatabase; }
const HiiDatabase &Platform::hiiDatabase() const { return units_->hiiDatabase; }
HiiStringService &Platform::hiiStrings() { return units_->hiiStrings; }
HiiConfigRouting &Platform::hiiRouting() { return units_->hiiRouting; }
const HiiConfigRouting &Platform::hiiRouting() const { return units_->hiiRouting; }
PciLpcBridge &Platform::lpcBridge() { return units_->lpcBridge; }
StandardSerialDriver &Platform::serialDriver() { return units_->serialDriver; }
// at() throws std::out_of_range for an index past the last volume, so callers should stay below
// firmwareVolumeCount().
FirmwareVolume &Platform::firmwareVolume(size_t index) { return *units_->volumes.at(index); }
const FirmwareVolume &Platform::firmwareVolume(size_t index) const { return *units_->volumes.at(index); }
size_t Platform::firmwareVolumeCount() const { return units_->volumes.size(); }
EFI_HANDLE Platform::ownVolumeHandle() const {
  // Null until the constructor has added the first volume.
  return units_->volumes.empty() ? nullptr : units_->volumes.front()->handle;
}
IoBus &Platform::bus() { return units_->hardware.bus(); }
ChipF81216A *Platform::chip() { return units_->hardware.chip(); }
PciExpressConfig &Platform::pcie() { return units_->hardware.pcie(); }
PmTimer &Platform::pmTimer() { return units_->hardware.pmTimer(); }
uint64_t Platform::timeStamp() { return units_->hardware.timeStamp(); }
const std::vector<std::unique_ptr<ImageRecord>> &Platform::images() const { return units_->images.records(); }
int Platform::currentImage() const { return units_->images.current(); }
ImageRecord *Platform::image(int id) { return units_->images.find(id); }
EFI_STATUS Platform::createEvent(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY function, const void *context,
                                 const EFI_GUID *group, EFI_EVENT *event) {
  return units_->events.create(type, tpl, function, context, group, event);
}
EFI_STATUS Platform::signalEvent(EFI_EVENT event) { return units_->events.signal(event); }
void Platform::signalGroup(const EFI_GUID &group) { units_->events.signalGroup(group); }
const std::vector<std::unique_ptr<EventObject>> &Platform::events() const { return units_->events.all(); }
EFI_STATUS Platform::installProtocol(EFI_HANDLE *handle, const EFI_GUID &guid, void *interface) {
  return units_->protocols.install(handle, guid, interface);
}
EFI_STATUS Platform::uninstallProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void *interface) {
  return units_->protocols.uninstall(handle, guid, interface);
}
EFI_STATUS Platform::handleProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void **interface) {
  return units_->protocols.handleProtocol(handle, guid, interface);
}
EFI_STATUS Platform::locateProtocol(const EFI_GUID &guid, void *registration, void **interface) {
  return units_->protocols.locateProtocol(guid, registration, interface);
}
EFI_STATUS Platform::registerProtocolNotify(const EFI_GUID &guid, EFI_EVENT event, void **registration) {
  return units_->protocols.registerNotify(guid, event, registration);
}
std::vector<HandleObject *> Platform::handlesWith(const EFI_GUID &guid) const {
  return units_->protocols.handlesWith(guid);
}
const std::vector<std::unique_ptr<HandleObject>> &Platform::handles() const { return units_->protocols.handles(); }
const std::vector<std::unique_ptr<NotifyRegistration>> &Platform::registrations() const {
  return units_->protocols.registrations();
}
uint64_t Platform::pcd64(const EFI_GUID &space, uint64_t token) const { return units_->pcds.get64(space, token); }
bool Platform::pcd64Declared(const EFI_GUID &space, uint64_t token) const {
  return units_->pcds.declared64(space, token);
}
void Platform::fault(const std::string &what) { units_->faults.add(what); }
const std::vector<PlatformFault> &Platform::faults() const { return units_->faults.all(); }

}  // namespace sim
