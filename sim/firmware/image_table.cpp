// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "image_table.h"

#include "sim/images/host_image.h"
#include "sim/images/pe_loader.h"
#include "sim/images/port_trap.h"

namespace sim {

ImageRecord *ImageTable::find(int id) {
  for (auto &record : records_) {
    if (record->id == id) {
      return record.get();
    }
  }
  return nullptr;
}

ImageRecord &ImageTable::add(std::unique_ptr<ImageRecord> record) {
  records_.push_back(std::move(record));
  return *records_.back();
}

void ImageTable::dropCode() {
  for (auto &record : records_) {
    record->host.reset();
    record->pe.reset();
  }
}

void ImageTable::reset() {
  dropCode();
  records_.clear();
  current_ = 0;
}

bool ImageTable::currentInSmm() {
  ImageRecord *running = find(current_);
  return running != nullptr && running->smm;
}

bool ImageTable::isPe(int id) {
  ImageRecord *record = find(id);
  return record != nullptr && record->pe != nullptr;
}

// Code of a PE image reads the time-stamp counter through the trap.
void ImageTable::enterPeCode() { tscTrapEnter(); }
void ImageTable::leavePeCode() { tscTrapLeave(); }

}  // namespace sim
