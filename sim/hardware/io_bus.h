// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated platform's I/O side: port devices, the memory-mapped PCI
// Express window, one virtual clock, and the trace of every port access.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// Every port access costs this much virtual time, as an LPC cycle does.
constexpr uint64_t kPortAccessNanoseconds = 1000;
constexpr uint64_t kTimeStampReadNanoseconds = 20;
constexpr uint64_t kPauseNanoseconds = 10;

struct PortAccess {
  bool isWrite;
  uint16_t port;
  uint32_t value;
  uint8_t width;  // bytes
};

class VirtualClock {
 public:
  uint64_t nanoseconds() const { return now_; }
  void advance(uint64_t ns) { now_ += ns; }

 private:
  uint64_t now_ = 0;
};

// A device on the port bus claims the ports it answers.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual bool claims(uint16_t port) const = 0;
  virtual uint32_t read(uint16_t port, uint8_t width) = 0;
  virtual void write(uint16_t port, uint8_t width, uint32_t value) = 0;
};

class IoBus {
 public:
  void attach(PortDevice *device) { devices_.push_back(device); }
  void detachAll() { devices_.clear(); }

  uint32_t read(uint16_t port, uint8_t width);
  void write(uint16_t port, uint8_t width, uint32_t value);

  VirtualClock &clock() { return clock_; }
  const std::vector<PortAccess> &trace() const { return trace_; }
  void clearTrace() { trace_.clear(); }
  // No accesses traced, tracing on, time 0; the devices stay attached.
  void reset() {
    trace_.clear();
    clock_ = {};
    tracing_ = true;
  }
  // Tracing can be paused for the platform's own accesses (S3 replay).
  void setTracing(bool on) { tracing_ = on; }

 private:
  PortDevice *deviceFor(uint16_t port) const;
  std::vector<PortDevice *> devices_;
  std::vector<PortAccess> trace_;
  VirtualClock clock_;
  bool tracing_ = true;
};

}  // namespace sim
