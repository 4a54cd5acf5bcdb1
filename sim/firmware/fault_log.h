// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the platform noticed while a boot ran that real firmware would crash
// or hang on: recorded here, in order, for the tests and the report.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct PlatformFault {
  std::string what;
};

class FaultLog {
 public:
  void add(const std::string &what) { faults_.push_back({what}); }
  const std::vector<PlatformFault> &all() const { return faults_; }
  void reset() { faults_.clear(); }

 private:
  std::vector<PlatformFault> faults_;
};

}  // namespace sim
