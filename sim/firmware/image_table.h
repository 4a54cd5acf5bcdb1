// SPDX-License-Identifier: BSD-2-Clause-Patent
// The images of the emulated platform: one record per image loaded (or
// linked into this process), and which image's code runs. Code runs as an
// image's own through runAs(), which also routes the time-stamp reads of a
// PE image through the trap.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/uefi_protocols.h"

namespace sim {

class LoadedHostImage;
class LoadedPeImage;
struct HandleObject;

struct ImageRecord {
  int id = 0;
  std::string name;
  bool smm = false;
  HandleObject *handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL loadedImage{};
  std::unique_ptr<LoadedHostImage> host;
  std::unique_ptr<LoadedPeImage> pe;  // the firmware image itself, when loaded as one
  bool unloaded = false;
  std::optional<EFI_STATUS> entryStatus;
};

class ImageTable {
 public:
  ImageTable() = default;
  ImageTable(const ImageTable &) = delete;
  ImageTable &operator=(const ImageTable &) = delete;

  const std::vector<std::unique_ptr<ImageRecord>> &records() const { return records_; }
  ImageRecord *find(int id);
  // Image ids count from 1; 0 is the platform itself.
  int nextId() const { return static_cast<int>(records_.size()) + 1; }
  ImageRecord &add(std::unique_ptr<ImageRecord> record);
  // Unmaps the code of every image: nothing may call into it any more.
  void dropCode();
  // No images, the platform's own code running.
  void reset();

  int current() const { return current_; }
  bool currentInSmm();
  bool isPe(int id);

  // Runs f as if code of image `id` were executing.
  template <class F>
  auto runAs(int id, F f) {
    int saved = current_;
    current_ = id;
    bool pe = isPe(id);
    struct Restore {
      int &slot;
      int value;
      bool pe;
      ~Restore() {
        slot = value;
        if (pe) {
          leavePeCode();
        }
      }
    } restore{current_, saved, pe};
    if (pe) {
      enterPeCode();
    }
    return f();
  }

 private:
  static void enterPeCode();
  static void leavePeCode();

  std::vector<std::unique_ptr<ImageRecord>> records_;
  int current_ = 0;
};

}  // namespace sim
