// SPDX-License-Identifier: BSD-2-Clause-Patent
// The lock-box client inside a loaded test image against the platform's
// lock-box service: parameter tests that send nothing, the four messages
// and their answers, and a platform without SMM communication.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "sim/services/lock_box_service.h"
#include "sim/services/smm_services.h"
#include "support/boot_script_harness.h"
#include "support/sim_test_support.h"

namespace {

using test::WriterModule;
using test::WriterPlatform;

// Drives the module's save, update, restore and setAttributes calls and compares their status with
// what the simulated service logged and stored. A valid call goes through a communication buffer
// to the service, which logs a message, may change a box and writes an answer into the block. The
// log grows through a whole test, so an index into it depends on the order of the calls above it.
// Other tests hand raw buffers straight to communicate, where delivery and the block's answer are
// two separate results, and one runs a whole boot with S3 resume.
const EFI_GUID kBox = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

class LockBoxClient : public testing::Test {
 protected:
  // The board is declared first because the module's initializer takes its platform; members are
  // destroyed in reverse order.
  WriterPlatform board;
  WriterModule module{board.platform(), "Client", false};
  uint8_t *data = nullptr;  // 16 bytes of platform pool, 0x10 to 0x1F
  void SetUp() override {
    module.construct();
    void *pool = nullptr;
    ASSERT_EQ(board.platform().memory().allocatePool(EfiBootServicesData, 16, 0, &pool), EFI_SUCCESS);
    data = static_cast<uint8_t *>(pool);
    for (int i = 0; i < 16; i++) {
      data[i] = static_cast<uint8_t>(0x10 + i);
    }
  }
};

TEST_F(LockBoxClient, ParameterErrorsSendNothing) {
  UINTN length = 16;
  struct Case {
    const char *name;
    std::function<EFI_STATUS()> call;
  };
  // A restore with neither buffer nor length is absent here because it is the in-place form, which
  // has its own checks below. Attribute 1 is accepted on its own, so the last case shows that bit
  // 63 is checked too, not just the low bits.
  const std::vector<Case> cases = {
      {"save without GUID", [&] { return module.save(nullptr, data, 16); }},
      {"save without buffer", [&] { return module.save(&kBox, nullptr, 16); }},
      {"save of length 0", [&] { return module.save(&kBox, data, 0); }},
      {"update without GUID", [&] { return module.update(nullptr, 0, data, 16); }},
      {"update without buffer", [&] { return module.update(&kBox, 0, nullptr, 16); }},
      {"update of length 0", [&] { return module.update(&kBox, 0, data, 0); }},
      {"restore without GUID", [&] { return module.restore(nullptr, data, &length); }},
      {"restore with a buffer but no length", [&] { return module.restore(&kBox, data, nullptr); }},
      {"restore with a length but no buffer", [&] { return module.restore(&kBox, nullptr, &length); }},
      {"attributes without GUID", [&] { return module.setAttributes(nullptr, 1); }},
      {"attributes 2", [&] { return module.setAttributes(&kBox, 2); }},
      {"attributes with bit 63", [&] { return module.setAttributes(&kBox, 1ull << 63 | 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), EFI_INVALID_PARAMETER);
  }
  // The log is checked once after the loop: a message sent by any of the cases would still be in
  // it.
  EXPECT_TRUE(board.lockBox().messages().empty());
  EXPECT_EQ(length, 16u);
}

TEST_F(LockBoxClient, MessagesCarryTheirFieldsAndReturnTheServicesAnswer) {
  ASSERT_EQ(module.save(&kBox, data, 16), EFI_SUCCESS);
  EXPECT_EQ(board.box(kBox), std::vector<uint8_t>(data, data + 16));
  EXPECT_EQ(module.save(&kBox, data, 16), EFI_ALREADY_STARTED);

  data[0] = 0xEE;
  // The two bytes come from the start of data, 0xEE and 0x11, and land at offsets 4 and 5; byte 5
  // of the box was 0x15 before.
  EXPECT_EQ(module.update(&kBox, 4, data, 2), EFI_SUCCESS);
  EXPECT_EQ(board.box(kBox)[4], 0xEE);
  EXPECT_EQ(board.box(kBox)[5], 0x11);
  // The service keeps the saved size: an update past it changes nothing.
  EXPECT_EQ(module.update(&kBox, 15, data, 2), EFI_BUFFER_TOO_SMALL);

  uint8_t small[8] = {};
  // The 8-byte buffer cannot take the 16-byte box, so the failed restore rewrites length from 8 to
  // 16, the size a caller needs for a second try.
  UINTN length = sizeof small;
  EXPECT_EQ(module.restore(&kBox, small, &length), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 16u);

  void *pool = nullptr;
  ASSERT_EQ(board.platform().memory().allocatePool(EfiBootServicesData, 32, 0, &pool), EFI_SUCCESS);
  length = 32;
  EXPECT_EQ(module.restore(&kBox, pool, &length), EFI_SUCCESS);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(std::memcmp(pool, board.box(kBox).data(), 16), 0);

  // Without a buffer: refused until attribute 1 allows restoring in place.
  std::memset(data, 0, 16);
  EXPECT_EQ(module.restore(&kBox, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(module.setAttributes(&kBox, 1), EFI_SUCCESS);
  EXPECT_EQ(module.restore(&kBox, nullptr, nullptr), EFI_SUCCESS);
  // data was zeroed above, so equality shows that the service wrote the box back to the address
  // given at the save, including the 0xEE at offset 4.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 16), board.box(kBox));

  const auto &messages = board.lockBox().messages();
  // Each of the nine module calls sent one message, the refused ones included. The indexes rest on
  // this count: 2 is the first update, 7 the attribute call, 8 the last restore.
  ASSERT_EQ(messages.size(), 9u);
  const sim::LockBoxMessage &update = messages[2];
  EXPECT_EQ(update.command, 2u);
  EXPECT_EQ(update.offset, 4u);
  EXPECT_EQ(update.buffer, reinterpret_cast<uint64_t>(data));
  EXPECT_EQ(update.length, 2u);
  // 24 bytes of header, a 16-byte GUID and an 8-byte message length, precede the block. The update
  // block takes 56 bytes, 8 more than a restore block, which has no offset; the attributes block
  // takes 40.
  EXPECT_EQ(update.commSize, 24u + 56u);
  const sim::LockBoxMessage &inPlace = messages[8];
  EXPECT_EQ(inPlace.command, 3u);
  EXPECT_EQ(inPlace.buffer, 0u);
  EXPECT_EQ(inPlace.length, 0u);
  EXPECT_EQ(inPlace.commSize, 24u + 48u);
  EXPECT_EQ(messages[7].attributes, 1u);
  EXPECT_EQ(messages[7].commSize, 24u + 40u);
}

TEST_F(LockBoxClient, BuffersOutsideLiveMemoryAreRefused) {
  uint8_t onStack[16] = {};
  EXPECT_EQ(module.save(&kBox, onStack, sizeof onStack), EFI_ACCESS_DENIED);
  EXPECT_EQ(module.save(&kBox, data, 17), EFI_ACCESS_DENIED) << "one byte past the allocation";
  // The refused saves must leave no box behind, or the valid save below would get
  // EFI_ALREADY_STARTED.
  EXPECT_TRUE(board.box(kBox).empty());
  ASSERT_EQ(module.save(&kBox, data, 16), EFI_SUCCESS);
  UINTN length = sizeof onStack;
  EXPECT_EQ(module.restore(&kBox, onStack, &length), EFI_ACCESS_DENIED);
  EXPECT_EQ(module.update(&kBox, 0, onStack, 4), EFI_ACCESS_DENIED);
  EXPECT_EQ(board.box(kBox), std::vector<uint8_t>(data, data + 16));
}

TEST_F(LockBoxClient, ServiceFaultsReachTheCaller) {
  board.lockBox().answerEveryMessageWith = EFI_DEVICE_ERROR;
  EXPECT_EQ(module.save(&kBox, data, 16), EFI_DEVICE_ERROR);
  EXPECT_TRUE(board.box(kBox).empty());
  board.lockBox().answerEveryMessageWith.reset();
  board.lockBox().unanswered = true;
  // A Communicate that fails is the request's result; the block's status
  // field, never answered, is not read.
  EXPECT_EQ(module.save(&kBox, data, 16), EFI_NOT_READY);
  UINTN length = 16;
  EXPECT_EQ(module.restore(&kBox, data, &length), EFI_NOT_READY);
  EXPECT_TRUE(board.box(kBox).empty());
}

// Once SMM is locked the platform takes only communication buffers in ACPI
// NVS or runtime data: the client's messages must still get through, all
// from one buffer of that memory, which the module frees when it goes.
TEST_F(LockBoxClient, MessagesGetThroughAfterLockDownFromOneLastingBuffer) {
  ASSERT_EQ(module.save(&kBox, data, 16), EFI_SUCCESS);
  // Locking here means that message 0 was sent before the lock and the other three after it, so
  // the shared buffer must already suit the locked platform at the first save.
  board.installSmmReadyToLock();
  data[0] = 0xEE;
  EXPECT_EQ(module.update(&kBox, 0, data, 1), EFI_SUCCESS);
  EXPECT_EQ(board.box(kBox)[0], 0xEE);
  UINTN length = 16;
  EXPECT_EQ(module.restore(&kBox, data, &length), EFI_SUCCESS);
  EXPECT_EQ(module.setAttributes(&kBox, 1), EFI_SUCCESS);

  const auto &messages = board.lockBox().messages();
  ASSERT_EQ(messages.size(), 4u);
  uint64_t buffer = messages[0].commBuffer;
  const sim::Allocation *allocation = board.platform().memory().find(reinterpret_cast<const void *>(buffer));
  ASSERT_NE(allocation, nullptr);
  EXPECT_TRUE(allocation->type == EfiACPIMemoryNVS || allocation->type == EfiRuntimeServicesData)
      << "memory type " << allocation->type;
  EXPECT_EQ(allocation->owner, module.image().id);
  for (const sim::LockBoxMessage &message : messages) {
    EXPECT_EQ(message.commBuffer, buffer);
    EXPECT_EQ(message.communicateStatus, EFI_SUCCESS);
  }
  module.destruct();
  EXPECT_EQ(board.platform().memory().find(reinterpret_cast<const void *>(buffer)), nullptr);
}

// The platform's own check: which communication buffers it takes before and
// after SMM is locked.
TEST(LockBoxServiceInput, AfterLockDownOnlyNvsAndRuntimeBuffersAreTaken) {
  WriterPlatform board;
  sim::Memory &memory = board.platform().memory();
  // Fills exactly 64 bytes: GUID at 0, message length 40 at 16, then the 40-byte block at 24 with
  // command 4, its own length, and the status at 32. The status starts as all ones so that an
  // untouched block can be told from an answered one.
  auto message = [](uint8_t *bytes) {
    std::memcpy(bytes, &gLockBoxCommunicationGuid, 16);
    bytes[16] = 40;  // a set-attributes block of a lock box that does not exist
    std::memset(bytes + 17, 0, 7);
    const uint8_t head[] = {4, 0, 0, 0, 40, 0, 0, 0};
    std::memcpy(bytes + 24, head, sizeof head);
    std::memset(bytes + 32, 0xFF, 8);
    std::memset(bytes + 40, 0x5A, 24);
  };
  struct Case {
    const char *name;
    EFI_MEMORY_TYPE type;  // EfiMaxMemoryType: on the caller's stack
    bool locked;
    EFI_STATUS communicate;
  };
  // The unlocked cases must come first: the lock is installed once, by the first locked case, and
  // nothing here undoes it.
  const std::vector<Case> cases = {
      {"stack before lock-down", EfiMaxMemoryType, false, EFI_SUCCESS},
      {"boot-services data before lock-down", EfiBootServicesData, false, EFI_SUCCESS},
      {"ACPI NVS after lock-down", EfiACPIMemoryNVS, true, EFI_SUCCESS},
      {"runtime data after lock-down", EfiRuntimeServicesData, true, EFI_SUCCESS},
      {"boot-services data after lock-down", EfiBootServicesData, true, EFI_ACCESS_DENIED},
      {"ACPI reclaim after lock-down", EfiACPIReclaimMemory, true, EFI_ACCESS_DENIED},
      {"stack after lock-down", EfiMaxMemoryType, true, EFI_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.locked && !board.platform().smm().locked()) {
      board.installSmmReadyToLock();
    }
    uint8_t stack[64];
    void *buffer = stack;
    if (c.type != EfiMaxMemoryType) {
      ASSERT_EQ(memory.allocatePool(c.type, 64, 0, &buffer), EFI_SUCCESS);
    }
    message(static_cast<uint8_t *>(buffer));
    UINTN size = 64;
    EXPECT_EQ(board.lockBox().communicate(buffer, &size), c.communicate);
    uint64_t status = 0;
    std::memcpy(&status, static_cast<uint8_t *>(buffer) + 32, 8);
    // A delivered message gives EFI_SUCCESS from communicate while the block says EFI_NOT_FOUND,
    // since no such box exists. A refused one leaves the block's all-ones status as it was.
    EXPECT_EQ(status, c.communicate == EFI_SUCCESS ? EFI_NOT_FOUND : ~uint64_t{0}) << "the block's answer";
  }
  // A size that runs past its NVS allocation is refused too.
  void *nvs = nullptr;
  ASSERT_EQ(memory.allocatePool(EfiACPIMemoryNVS, 64, 0, &nvs), EFI_SUCCESS);
  message(static_cast<uint8_t *>(nvs));
  // The message itself fills 64 bytes; the 65th byte claimed here lies beyond the allocation and
  // is enough for a refusal.
  UINTN size = 65;
  EXPECT_EQ(board.lockBox().communicate(nvs, &size), EFI_ACCESS_DENIED);
}

TEST(LockBoxClientWithoutCommunication, EveryOperationIsNotStarted) {
  sim::BoardConfig config;
  config.omittedProtocols.insert(gEfiSmmCommunicationProtocolGuid);
  WriterPlatform board(config);
  WriterModule module(board.platform(), "Client", false);
  module.construct();
  uint8_t buffer[4] = {};
  UINTN length = 4;
  // The arguments are valid, so the status comes from the absent protocol and not from the
  // parameter checks.
  EXPECT_EQ(module.save(&kBox, buffer, 4), EFI_NOT_STARTED);
  EXPECT_EQ(module.update(&kBox, 0, buffer, 4), EFI_NOT_STARTED);
  EXPECT_EQ(module.restore(&kBox, buffer, &length), EFI_NOT_STARTED);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(module.setAttributes(&kBox, 1), EFI_NOT_STARTED);
  EXPECT_TRUE(board.lockBox().messages().empty());
}

// Firmware that locks SMM as soon as DXE SMM ready-to-lock is announced,
// before the driver's own notification closes and saves its table: the
// saves must still reach the service, and the resume then replays them.
TEST(LockBoxClientInABoot, SavesMadeAfterSmmIsLockedGetThrough) {
  sim::BootPlan plan = test::defaultPlan();
  // The hook locks SMM after the driver's entry and before its table is closed, so the saves made
  // at closing meet a locked platform.
  plan.afterEntry = [](sim::Platform &platform, sim::ImageRecord &) {
    sim::SmmEnvironment &smm = platform.smm();
    platform.asImage(
        0, [&] { return smm.installProtocol(gEfiSmmReadyToLockProtocolGuid, smm.smmReadyToLockInterface()); });
  };
  test::BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const auto &messages = run.platform().lockBox().messages();
  // Without this the loop below would pass on an empty log.
  ASSERT_FALSE(messages.empty());
  for (const sim::LockBoxMessage &message : messages) {
    EXPECT_EQ(message.communicateStatus, EFI_SUCCESS) << sim::lockBoxCommandName(message.command);
    // communicateStatus tells whether the message was delivered, answer what the service wrote
    // into the block; answer is empty when there was none.
    EXPECT_EQ(message.answer, std::optional<EFI_STATUS>(EFI_SUCCESS)) << sim::lockBoxCommandName(message.command);
  }
  EXPECT_EQ(run.platform().lockBox().boxes().size(), 3u);
  ASSERT_TRUE(run.boot.s3().has_value());
  EXPECT_TRUE(run.boot.s3()->match) << run.boot.s3()->error;
}

// The service itself against malformed communication buffers.
TEST(LockBoxServiceInput, MalformedBuffersAreRefusedWithinTheirBounds) {
  WriterPlatform board;
  sim::LockBoxService &service = board.lockBox();
  std::vector<uint8_t> message(24 + 48, 0);
  std::memcpy(message.data(), &gLockBoxCommunicationGuid, 16);
  // Stores the low n bytes of value little-endian, so put(16, 48, 8) writes 0x30 and seven zeros.
  auto put = [&](size_t at, uint64_t value, size_t n) {
    for (size_t i = 0; i < n; i++) {
      message[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  };
  struct Case {
    const char *name;
    uint64_t messageLength;
    uint32_t command;
    uint32_t dataLength;
    UINTN commSize;
    EFI_STATUS communicate;
    std::optional<EFI_STATUS> answer;
  };
  // The first three fail on the envelope and get no answer: 23 is below the 24-byte header, 24 +
  // 49 is 73 against 72, and 15 is below the 16-byte block head. The rest are delivered and
  // answered in the block: 48 claimed in a 40-byte message, 48 for an update that needs 56, and
  // command 9.
  const std::vector<Case> cases = {
      {"shorter than the header", 48, 1, 48, 23, EFI_INVALID_PARAMETER, std::nullopt},
      {"message longer than the buffer", 49, 1, 48, 72, EFI_INVALID_PARAMETER, std::nullopt},
      {"message shorter than a block head", 15, 1, 48, 72, EFI_INVALID_PARAMETER, std::nullopt},
      {"block length beyond the message", 40, 1, 48, 64, EFI_SUCCESS, EFI_INVALID_PARAMETER},
      {"block shorter than its command", 48, 2, 48, 72, EFI_SUCCESS, EFI_INVALID_PARAMETER},
      {"unknown command", 48, 9, 48, 72, EFI_SUCCESS, EFI_UNSUPPORTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put(16, c.messageLength, 8);
    put(24, c.command, 4);
    put(28, c.dataLength, 4);
    // The buffer is reused, so the previous case's answer is overwritten before the next call.
    put(32, ~0ull, 8);
    UINTN size = c.commSize;
    EXPECT_EQ(service.communicate(message.data(), &size), c.communicate);
    EXPECT_EQ(service.messages().back().answer, c.answer);
  }
  EXPECT_TRUE(service.boxes().empty());
  UINTN size = 72;
  EXPECT_EQ(service.communicate(nullptr, &size), EFI_INVALID_PARAMETER);
}

}  // namespace
