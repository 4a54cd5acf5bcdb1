// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "acpi_report.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sim/formats/bytes.h"
#include "sim/inputs/file_io.h"
#include "sim/inputs/stop_signals.h"
#include "sim/services/acpi_support.h"
#include "sim/services/acpi_table_service.h"

namespace sim {

namespace {

// Between signals the child is looked at this often.
constexpr long kPollNanoseconds = 20 * 1000 * 1000;

// A file that cannot be read gives the same empty string as an empty one, so a missing iasl output
// shows up as empty text and not as an error.
std::string readText(const std::string &path) {
  std::string error;
  auto bytes = readInputFile(path, &error);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A missing file counts as size 0, so an output that iasl did not create does not look like one
// that reached the limit.
uint64_t fileSize(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// Whole multiples of 1048576 are shown in MiB and the rest exactly: 8388608 gives "8 MiB", 1500000
// gives "1500000 bytes".
std::string byteCount(uint64_t bytes) {
  constexpr uint64_t kMiB = 1ull << 20;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

// How one run of the child ended.
struct ChildEnd {
  // The raw status from waitpid, to be taken apart with WIFEXITED and its relatives. It describes
  // iasl only when startError is 0.
  int status = 0;
  bool timedOut = false;
  int stopSignal = 0;  // a stop signal taken while it ran
  int startError = 0;  // errno of a failure to start it
};

// Runs `iasl -d table.aml` in `directory` with its output in iasl.log and
// its files bounded in size, for at most run.seconds. The caller has
// blocked the signals in `wanted` (SIGCHLD and the stop signals); the
// child gets the `previous` mask back.
ChildEnd runIasl(const IaslRun &run, const std::string &directory, const sigset_t &wanted, const sigset_t &previous) {
  ChildEnd end;
  int report[2];
  // The pipe tells a failed start from a started program. A successful exec closes the child's
  // write end, so the parent reads end of file; on failure the child writes its errno first.
  if (pipe2(report, O_CLOEXEC) != 0) {
    end.startError = errno;
    return end;
  }
  // The strings, the argument list and the limits are prepared before the fork, because the child
  // may not allocate memory.
  const std::string log = directory + "/iasl.log";
  const char *argv[] = {run.program.c_str(), "-d", "table.aml", nullptr};
  const rlimit size{run.outputBytes, run.outputBytes};
  const rlimit core{0, 0};
  // Taken before the fork so that the child can tell whether its parent is still there. If the
  // parent died before the prctl call, no death signal would come, and the getppid() test keeps
  // iasl from starting.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec; iasl dies with this
    // process, and a failure to start is sent back as errno.
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    // A group of its own lets the parent kill iasl together with its children, and keeps a
    // terminal's Ctrl-C, sent to the foreground group, from reaching iasl directly.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The limits are set last, just before exec, and carry over into iasl. A write past
    // RLIMIT_FSIZE raises SIGXFSZ, whose default action would dump core, hence the core limit of
    // 0.
    if (getppid() == parent && in >= 0 && out >= 0 && chdir(directory.c_str()) == 0 && dup2(in, 0) == 0 &&
        dup2(out, 1) == 1 && dup2(out, 2) == 2 && setrlimit(RLIMIT_FSIZE, &size) == 0 &&
        setrlimit(RLIMIT_CORE, &core) == 0) {
      execv(argv[0], const_cast<char *const *>(argv));
    }
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    // _exit skips the exit handlers and the flushing of stdio buffers, which are copies of the
    // parent's and would otherwise run or be written twice.
    _exit(127);
  }
  // The parent has to give up its own write end, or the read at the end would wait for an end of
  // file that cannot come.
  close(report[1]);
  if (pid < 0) {
    end.startError = errno;
    close(report[0]);
    return end;
  }
  // Its own process group, so that whatever it started goes with it.
  auto stop = [&] {
    // The group kill fails if the child has not reached setpgid yet; the second kill covers that
    // moment. Waiting for the child afterwards leaves no zombie and means it has stopped writing
    // before the caller removes the directory.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
  };
  // The steady clock keeps the limit right when the wall clock is changed during the run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.seconds);
  for (;;) {
    // Asked before the deadline is checked, so a child that finished just as time ran out counts
    // as finished.
    if (waitpid(pid, &end.status, WNOHANG) == pid) {
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      stop();
      end.timedOut = true;
      break;
    }
    // Waits 20 ms or what is left, whichever is shorter: with 5 ms to go it waits 5 ms. The end of
    // the child usually cuts the wait short through SIGCHLD; a timeout just goes round the loop
    // again.
    timespec slice{0, std::min<long>(kPollNanoseconds, static_cast<long>(left.count()))};
    int signal = sigtimedwait(&wanted, nullptr, &slice);
    // sigtimedwait takes the signal off the pending set, so it is kept in stopSignal for
    // disassembleTable() to raise again after cleaning up.
    if (signal > 0 && signal != SIGCHLD) {
      stop();
      end.stopSignal = signal;
      break;
    }
  }
  int error = 0;
  // By now the child has been reaped, so this does not wait for iasl: either a whole errno is in
  // the pipe or the read returns 0 at end of file.
  if (read(report[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error)) {
    end.startError = error;
  }
  close(report[0]);
  return end;
}

}  // namespace

// Gives a Disassembly whenever iasl ran to an end of its own within the limits, even with a
// failing exit code; otherwise nullopt, with the reason in *skipped. skipped may be null, and it
// is cleared at the start, so an old reason does not survive a success.
std::optional<Disassembly> disassembleTable(const std::vector<uint8_t> &table, std::string *skipped,
                                            const IaslRun &run) {
  std::string unused;
  std::string &why = skipped != nullptr ? *skipped : unused;
  why.clear();
  // Checked before signals are blocked or files made, so this return has nothing to undo.
  if (access(run.program.c_str(), X_OK) != 0) {
    why = "iasl is not installed (" + run.program + ")";
    return std::nullopt;
  }
  std::string root = run.temporaryRoot;
  if (root.empty()) {
    const char *environment = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like one that is not set.
    root = environment != nullptr && *environment != 0 ? environment : "/tmp";
  }
  // From before the directory exists until it is gone, a stop signal
  // waits (the ones this process ignores are left alone).
  sigset_t wanted, previous;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGCHLD);
  addStopSignals(&wanted);
  // Blocking also serves runIasl(): sigtimedwait can only collect signals that are blocked. The
  // old mask goes to previous, and each return from here on has to restore it.
  pthread_sigmask(SIG_BLOCK, &wanted, &previous);
  std::string directory = root + "/marlowbeck-aml-XXXXXX";
  // mkdtemp replaces the X's in place, so directory holds the real name afterwards.
  if (mkdtemp(directory.data()) == nullptr) {
    why = "cannot make a temporary directory in " + root + ": " + std::strerror(errno);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return std::nullopt;
  }
  // The directory goes, then the stop signals that waited are delivered.
  auto finish = [&] {
    // The error_code overload does not throw, so the mask is restored even when the removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  };
  int aml = open((directory + "/table.aml").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool written = aml >= 0 && writeAll(aml, table.data(), table.size());
  // close() is checked as well because some file systems report a write error only there. The
  // order of the tests keeps close() away from a descriptor that was not opened.
  if (aml < 0 || close(aml) != 0 || !written) {
    why = std::string("cannot write the table for iasl: ") + std::strerror(errno);
    finish();
    return std::nullopt;
  }
  ChildEnd end = runIasl(run, directory, wanted, previous);
  std::optional<Disassembly> result;
  // A failed start comes first because the child then exits with 127, which would otherwise pass
  // for iasl's own exit code.
  if (end.startError != 0) {
    why = "cannot run iasl (" + run.program + "): " + std::strerror(end.startError);
  } else if (end.stopSignal != 0) {
    why = "stopped by signal " + std::to_string(end.stopSignal);
  } else if (end.timedOut) {
    why = "iasl ran longer than " + std::to_string(run.seconds) + " s";
  } else if ((WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGXFSZ) ||
             fileSize(directory + "/table.dsl") >= run.outputBytes ||
             fileSize(directory + "/iasl.log") >= run.outputBytes) {
    // Two signs count: death by SIGXFSZ, or an output file that has reached the limit. The second
    // catches an iasl that survived the signal, since its file stops growing at exactly
    // outputBytes; hence >= and not >.
    why = "iasl wrote more than " + byteCount(run.outputBytes) + " to a file";
  } else {
    // An exit code of -1 means that a signal other than SIGXFSZ ended iasl. The files are read
    // here because finish() deletes them.
    result = Disassembly{WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1, readText(directory + "/table.dsl"),
                         readText(directory + "/iasl.log")};
  }
  finish();
  if (end.stopSignal != 0) {
    // Raised only after finish() has removed the directory and restored the mask, so the signal
    // acts as if it had just arrived. If the process lives on, the caller gets no result and the
    // reason set above.
    raise(end.stopSignal);
  }
  return result;
}

// ExtOpPrefix, OpRegionOp, "LGDN", region space, DWordPrefix, offset.
std::optional<uint32_t> lgdnRegionAddress(const std::vector<uint8_t> &table) {
  static const uint8_t kRegion[] = {0x5B, 0x80, 'L', 'G', 'D', 'N'};
  // The match takes 12 bytes: six of pattern, the region space, the prefix and four of offset. A
  // 12-byte table is thus tried at p = 0 only. Adding on the left, not subtracting from size(),
  // keeps a shorter table from wrapping around.
  for (size_t p = 0; p + sizeof kRegion + 6 <= table.size(); p++) {
    if (std::memcmp(&table[p], kRegion, sizeof kRegion) == 0 && table[p + 7] == 0x0C) {
      // The offset is little-endian: bytes 00 10 00 80 give 0x80001000. The first match wins, and
      // the region space byte at p + 6 is not looked at.
      return le32(&table[p + 8]);
    }
  }
  return std::nullopt;
}

// The keys written here are a contract with acpiReportText(), which reads most of them without
// asking whether they exist.
void addAcpiReport(Platform &platform, nlohmann::json &report) {
  const AcpiSupport &acpi = platform.acpiSupport();
  const AcpiTableService &acpiTable = platform.acpiTable();
  // The support protocol's calls, then the table protocol's.
  nlohmann::json passed = nlohmann::json::array();
  for (const AcpiSetCall &call : acpi.setCalls()) {
    passed.push_back(hexBytes(call.bytes));
  }
  for (const AcpiTableInstallCall &call : acpiTable.installCalls()) {
    passed.push_back(hexBytes(call.bytes));
  }
  // The order matters: acpiReportText() finds where the support protocol's tables end by counting
  // the install calls.
  report["published_tables_hex"] = passed;
  report["published_count"] = acpi.publications().size();
  const AcpiProtocols offered = platform.board().acpiProtocols;
  for (const auto &[name, value] : kAcpiProtocolsNames) {
    if (value == offered) {
      report["acpi_protocols"] = name;
    }
  }
  report["published_via"] = nullptr;
  if (!acpi.tables().empty() && !acpi.publications().empty()) {
    // The support protocol wins when both hold a table, and it needs a publication too: tables
    // that were set but not published do not count.
    report["published_via"] = "acpi_support";
  } else if (!acpiTable.tables().empty()) {
    report["published_via"] = "acpi_table";
  }
  if (offersAcpiTable(offered)) {
    nlohmann::json calls = nlohmann::json::array();
    for (const AcpiTableInstallCall &call : acpiTable.installCalls()) {
      calls.push_back(
          {{"call", "InstallAcpiTable"}, {"size", call.size}, {"key", call.key}, {"status", statusName(call.status)}});
    }
    for (const AcpiTableUninstallCall &call : acpiTable.uninstallCalls()) {
      calls.push_back({{"call", "UninstallAcpiTable"}, {"key", call.key}, {"status", statusName(call.status)}});
    }
    // Written only when the board offers the table protocol, even if no call was made; the text
    // report takes the key's presence as that sign.
    report["acpi_table_calls"] = calls;
  }
  // Set to null up front so that the early return below still leaves the keys in place for
  // acpiReportText().
  report["lgdn_hex"] = nullptr;
  report["published_table_disassembly"] = nullptr;
  report["published_table_disassembly_skipped"] = nullptr;
  // The last table of the support protocol if it has one, otherwise the last of the table
  // protocol.
  const std::vector<uint8_t> *published = !acpi.tables().empty()        ? &acpi.tables().back().bytes
                                          : !acpiTable.tables().empty() ? &acpiTable.tables().back().bytes
                                                                        : nullptr;
  if (published == nullptr) {
    return;
  }
  const std::vector<uint8_t> &table = *published;
  if (auto address = lgdnRegionAddress(table)) {
    const auto *buffer = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(*address));
    // The address comes out of the table's bytes and is used as a pointer in this process, so it
    // is read only once the memory unit confirms that all 16 bytes are its own.
    if (platform.memory().contains(buffer, 16)) {
      report["lgdn_hex"] = hexBytes(buffer, 16);
    }
  }
  std::string skipped;
  if (auto disassembly = disassembleTable(table, &skipped)) {
    report["published_table_disassembly"] = disassembly->source;
  } else {
    report["published_table_disassembly_skipped"] = skipped;
  }
}

namespace {
void hexRows(const std::string &hex, std::ostream &out) {
  // 32 hex digits are 16 bytes, so the label is half the digit position: the second row starts at
  // digit 32 and is labelled as offset 16.
  for (size_t row = 0; row < hex.size(); row += 32) {
    out << "  " << hexDigits(row / 2, 4) << ":";
    for (size_t i = row; i < row + 32 && i < hex.size(); i += 2) {
      out << " " << hex.substr(i, 2);
    }
    out << "\n";
  }
}
}  // namespace

void acpiReportText(const nlohmann::json &r, std::ostream &out) {
  const auto &tables = r["published_tables_hex"];
  const std::string offered = r["acpi_protocols"].get<std::string>();
  const bool tableOffered = r.contains("acpi_table_calls");
  size_t installs = 0;
  if (tableOffered) {
    for (const auto &call : r["acpi_table_calls"]) {
      // Only install calls are counted, because an uninstall passes a key and no table. The
      // comparison adds 0 or 1.
      installs += call["call"] == "InstallAcpiTable";
    }
  }
  // With three tables and two installs, sets is 1: table 0 came through SetAcpiTable, tables 1 and
  // 2 through InstallAcpiTable.
  const size_t sets = tables.size() - installs;
  if (offered == "support" || offered == "both") {
    out << "\nACPI tables passed to SetAcpiTable (" << sets << "), published " << r["published_count"].get<size_t>()
        << " time(s):\n";
    for (size_t i = 0; i < sets; i++) {
      hexRows(tables[i].get<std::string>(), out);
    }
  }
  if (tableOffered) {
    out << "\nACPI tables passed to InstallAcpiTable (" << installs << "):\n";
    for (size_t i = sets; i < tables.size(); i++) {
      hexRows(tables[i].get<std::string>(), out);
    }
    for (const auto &call : r["acpi_table_calls"]) {
      // Only install entries carry a size, so an uninstall line leaves that part out.
      out << "  " << call["call"].get<std::string>()
          << (call.contains("size") ? " of " + call["size"].dump() + " bytes" : "") << " -> "
          << call["status"].get<std::string>() << ", key " << call["key"].dump() << "\n";
    }
  }
  // The seed's platform keeps its report as it was.
  if (offered != "support") {
    const auto &via = r["published_via"];
    // published_via may be null; it then equals neither name and the line ends in "nothing".
    out << "\nACPI protocols offered: " << offered << "; published through: "
        << (via == "acpi_table"     ? "the ACPI table protocol"
            : via == "acpi_support" ? "the ACPI support protocol"
                                    : "nothing")
        << "\n";
  }
  out << "\nLGDN device buffer: " << (r["lgdn_hex"].is_null() ? std::string("none") : r["lgdn_hex"].get<std::string>())
      << "\n";
  // The four records the SSDT's _STA and _CRS read: mode, base address
  // (big-endian) and logical device.
  std::vector<uint8_t> lgdn;
  // The buffer is decoded only when it parses to exactly 16 bytes, four records of four, so the
  // indexing below stays inside it.
  if (!r["lgdn_hex"].is_null() && parseHexBytes(r["lgdn_hex"].get<std::string>(), &lgdn) && lgdn.size() == 16) {
    for (size_t record = 0; record < 4; record++) {
      const uint8_t *p = &lgdn[4 * record];
      // Bytes 03 F8 give base 0x03F8. int{} is needed because a uint8_t would be printed as a
      // character.
      out << "  record " << record << ": mode " << int{p[0]} << ", base " << hexValue(p[1] << 8 | p[2], 4)
          << ", logical device " << int{p[3]} << "\n";
    }
  }
  // For a published table one of these two keys is set, the listing or the reason it is absent;
  // with no published table both are null and neither part is printed.
  if (!r["published_table_disassembly"].is_null()) {
    out << "\nPublished table, disassembled by iasl:\n" << r["published_table_disassembly"].get<std::string>();
  }
  if (!r["published_table_disassembly_skipped"].is_null()) {
    out << "\nPublished table not disassembled: " << r["published_table_disassembly_skipped"].get<std::string>()
        << "\n";
  }
}

}  // namespace sim
