// marlowbeck-sim: boots the driver on an emulated board and reports what it
// did, for a firmware engineer (text) or for tools (--json).
#include <cstdio>
#include <iostream>

#include "options.h"
#include "sim/report.h"

int main(int argc, char **argv) {
  ToolOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto error = parseOptions(args, &options)) {
    std::cerr << "marlowbeck-sim: " << *error << "\n" << usage();
    return 2;
  }
  if (options.help) {
    std::cout << usage();
    return 0;
  }
  sim::NvStore nv;
  std::string error;
  if (!options.nvFile.empty() && !nv.load(options.nvFile, &error)) {
    std::cerr << "marlowbeck-sim: " << error << "\n";
    return 2;
  }
  try {
    // The protocol calls run as a driver dispatched after this one would
    // make them, before the platform's boot flow goes on.
    nlohmann::json calls = nlohmann::json::array();
    options.plan.afterEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
      calls = sim::runProtocolCalls(platform, options.calls);
    };
    sim::SimulatedBoot boot(options.plan, &nv);
    boot.dispatchDriver();
    nlohmann::json report = sim::reportJson(boot);
    report["protocol_calls"] = calls;
    if (options.json) {
      std::cout << report.dump() << "\n";
    } else {
      std::cout << sim::reportText(report);
    }
  } catch (const std::exception &e) {
    std::cerr << "marlowbeck-sim: " << e.what() << "\n";
    return 1;
  }
  if (!options.nvFile.empty() && !nv.save(options.nvFile, &error)) {
    std::cerr << "marlowbeck-sim: " << error << "\n";
    return 1;
  }
  return 0;
}
