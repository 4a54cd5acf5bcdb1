#include "platform.h"

#include <cstring>
#include <fstream>

#include "firmware_tables.h"
#include "host_image.h"
#include "pe_loader.h"
#include "platform_language.h"
#include "wire_formats.h"

namespace sim {

namespace {
Platform *gCurrent = nullptr;
}  // namespace

Platform *Platform::current() { return gCurrent; }
void Platform::makeCurrent() { gCurrent = this; }

Platform::Platform(const BoardConfig &board, NvStore *nv)
    : board_(board),
      nv_(nv),
      hardware_(board_),
      events_(images_, faults_, numbers_),
      protocols_(images_, events_, memory_, numbers_),
      tables_(board_.systemTableRevision, events_),
      pcds_(board_, faults_),
      smm_(images_, memory_, faults_),
      lockBox_(images_, memory_, smm_),
      s3SaveState_(images_),
      acpiSupport_(images_, memory_),
      acpiTable_(images_, memory_),
      hiiDatabase_(protocols_, memory_),
      hiiStrings_(hiiDatabase_),
      hiiRouting_(images_, memory_, protocols_, hiiDatabase_),
      serialDriver_(images_, protocols_, hardware_.bus()) {
  previous_ = gCurrent;
  gCurrent = this;
  protocols_.setDisconnect(
      [this](EFI_HANDLE agent, EFI_HANDLE controller) { return serialDriver_.stop(agent, controller); });
  auto addVolume = [&](const std::vector<FvFile> &files) {
    volumes_.push_back(std::make_unique<FirmwareVolume>(files, images_, memory_));
  };
  addVolume(board_.ownVolume);
  for (const auto &files : board_.otherVolumes) {
    addVolume(files);
  }
  powerOn();
}

// What every boot starts from, on a new platform and on one reset.
void Platform::powerOn() {
  nv_->beginBoot();
  setPlatformLanguageVariables(*nv_, board_.platformLang);
  memory_.setPoolBelow4G(board_.poolBelow4G);
  installServices();
  if (board_.presetTscFrequencyTable) {
    void *table = nullptr;
    memory_.allocatePool(EfiBootServicesData, 8, 0, &table);
    std::memcpy(table, &*board_.presetTscFrequencyTable, 8);
    tables_.installConfigurationTable(gTscFrequencyTableGuid, table);
  }
}

// Each unit goes back to the state it is built in; the images go first, so
// that nothing calls into them, and the memory last but for the mappings
// it keeps.
void Platform::reset() {
  images_.reset();
  events_.reset();
  protocols_.reset();
  numbers_.reset();
  tables_.reset();
  pcds_.reset(board_);
  smm_.reset();
  lockBox_.reset();
  s3SaveState_.reset();
  acpiSupport_.reset();
  acpiTable_.reset();
  hiiDatabase_.reset();
  hiiRouting_.reset();
  serialDriver_.reset();
  serialDriverImage_ = 0;
  for (auto &volume : volumes_) {
    volume->reset();
  }
  hardware_.reset(board_);
  faults_.reset();
  memory_.reset();
  powerOn();
}

Platform::~Platform() {
  // Images go first: nothing may call into them once the platform is gone.
  images_.dropCode();
  gCurrent = previous_;
}

// The board's volumes go on their handles in the board's order, the
// driver's own volume first.
void Platform::installServices() {
  installPlatformProtocol(gPcdProtocolGuid, pcds_.pcdProtocol());
  installPlatformProtocol(gEfiPcdProtocolGuid, pcds_.piPcdProtocol());
  installPlatformProtocol(gEfiSmmBase2ProtocolGuid, smm_.base2());
  installPlatformProtocol(gEfiSmmCommunicationProtocolGuid, lockBox_.protocol());
  if (board_.s3SaveState) {
    installPlatformProtocol(kS3SaveStateProtocol, s3SaveState_.protocol());
  }
  if (offersAcpiSupport(board_.acpiProtocols)) {
    installPlatformProtocol(gEfiAcpiSupportProtocolGuid, acpiSupport_.protocol());
  }
  if (offersAcpiTable(board_.acpiProtocols)) {
    installPlatformProtocol(kEfiAcpiTableProtocolGuid, acpiTable_.protocol());
  }
  installPlatformProtocol(gEfiHiiDatabaseProtocolGuid, hiiDatabase_.protocol());
  installPlatformProtocol(gEfiHiiStringProtocolGuid, hiiStrings_.protocol());
  installPlatformProtocol(gEfiHiiConfigRoutingProtocolGuid, hiiRouting_.protocol());
  for (auto &volume : volumes_) {
    installPlatformProtocol(gEfiFirmwareVolume2ProtocolGuid, volume->protocol(), &volume->handle);
  }
  if (board_.lpcBridge) {
    lpcBridge_.reset(*board_.lpcBridge);
    installPlatformProtocol(gEfiDevicePathProtocolGuid, lpcBridge_.devicePath(), &lpcBridge_.handle);
    installPlatformProtocol(kPciIoProtocolGuid, lpcBridge_.protocol(), &lpcBridge_.handle);
  }
}

void Platform::connectStandardSerial() {
  if (serialDriverImage_ == 0) {
    serialDriverImage_ = registerLinkedImage("StandardSerialDxe", false).id;
  }
  serialDriver_.connect(serialDriverImage_, image(serialDriverImage_)->handle);
}

void Platform::installPlatformProtocol(const EFI_GUID &guid, void *interface, EFI_HANDLE *handle) {
  if (omitted(guid)) {
    return;
  }
  EFI_HANDLE local = nullptr;
  asImage(0, [&] { return installProtocol(handle ? handle : &local, guid, interface); });
}

EFI_STATUS Platform::closeEvent(EFI_EVENT event) {
  const EventObject *object = events_.find(event);
  EFI_STATUS status = events_.close(event);
  if (!EFI_ERROR(status)) {
    protocols_.eventClosed(object);
  }
  return status;
}

// ---- Images ---------------------------------------------------------------------

// Every image gets its handle with a loaded-image protocol; the code's
// base and size are those of the mapping that holds it (none for code
// linked into this process).
ImageRecord &Platform::addImage(std::unique_ptr<ImageRecord> record, void *base, uint64_t size) {
  record->id = images_.nextId();
  record->loadedImage.Revision = 0x1000;
  record->loadedImage.SystemTable = systemTable();
  record->loadedImage.DeviceHandle = ownVolumeHandle();
  record->loadedImage.ImageBase = base;
  record->loadedImage.ImageSize = size;
  record->loadedImage.ImageCodeType = EfiBootServicesCode;
  record->loadedImage.ImageDataType = EfiBootServicesData;
  EFI_HANDLE handle = nullptr;
  installProtocol(&handle, gEfiLoadedImageProtocolGuid, &record->loadedImage);
  record->handle = static_cast<HandleObject *>(handle);
  return images_.add(std::move(record));
}

ImageRecord &Platform::loadHostImage(const std::string &path, const std::string &name, bool smm) {
  auto record = std::make_unique<ImageRecord>();
  record->name = name;
  record->smm = smm;
  record->host = std::make_unique<LoadedHostImage>(path);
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
  return addImage(std::move(record), nullptr, 0);
}

ImageRecord &Platform::loadImage(const std::string &path, const std::string &name, bool smm) {
  // The first two bytes tell a PE image from a host image.
  std::vector<uint8_t> head(2, 0);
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
  return "no image";
}

EFI_STATUS Platform::startImage(ImageRecord &image) {
  EntryPoint entry = nullptr;
  if (image.pe && image.pe->ok()) {
    entry = image.pe->entryPoint();
  } else if (image.host && image.host->ok()) {
    image.host->connectHardware();
    entry = image.host->entryPoint();
  } else {
    return EFI_LOAD_ERROR;
  }
  EFI_STATUS status = asImage(image.id, [&] { return entry(image.handle, systemTable()); });
  image.entryStatus = status;
  if (EFI_ERROR(status)) {
    unloadImage(image);
  }
  return status;
}

void Platform::unloadImage(ImageRecord &image) {
  if (image.unloaded) {
    return;
  }
  for (const std::string &left : leftoversOf(image.id)) {
    fault("image " + image.name + " unloaded leaving " + left);
  }
  image.unloaded = true;
  uninstallProtocol(image.handle, gEfiLoadedImageProtocolGuid, &image.loadedImage);
  image.host.reset();
  image.pe.reset();
}

EFI_STATUS Platform::requestUnload(ImageRecord &image) {
  if (image.unloaded || image.loadedImage.Unload == nullptr) {
    return EFI_UNSUPPORTED;
  }
  auto unload = image.loadedImage.Unload;
  EFI_STATUS status = asImage(image.id, [&] { return unload(image.handle); });
  if (!EFI_ERROR(status)) {
    unloadImage(image);
  }
  return status;
}

std::vector<std::string> Platform::leftoversOf(int imageId) const {
  std::vector<std::string> left = events_.leftoversOf(imageId);
  for (const std::string &entry : protocols_.leftoversOf(imageId)) {
    left.push_back(entry);
  }
  for (const std::string &entry : smm_.leftoversOf(imageId)) {
    left.push_back(entry);
  }
  return left;
}

}  // namespace sim
