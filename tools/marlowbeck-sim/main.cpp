// SPDX-License-Identifier: BSD-2-Clause-Patent
// marlowbeck-sim: boots the driver on an emulated board and reports what it
// did, for a firmware engineer (text) or for tools (--json).
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

#include "options.h"
#include "sim/firmware/nv_store.h"
#include "sim/formats/bytes.h"
#include "sim/formats/wire_formats.h"
#include "sim/inputs/file_io.h"
#include "sim/report/report.h"
#include "sim/services/standard_serial_driver.h"
#include "terminal_browser.h"

namespace {

// A message on standard error; what it quotes of the user's files has its
// control characters escaped, as in the text report.
void say(const std::string &message) { std::cerr << "marlowbeck-sim: " << sim::escapeControls(message, true) << "\n"; }

}  // namespace

// Exit status: 0 when the boot ran and its report and NV store were
// written; 1 when the emulator could not run the image or could not
// write the report or the NV store, or the form browser could not submit;
// 2 for a bad option or input file (nothing ran) or an answer the form
// refused (nothing submitted, nothing saved) or --browse without a
// terminal fit for the screen. A stop signal in --browse ends the run
// by that signal, saying that nothing was saved.
int main(int argc, char **argv) {
  ToolOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  bool usageError = false;
  if (auto error = parseOptions(args, &options, &usageError)) {
    say(*error + (usageError ? "; see --help" : ""));
    return 2;
  }
  if (options.help) {
    std::cout << usage();
    return 0;
  }
  if (options.version) {
    std::cout << "marlowbeck-sim " MARLOWBECK_VERSION " (MarlowbeckDxe " MARLOWBECK_VERSION ")\n";
    return 0;
  }
  if (!options.boardOut.empty()) {
    const std::vector<uint8_t> &table = *options.plan.board.boardTable;
    std::string error;
    if (!sim::replaceFile(options.boardOut, std::string(table.begin(), table.end()), &error)) {
      std::cerr << "marlowbeck-sim: --board-out " << error << "\n";
      return 1;
    }
    if (options.boardOnly) {
      return 0;
    }
  }
  if (options.browse) {
    if (auto missing = terminalMissing()) {
      say(*missing);
      return 2;
    }
  }
  sim::NvStore nv;
  std::string error;
  if (!options.nvFile.empty() && !nv.load(options.nvFile, &error)) {
    say("--nv-file " + error);
    return 2;
  }
  if (options.setupVariableGiven) {
    if (options.setupVariable) {
      nv.set(sim::kSetupVariableName, sim::kSetupFormSetGuid, sim::kSetupVariableAttributes, *options.setupVariable);
    } else {
      nv.erase(sim::kSetupVariableName, sim::kSetupFormSetGuid);
    }
  }
  nv.setCapacity(options.nvSize);
  for (const std::u16string &name : options.failSetVariables) {
    nv.failWritesOf(name);
  }
  if (nv.used() > nv.capacity()) {
    say("the stored variables take " + std::to_string(nv.used()) + " bytes, more than the store's " +
        std::to_string(nv.capacity()) + " (--nv-size)");
    return 2;
  }
  std::optional<sim::FormSession> form;
  try {
    // The protocol calls run as a driver dispatched after this one would
    // make them, before the platform's boot flow goes on.
    nlohmann::json calls = nlohmann::json::array();
    nlohmann::json accessCalls = nlohmann::json::array();
    options.plan.afterEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
      calls = sim::runProtocolCalls(platform, options.calls);
      accessCalls = sim::runConfigAccessCalls(platform, options.configAccessCalls);
      if (options.form) {
        form = sim::runFormSession(platform, options.formPlan);
      } else if (options.browse) {
        form = runTerminalBrowser(platform);
      }
      // The boot flow connects the standard serial driver to the children.
      if (platform.board().lpcBridge) {
        platform.connectStandardSerial();
        for (const std::string &text : options.serialIoWrites) {
          for (const auto &port : platform.serialDriver().ports()) {
            platform.serialDriver().write(port->child, text);
          }
        }
      }
    };
    sim::SimulatedBoot boot(options.plan, &nv);
    boot.dispatchDriver();
    // A refused answer is a bad input: nothing was submitted, and neither
    // the report nor the NV store is written.
    const char *noSetupPage = options.setup || !options.pePath.empty() || !options.imageFile.empty()
                                  ? ""
                                  : " (the default image has no setup page: boot the setup image with --setup)";
    if (form && form->refusal) {
      say(*form->refusal + noSetupPage);
      // A stop signal that closed the screen then ends the run as it would have.
      if (int stop = terminalBrowserStopSignal()) {
        signal(stop, SIG_DFL);
        raise(stop);
      }
      return 2;
    }
    if (form && form->form.is_null() && *noSetupPage != 0) {
      say(std::string("no form to show") + noSetupPage);
    }
    nlohmann::json report = sim::reportJson(boot);
    report["version"] = MARLOWBECK_VERSION;
    report["protocol_calls"] = calls;
    report["config_access_calls"] = accessCalls;
    if (form) {
      report["form"] = form->form;
      report["form_details"] = form->details;
    }
    std::cout << (options.json ? sim::reportJsonText(report) + "\n" : sim::reportText(report)) << std::flush;
  } catch (const std::exception &e) {
    say(e.what());
    return 1;
  }
  int status = 0;
  if (form && form->failure) {
    say(*form->failure);
    status = 1;
  }
  if (!options.nvFile.empty() && !nv.save(options.nvFile, &error)) {
    say(error);
    status = 1;
  }
  if (!std::cout) {
    say("cannot write the report to standard output");
    status = 1;
  }
  return status;
}
