#include "platform.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "bytes.h"
#include "firmware_tables.h"
#include "host_image.h"
#include "pe_loader.h"
#include "port_trap.h"
#include "wire_formats.h"

namespace sim {

namespace {
Platform *gCurrent = nullptr;
}  // namespace

Platform *Platform::current() { return gCurrent; }

Platform::Platform(const BoardConfig &board, NvStore *nv) : board_(board), nv_(nv), pcie_(board.pmControl) {
  previous_ = gCurrent;
  gCurrent = this;
  nv_->beginBoot();
  memory_.setPoolBelow4G(board.poolBelow4G);
  if (board.chipPort) {
    chip_ = std::make_unique<ChipF81216A>(*board.chipPort, board.chipId1, board.chipId2);
    bus_.attach(chip_.get());
  }
  pmTimer_ = std::make_unique<PmTimer>(bus_.clock(), kPmTimerPort, board.pmTimerStart, board.pmTimerFrozen);
  bus_.attach(pmTimer_.get());
  if (board.boardTable) {
    pointerPcdStorage_.push_back(*board.boardTable);
    pointerPcds_[kBoardTablePcdToken] = {pointerPcdStorage_.back().data(), pointerPcdStorage_.back().size()};
  }
  for (const auto &[token, bytes] : board.extraPointerPcds) {
    pointerPcdStorage_.push_back(bytes);
    pointerPcds_[token] = {pointerPcdStorage_.back().data(), pointerPcdStorage_.back().size()};
  }
  if (board.bootScriptPcdsDeclared) {
    pcd64_[{kBootScriptPcdTokenSpace, kBootScriptDxeStateToken}] = 0;
    pcd64_[{kBootScriptPcdTokenSpace, kBootScriptSmmStateToken}] = 0;
  }
  setUpTables();
}

Platform::~Platform() {
  // Images go first: nothing may call into them once the platform is gone.
  for (auto &image : images_) {
    image->host.reset();
    image->pe.reset();
  }
  gCurrent = previous_;
}

void Platform::setUpTables() {
  services_ = makeServices(*this);
  fillBootServices(&bootServices_);
  fillRuntimeServices(&runtimeServices_);
  systemTable_.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  systemTable_.Hdr.Revision = board_.systemTableRevision;
  systemTable_.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  systemTable_.FirmwareVendor = const_cast<CHAR16 *>(u"Marlowbeck emulated platform");
  systemTable_.FirmwareRevision = 0x00010000;
  systemTable_.BootServices = &bootServices_;
  systemTable_.RuntimeServices = &runtimeServices_;
  installPlatformServices(*this);
  if (board_.presetTscFrequencyTable) {
    void *table = nullptr;
    memory_.allocatePool(EfiBootServicesData, 8, 0, &table);
    std::memcpy(table, &*board_.presetTscFrequencyTable, 8);
    installConfigurationTable(gTscFrequencyTableGuid, table);
  }
}

uint64_t Platform::timeStamp() {
  bus_.clock().advance(kTimeStampReadNanoseconds);
  unsigned __int128 ticks = static_cast<unsigned __int128>(bus_.clock().nanoseconds()) * board_.tscHz / 1000000000u;
  return static_cast<uint64_t>(ticks);
}

// ---- Images ---------------------------------------------------------------------

ImageRecord *Platform::image(int id) {
  for (auto &image : images_) {
    if (image->id == id) {
      return image.get();
    }
  }
  return nullptr;
}

bool Platform::currentImageInSmm() {
  ImageRecord *running = image(currentImage_);
  return running != nullptr && running->smm;
}

// Every image gets its handle with a loaded-image protocol; the code's
// base and size are those of the mapping that holds it (none for code
// linked into this process).
ImageRecord &Platform::addImage(std::unique_ptr<ImageRecord> record, void *base, uint64_t size) {
  record->id = static_cast<int>(images_.size()) + 1;
  record->loadedImage.Revision = 0x1000;
  record->loadedImage.SystemTable = &systemTable_;
  record->loadedImage.DeviceHandle = services_->ownVolumeHandle;
  record->loadedImage.ImageBase = base;
  record->loadedImage.ImageSize = size;
  record->loadedImage.ImageCodeType = EfiBootServicesCode;
  record->loadedImage.ImageDataType = EfiBootServicesData;
  EFI_HANDLE handle = nullptr;
  installProtocol(&handle, gEfiLoadedImageProtocolGuid, &record->loadedImage);
  record->handle = static_cast<HandleObject *>(handle);
  images_.push_back(std::move(record));
  return *images_.back();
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

bool Platform::isPeImage(int id) {
  ImageRecord *record = image(id);
  return record != nullptr && record->pe != nullptr;
}

void Platform::enterPeCode() { tscTrapEnter(); }
void Platform::leavePeCode() { tscTrapLeave(); }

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
  EFI_STATUS status = asImage(image.id, [&] { return entry(image.handle, &systemTable_); });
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
  std::vector<std::string> left;
  for (const auto &event : events_) {
    if (event->owner == imageId && !event->closed) {
      left.push_back("open event #" + std::to_string(event->serial));
    }
  }
  for (const auto &registration : registrations_) {
    if (registration->owner == imageId && registration->active) {
      left.push_back("protocol notification for " + guidToString(registration->guid));
    }
  }
  for (const auto &handle : handles_) {
    for (const auto &entry : handle->interfaces) {
      if (entry.owner == imageId) {
        left.push_back("installed protocol " + guidToString(entry.guid));
      }
    }
  }
  for (const std::string &smm : services_->smmLeftovers(imageId)) {
    left.push_back(smm);
  }
  return left;
}

// ---- Events ------------------------------------------------------------------------

EventObject *Platform::findEvent(EFI_EVENT event) {
  for (auto &candidate : events_) {
    if (candidate.get() == event) {
      return candidate->closed ? nullptr : candidate.get();
    }
  }
  return nullptr;
}

EFI_STATUS Platform::createEvent(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY function, const void *context,
                                 const EFI_GUID *group, EFI_EVENT *event) {
  if (event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool notify = (type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
  if (notify && (function == nullptr || tpl <= TPL_APPLICATION || tpl >= TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  auto object = std::make_unique<EventObject>();
  object->type = type;
  object->tpl = tpl;
  object->function = function;
  object->context = context;
  object->hasGroup = group != nullptr;
  if (group) {
    object->group = *group;
  } else if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    object->hasGroup = true;
    object->group = gEfiEventGroupExitBootServicesGuid;
  }
  object->owner = currentImage_;
  object->serial = ++serial_;
  *event = object.get();
  events_.push_back(std::move(object));
  return EFI_SUCCESS;
}

void Platform::markSignaled(EventObject *event) {
  if ((event->type & EVT_NOTIFY_SIGNAL) && !event->signaled) {
    event->signaled = true;
    pending_.push_back(event);
  } else {
    event->signaled = true;
  }
}

// Runs queued notifications whose TPL is above the current one, highest
// TPL first, each at its own TPL and as code of the image that created it.
void Platform::dispatchPending() {
  for (;;) {
    auto next = std::max_element(pending_.begin(), pending_.end(),
                                 [](EventObject *a, EventObject *b) { return a->tpl < b->tpl; });
    if (next == pending_.end() || (*next)->tpl <= tpl_) {
      return;
    }
    // Among events of the same TPL the first signalled runs first.
    EFI_TPL top = (*next)->tpl;
    next = std::find_if(pending_.begin(), pending_.end(), [top](EventObject *e) { return e->tpl == top; });
    EventObject *event = *next;
    pending_.erase(next);
    event->signaled = false;
    ImageRecord *owner = image(event->owner);
    if (owner != nullptr && owner->unloaded) {
      fault("notification of event #" + std::to_string(event->serial) + " would call into unloaded image " +
            owner->name);
      continue;
    }
    EFI_TPL saved = tpl_;
    tpl_ = event->tpl;
    event->notifications++;
    asImage(event->owner, [&] { event->function(event, const_cast<void *>(event->context)); });
    tpl_ = saved;
  }
}

void Platform::signalGroup(const EFI_GUID &group) {
  for (auto &event : events_) {
    if (!event->closed && event->hasGroup && sameGuid(event->group, group)) {
      markSignaled(event.get());
    }
  }
  dispatchPending();
}

EFI_STATUS Platform::signalEvent(EFI_EVENT handle) {
  EventObject *event = findEvent(handle);
  if (event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (event->hasGroup) {
    signalGroup(event->group);
    return EFI_SUCCESS;
  }
  markSignaled(event);
  dispatchPending();
  return EFI_SUCCESS;
}

EFI_STATUS Platform::closeEvent(EFI_EVENT handle) {
  EventObject *event = findEvent(handle);
  if (event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  event->closed = true;
  pending_.erase(std::remove(pending_.begin(), pending_.end(), event), pending_.end());
  for (auto &registration : registrations_) {
    if (registration->event == event) {
      registration->active = false;
    }
  }
  return EFI_SUCCESS;
}

EFI_TPL Platform::raiseTpl(EFI_TPL tpl) {
  EFI_TPL old = tpl_;
  if (tpl < old) {
    fault("RaiseTPL to a lower TPL");
  }
  tpl_ = tpl;
  return old;
}

void Platform::restoreTpl(EFI_TPL tpl) {
  tpl_ = tpl;
  dispatchPending();
}

// ---- Protocol database ---------------------------------------------------------------

HandleObject *Platform::findHandle(EFI_HANDLE handle) const {
  for (const auto &candidate : handles_) {
    if (candidate.get() == handle) {
      return candidate.get();
    }
  }
  return nullptr;
}

void Platform::notifyRegistrations(const EFI_GUID &guid, HandleObject *handle) {
  std::vector<EventObject *> toSignal;
  for (auto &registration : registrations_) {
    if (registration->active && sameGuid(registration->guid, guid)) {
      registration->pending.push_back(handle);
      toSignal.push_back(registration->event);
    }
  }
  for (EventObject *event : toSignal) {
    signalEvent(event);
  }
}

EFI_STATUS Platform::installProtocol(EFI_HANDLE *handle, const EFI_GUID &guid, void *interface) {
  if (handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleObject *target = nullptr;
  if (*handle == nullptr) {
    handles_.push_back(std::make_unique<HandleObject>());
    target = handles_.back().get();
    target->serial = ++serial_;
  } else {
    target = findHandle(*handle);
    if (target == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    for (const auto &entry : target->interfaces) {
      if (sameGuid(entry.guid, guid)) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  target->interfaces.push_back({guid, interface, currentImage_});
  *handle = target;
  notifyRegistrations(guid, target);
  return EFI_SUCCESS;
}

EFI_STATUS Platform::uninstallProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void *interface) {
  HandleObject *target = findHandle(handle);
  if (target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto it = std::find_if(target->interfaces.begin(), target->interfaces.end(), [&](const InterfaceEntry &entry) {
    return sameGuid(entry.guid, guid) && entry.interface == interface;
  });
  if (it == target->interfaces.end()) {
    return EFI_NOT_FOUND;
  }
  target->interfaces.erase(it);
  for (auto &registration : registrations_) {
    registration->pending.erase(std::remove(registration->pending.begin(), registration->pending.end(), target),
                                registration->pending.end());
  }
  return EFI_SUCCESS;
}

EFI_STATUS Platform::handleProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void **interface) {
  if (interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *interface = nullptr;
  HandleObject *target = findHandle(handle);
  if (target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const auto &entry : target->interfaces) {
    if (sameGuid(entry.guid, guid)) {
      *interface = entry.interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

std::vector<HandleObject *> Platform::handlesWith(const EFI_GUID &guid) const {
  std::vector<HandleObject *> found;
  for (const auto &handle : handles_) {
    for (const auto &entry : handle->interfaces) {
      if (sameGuid(entry.guid, guid)) {
        found.push_back(handle.get());
        break;
      }
    }
  }
  return found;
}

EFI_STATUS Platform::locateProtocol(const EFI_GUID &guid, void *key, void **interface) {
  if (interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *interface = nullptr;
  if (key != nullptr) {
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [key](const auto &registration) { return registration.get() == key; });
    if (it == registrations_.end()) {
      return EFI_INVALID_PARAMETER;
    }
    NotifyRegistration &registration = **it;
    while (!registration.pending.empty()) {
      HandleObject *handle = registration.pending.front();
      registration.pending.pop_front();
      if (!EFI_ERROR(handleProtocol(handle, registration.guid, interface))) {
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  for (HandleObject *handle : handlesWith(guid)) {
    return handleProtocol(handle, guid, interface);
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS Platform::registerProtocolNotify(const EFI_GUID &guid, EFI_EVENT event, void **registration) {
  EventObject *target = findEvent(event);
  if (target == nullptr || registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto object = std::make_unique<NotifyRegistration>();
  object->guid = guid;
  object->event = target;
  object->owner = currentImage_;
  *registration = object.get();
  registrations_.push_back(std::move(object));
  return EFI_SUCCESS;
}

EFI_STATUS Platform::locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *guid, void *key, UINTN *count,
                                        EFI_HANDLE **buffer) {
  if (count == nullptr || buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<HandleObject *> found;
  if (type == ByProtocol) {
    if (guid == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    found = handlesWith(*guid);
  } else if (type == AllHandles) {
    for (const auto &handle : handles_) {
      if (!handle->interfaces.empty()) {
        found.push_back(handle.get());
      }
    }
  } else if (type == ByRegisterNotify) {
    void *interface = nullptr;
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [key](const auto &registration) { return registration.get() == key; });
    if (it == registrations_.end()) {
      return EFI_INVALID_PARAMETER;
    }
    if (!(*it)->pending.empty()) {
      found.push_back((*it)->pending.front());
      (*it)->pending.pop_front();
    }
    (void)interface;
  } else {
    return EFI_INVALID_PARAMETER;
  }
  *count = 0;
  *buffer = nullptr;
  if (found.empty()) {
    return EFI_NOT_FOUND;
  }
  void *array = nullptr;
  EFI_STATUS status =
      memory_.allocatePool(EfiBootServicesData, found.size() * sizeof(EFI_HANDLE), currentImage_, &array);
  if (EFI_ERROR(status)) {
    return status;
  }
  std::memcpy(array, found.data(), found.size() * sizeof(EFI_HANDLE));
  *count = found.size();
  *buffer = static_cast<EFI_HANDLE *>(array);
  return EFI_SUCCESS;
}

EFI_STATUS Platform::locateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *guid, void *key, UINTN *size,
                                  EFI_HANDLE *buffer) {
  if (size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN count = 0;
  EFI_HANDLE *found = nullptr;
  EFI_STATUS status = locateHandleBuffer(type, guid, key, &count, &found);
  if (EFI_ERROR(status)) {
    return status;
  }
  UINTN needed = count * sizeof(EFI_HANDLE);
  bool fits = *size >= needed && buffer != nullptr;
  if (fits) {
    std::memcpy(buffer, found, needed);
  }
  *size = needed;
  memory_.freePool(found);
  return fits ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}

// Finds the handle whose device path is the longest prefix of *path, and
// moves *path past that prefix.
EFI_STATUS Platform::locateDevicePath(const EFI_GUID &guid, EFI_DEVICE_PATH_PROTOCOL **path, EFI_HANDLE *device) {
  if (path == nullptr || *path == nullptr || device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto nodeLength = [](const EFI_DEVICE_PATH_PROTOCOL *node) { return le16(node->Length); };
  auto isEnd = [](const EFI_DEVICE_PATH_PROTOCOL *node) {
    return node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
  };
  auto size = [&](const EFI_DEVICE_PATH_PROTOCOL *node) {
    size_t total = 0;
    while (!isEnd(node)) {
      int length = nodeLength(node);
      if (length < 4) {
        return static_cast<size_t>(-1);
      }
      total += length;
      node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const uint8_t *>(node) + length);
    }
    return total;
  };
  size_t wanted = size(*path);
  if (wanted == static_cast<size_t>(-1)) {
    return EFI_INVALID_PARAMETER;
  }
  HandleObject *best = nullptr;
  size_t bestSize = 0;
  for (HandleObject *handle : handlesWith(guid)) {
    void *candidate = nullptr;
    if (EFI_ERROR(handleProtocol(handle, gEfiDevicePathProtocolGuid, &candidate))) {
      continue;
    }
    size_t candidateSize = size(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(candidate));
    if (candidateSize == static_cast<size_t>(-1) || candidateSize > wanted) {
      continue;
    }
    if (std::memcmp(candidate, *path, candidateSize) == 0 && (best == nullptr || candidateSize > bestSize)) {
      best = handle;
      bestSize = candidateSize;
    }
  }
  if (best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *device = best;
  *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<uint8_t *>(*path) + bestSize);
  return EFI_SUCCESS;
}

void Platform::installPlatformProtocol(const EFI_GUID &guid, void *interface, EFI_HANDLE *handle) {
  if (omitted(guid)) {
    return;
  }
  EFI_HANDLE local = nullptr;
  asImage(0, [&] { return installProtocol(handle ? handle : &local, guid, interface); });
}

// ---- Configuration table and PCDs ------------------------------------------------------

EFI_STATUS Platform::installConfigurationTable(const EFI_GUID &guid, void *table) {
  auto it = std::find_if(configTables_.begin(), configTables_.end(),
                         [&](const EFI_CONFIGURATION_TABLE &entry) { return sameGuid(entry.VendorGuid, guid); });
  if (table == nullptr) {
    if (it == configTables_.end()) {
      return EFI_NOT_FOUND;
    }
    configTables_.erase(it);
  } else if (it != configTables_.end()) {
    it->VendorTable = table;
  } else {
    configTables_.push_back({guid, table});
  }
  configTableArray_ = std::make_unique<EFI_CONFIGURATION_TABLE[]>(configTables_.size() + 1);
  std::copy(configTables_.begin(), configTables_.end(), configTableArray_.get());
  systemTable_.ConfigurationTable = configTableArray_.get();
  systemTable_.NumberOfTableEntries = configTables_.size();
  signalGroup(guid);
  return EFI_SUCCESS;
}

void *Platform::pointerPcd(uint64_t token) const {
  auto it = pointerPcds_.find(token);
  return it == pointerPcds_.end() ? nullptr : it->second.first;
}

size_t Platform::pointerPcdSize(uint64_t token) const {
  auto it = pointerPcds_.find(token);
  return it == pointerPcds_.end() ? 0 : it->second.second;
}

uint64_t Platform::pcd64(const EFI_GUID &space, uint64_t token) const {
  auto it = pcd64_.find({space, token});
  return it == pcd64_.end() ? 0 : it->second;
}

void Platform::setPcd64(const EFI_GUID &space, uint64_t token, uint64_t value) { pcd64_[{space, token}] = value; }

bool Platform::pcd64Declared(const EFI_GUID &space, uint64_t token) const { return pcd64_.count({space, token}) != 0; }

uint64_t Platform::nextPcd64Token(const EFI_GUID &space, uint64_t token) const {
  for (auto it = pcd64_.upper_bound({space, token}); it != pcd64_.end() && sameGuid(it->first.first, space); ++it) {
    if (it->first.second > token) {
      return it->first.second;
    }
  }
  return 0;
}

}  // namespace sim
