// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "boot_script_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/services/lock_box_service.h"
#include "sim/services/smm_services.h"

namespace test {

// Keeps the address of the record the platform returns, so the platform must outlive this object.
// A failed load is recorded as a test failure but does not stop construction.
WriterModule::WriterModule(sim::Platform &platform, const char *name, bool smm)
    : platform_(platform), image_(&platform.loadHostImage(MARLOWBECK_HOST_TEST_HOOKS_IMAGE, name, smm)) {
  EXPECT_TRUE(image_->host->ok()) << image_->host->error();
  image_->host->connectHardware();
}

void WriterModule::construct() {
  // Nothing checks this cast: here and in the methods below, the pointer type must match the
  // image's function exactly.
  auto run = fn<void (*)(EFI_HANDLE, EFI_SYSTEM_TABLE *)>("SioTestRunConstructors");
  platform_.asImage(image_->id, [&] { run(image_->handle, platform_.systemTable()); });
}

void WriterModule::destruct() {
  auto run = fn<void (*)()>("SioTestRunDestructors");
  platform_.asImage(image_->id, [&] { run(); });
}

EFI_STATUS WriterModule::ioWrite(uint32_t width, uint64_t address, size_t count, const void *data) {
  auto call = fn<EFI_STATUS (*)(UINT32, UINT64, UINTN, const VOID *)>("SioTestBootScriptIoWrite");
  return platform_.asImage(image_->id, [&] { return call(width, address, count, data); });
}

EFI_STATUS WriterModule::save(const EFI_GUID *guid, const void *buffer, UINTN length) {
  auto call = fn<EFI_STATUS (*)(const EFI_GUID *, const VOID *, UINTN)>("SioTestLockBoxSave");
  return platform_.asImage(image_->id, [&] { return call(guid, buffer, length); });
}

EFI_STATUS WriterModule::update(const EFI_GUID *guid, UINTN offset, const void *buffer, UINTN length) {
  auto call = fn<EFI_STATUS (*)(const EFI_GUID *, UINTN, const VOID *, UINTN)>("SioTestLockBoxUpdate");
  return platform_.asImage(image_->id, [&] { return call(guid, offset, buffer, length); });
}

EFI_STATUS WriterModule::restore(const EFI_GUID *guid, void *buffer, UINTN *length) {
  auto call = fn<EFI_STATUS (*)(const EFI_GUID *, VOID *, UINTN *)>("SioTestLockBoxRestore");
  return platform_.asImage(image_->id, [&] { return call(guid, buffer, length); });
}

EFI_STATUS WriterModule::setAttributes(const EFI_GUID *guid, uint64_t attributes) {
  auto call = fn<EFI_STATUS (*)(const EFI_GUID *, UINT64)>("SioTestLockBoxSetAttributes");
  return platform_.asImage(image_->id, [&] { return call(guid, attributes); });
}

void WriterModule::useChip(uint16_t port, uint8_t recordSwitch) {
  auto call = fn<void (*)(UINT16, UINT8)>("SioTestUseChip");
  platform_.asImage(image_->id, [&] { call(port, recordSwitch); });
}

void WriterModule::writeRegister(uint8_t reg, uint8_t value) {
  auto call = fn<void (*)(UINT8, UINT8)>("SioTestWriteRegister");
  platform_.asImage(image_->id, [&] { call(reg, value); });
}

uint8_t WriterModule::readRegister(uint8_t reg) {
  auto call = fn<UINT8 (*)(UINT8)>("SioTestReadRegister");
  return platform_.asImage(image_->id, [&] { return call(reg); });
}

void WriterModule::enterConfigMode() {
  auto call = fn<void (*)()>("SioTestEnterConfigMode");
  platform_.asImage(image_->id, [&] { call(); });
}

void WriterModule::exitConfigMode() {
  auto call = fn<void (*)()>("SioTestExitConfigMode");
  platform_.asImage(image_->id, [&] { call(); });
}

// nv_ is declared before platform_, so it exists when its address is passed and is destroyed after
// the platform.
WriterPlatform::WriterPlatform(const sim::BoardConfig &board) : platform_(board, &nv_) {}

void WriterPlatform::installDxeSmmReadyToLock() { platform_.installDxeSmmReadyToLock(readyToLockInterfaces_.data()); }

void WriterPlatform::installSmmReadyToLock() {
  platform_.asImage(0, [&] { return smm().installProtocol(gEfiSmmReadyToLockProtocolGuid, nullptr); });
}

// A missing state is recorded as a failure and replaced by a default view, so the caller never
// reads an empty optional.
sim::ScriptStateView WriterPlatform::dxeState() const {
  auto state = sim::dxeScriptState(platform_);
  EXPECT_TRUE(state.has_value());
  return state.value_or(sim::ScriptStateView{});
}

sim::ScriptStateView WriterPlatform::smmState() const {
  auto state = sim::smmScriptState(platform_);
  EXPECT_TRUE(state.has_value());
  return state.value_or(sim::ScriptStateView{});
}

std::vector<uint8_t> WriterPlatform::tableBytes(const sim::ScriptStateView &state, size_t length) const {
  const void *base = reinterpret_cast<const void *>(state.tableBase);
  // The base is a raw address, so the whole range must be known to lie in platform memory before a
  // byte is read.
  if (state.tableBase == 0 || !const_cast<sim::Platform &>(platform_).memory().contains(base, length)) {
    ADD_FAILURE() << "table bytes not in live memory";
    return {};
  }
  const uint8_t *bytes = static_cast<const uint8_t *>(base);
  return std::vector<uint8_t>(bytes, bytes + length);
}

// A box that does not exist and one that holds no bytes both come back as an empty vector.
std::vector<uint8_t> WriterPlatform::box(const EFI_GUID &guid) const {
  const sim::LockBox *found = platform_.lockBox().find(guid);
  return found ? found->bytes : std::vector<uint8_t>{};
}

std::vector<uint8_t> ioWriteRecord(uint16_t port, uint8_t value) {
  // The 0x14 at offset 2 equals the record's full 20 bytes. The port is little-endian at offsets
  // 11 and 12 and the value is last: port 0x3E8 gives E8 03.
  return {0x00,
          0x00,
          0x14,
          0x00,
          0x00,
          0x00,
          0x00,
          0x01,
          0x00,
          0x00,
          0x00,
          static_cast<uint8_t>(port),
          static_cast<uint8_t>(port >> 8),
          0x00,
          0x00,
          0x00,
          0x00,
          0x00,
          0x00,
          value};
}

}  // namespace test
