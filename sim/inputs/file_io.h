// SPDX-License-Identifier: BSD-2-Clause-Patent
// The files a user hands to the emulator and the one it writes back. Every
// input is read by one reader, so that each refuses what is not a regular
// file (a directory, a FIFO that would block, /dev/zero that never ends)
// and stops at one size limit; the NV store is replaced whole, never
// rewritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The largest input file: images, tables and stores are kilobytes, so this
// is far above any real one and far below what would exhaust memory.
constexpr uint64_t kInputFileLimit = 64ull << 20;

// The whole regular file at `path`, read up to the limit; a directory,
// FIFO, socket or device is refused without waiting on it. On failure
// returns nothing and sets *error to a message that starts with the path
// ("/tmp: is a directory"); *missing (when given) is set to whether the
// file does not exist.
std::optional<std::vector<uint8_t>> readInputFile(const std::string &path, std::string *error, bool *missing = nullptr);

// Whether `path` is a symbolic link that leads to no file (its target, or
// a link on the way, missing, or a loop of links).
bool danglingLink(const std::string &path);

// Writes all `size` bytes to `fd`, across short writes and interruptions;
// false with errno set when a write fails.
bool writeAll(int fd, const void *data, size_t size);

// Replaces the regular file at `path` (or creates it) with `text`; a
// symbolic link is followed to the file it names, and one that leads to no
// file is refused. The text goes to a new file in the same directory, is
// flushed to the disk and renamed over the old one, and the directory is
// flushed, so that a failed or interrupted save leaves the old file whole.
// The new file keeps the old one's permissions. On failure the new file is
// removed and *error names the path and the step that failed. A stop signal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that comes during the save waits until
// the new file is renamed or, while it is still being written, removed:
// then it takes its course, and the old file is whole.
bool replaceFile(const std::string &path, const std::string &text, std::string *error);

}  // namespace sim
