// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "stop_signals.h"

namespace sim {

namespace {

// Closes the descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

std::string reason() { return std::strerror(errno); }

// A save writes this much between looks for a stop signal.
constexpr size_t kSaveBlock = size_t{1} << 20;

}  // namespace

std::optional<std::vector<uint8_t>> readInputFile(const std::string &path, std::string *error, bool *missing) {
  if (missing != nullptr) {
    *missing = false;
  }
  // Not blocking: opening a FIFO would wait for a writer.
  Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    if (missing != nullptr) {
      *missing = errno == ENOENT;
    }
    *error = path + ": cannot open: " + reason();
    return std::nullopt;
  }
  struct stat status {};
  if (fstat(file.fd, &status) != 0) {
    *error = path + ": cannot read: " + reason();
    return std::nullopt;
  }
  if (S_ISDIR(status.st_mode)) {
    *error = path + ": is a directory";
    return std::nullopt;
  }
  // A FIFO, terminal or device may never end, or block the run for ever.
  if (!S_ISREG(status.st_mode)) {
    *error = path + ": is not a regular file";
    return std::nullopt;
  }
  const std::string tooLarge = path + ": is larger than 64 MiB, the limit for input files";
  if (static_cast<uint64_t>(status.st_size) > kInputFileLimit) {
    *error = tooLarge;
    return std::nullopt;
  }
  // Read in one block of its size, then in blocks until its end or until
  // it passes the limit, for a file that grows while it is read or one
  // whose size says nothing (/proc).
  std::vector<uint8_t> bytes;
  size_t block = static_cast<size_t>(status.st_size) + 1;
  for (;;) {
    size_t used = bytes.size();
    bytes.resize(used + block);
    ssize_t got = read(file.fd, bytes.data() + used, block);
    if (got < 0 && errno == EINTR) {
      bytes.resize(used);
      continue;
    }
    if (got < 0) {
      *error = path + ": cannot read: " + reason();
      return std::nullopt;
    }
    bytes.resize(used + static_cast<size_t>(got));
    if (bytes.size() > kInputFileLimit) {
      *error = tooLarge;
      return std::nullopt;
    }
    if (got == 0) {
      return bytes;
    }
    block = size_t{1} << 16;
  }
}

bool danglingLink(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0;
}

bool writeAll(int fd, const void *data, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  while (size > 0) {
    ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      if (put == 0) {
        errno = EIO;
      }
      return false;
    }
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool replaceFile(const std::string &path, const std::string &text, std::string *error) {
  auto fail = [&](const std::string &step) {
    *error = "cannot save " + path + ": " + step;
    return false;
  };
  // A link is followed, so that the file it names is replaced, not the link.
  // A link to nothing is refused: replacing it would lose the link, and
  // creating what it names would write wherever the link points.
  std::string target = path;
  struct stat status {};
  bool exists = stat(path.c_str(), &status) == 0;
  if (!exists && danglingLink(path)) {
    return fail("it is a symbolic link that leads to no file");
  }
  if (exists && !S_ISREG(status.st_mode)) {
    return fail("it is not a regular file");
  }
  if (exists) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
      return fail("cannot resolve the path: " + reason());
    }
    target = resolved;
  }
  std::filesystem::path directory = std::filesystem::path(target).parent_path();
  if (directory.empty()) {
    directory = ".";
  }
  std::string temporary = (directory / ("." + std::filesystem::path(target).filename().string() + ".XXXXXX")).string();
  // From before the new file exists until it is renamed or removed, a stop
  // signal waits; the write looks for one between blocks, and one that came
  // removes the new file, after which it takes its course.
  StopSignalsHeld hold;
  Descriptor file{mkostemp(temporary.data(), O_CLOEXEC)};
  if (file.fd < 0) {
    return fail("cannot create a new file in " + directory.string() + ": " + reason());
  }
  auto failAndRemove = [&](const std::string &step) {
    std::string why = step + ": " + reason();
    unlink(temporary.c_str());
    return fail(why);
  };
  mode_t mode = status.st_mode & 07777;
  if (!exists) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(file.fd, mode) != 0) {
    return failAndRemove("cannot set the permissions of " + temporary);
  }
  auto stopped = [&] {
    unlink(temporary.c_str());
    return fail("stopped by a signal; the old file is kept");
  };
  for (size_t done = 0; done < text.size();) {
    if (hold.arrived()) {
      return stopped();
    }
    size_t block = std::min(text.size() - done, kSaveBlock);
    if (!writeAll(file.fd, text.data() + done, block)) {
      return failAndRemove("cannot write " + temporary);
    }
    done += block;
  }
  if (fsync(file.fd) != 0) {
    return failAndRemove("cannot flush " + temporary);
  }
  if (hold.arrived()) {
    return stopped();
  }
  int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0) {
    return failAndRemove("cannot close " + temporary);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    return failAndRemove("cannot rename " + temporary + " over it");
  }
  Descriptor parent{open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (parent.fd < 0 || fsync(parent.fd) != 0) {
    return fail("cannot flush the directory " + directory.string() + ": " + reason());
  }
  return true;
}

}  // namespace sim
