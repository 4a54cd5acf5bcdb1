#include "ifr_test_support.h"

#include <gtest/gtest.h>

#include "platform/firmware_services.h"

namespace test {

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

UnitPool::UnitPool() : platform_(sim::BoardConfig{}, &nv_), saved_(gBootServices) {
  gBootServices = platform_.systemTable()->BootServices;
}

UnitPool::~UnitPool() {
  EXPECT_TRUE(platform_.faults().empty()) << platform_.faults().front().what;
  gBootServices = saved_;
}

void UnitPool::failAllocations(bool on) {
  platform_.memory().faults().failIf =
      on ? [](const sim::Allocation &) { return true; } : std::function<bool(const sim::Allocation &)>();
}

Bytes emitted(const IFR_OPCODE_BUFFER &buffer) { return Bytes(buffer.Buffer, buffer.Buffer + buffer.Position); }

OpCodeBuffer::OpCodeBuffer() : buffer(IfrBufferCreate()) { EXPECT_NE(buffer, nullptr); }

OpCodeBuffer::~OpCodeBuffer() { IfrBufferFree(buffer); }

}  // namespace test
