// SPDX-License-Identifier: BSD-2-Clause-Patent
// The form browser's reading of any package list: the IFR walk that
// builds the form model (form set, forms, conditions and the questions
// they govern, options, storages and defaults) and the evaluation and
// rendering of every condition over question values taken from the input.
// What is checked: a refused list says why and a read one is consistent
// (each question's conditions exist and are listed outermost first, its
// storage width is 1, 2, 4 or 8, options belong to one-of questions only);
// every expression evaluates to true, false or unknown with a reason, and
// renders to a non-empty text.
//
// Input: byte 0 bit 0 set reads the first form set, clear the form set
// 5A5A...5A; the rest is the package list, whose length field the target
// sets to the list's size so that inputs reach the packages.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/browser/form_browser_expression.h"
#include "sim/browser/form_browser_model.h"

namespace {

constexpr size_t kHeadBytes = 1;
constexpr size_t kListLengthOffset = 16;
constexpr size_t kListHeaderBytes = 20;

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeadBytes + kListHeaderBytes) {
    return 0;
  }
  std::vector<uint8_t> list(data + kHeadBytes, data + size);
  auto length = static_cast<uint32_t>(list.size());
  std::memcpy(list.data() + kListLengthOffset, &length, sizeof length);
  EFI_GUID wanted;
  std::memset(&wanted, 0x5A, sizeof wanted);
  std::string error;
  std::optional<sim::FormModel> model =
      sim::readFormModel(list.data(), list.size(), (data[0] & 1) ? nullptr : &wanted, &error);
  if (!model) {
    check(!error.empty());
    return 0;
  }
  for (const sim::FormQuestion &question : model->questions) {
    check(question.width == 1 || question.width == 2 || question.width == 4 || question.width == 8);
    check(question.options.empty() || question.kind == 0x05);
    for (size_t i = 0; i < question.conditions.size(); i++) {
      check(question.conditions[i] < model->conditions.size());
      check(i == 0 || question.conditions[i - 1] < question.conditions[i]);
    }
  }
  // Question values from the input: some questions have none.
  sim::QuestionValues values = [&](uint16_t id) -> std::optional<uint64_t> {
    if (id % 5 == 4) {
      return std::nullopt;
    }
    return data[id % size];
  };
  for (const sim::FormCondition &condition : model->conditions) {
    sim::Evaluation result = sim::evaluateExpression(condition.expression, values);
    check((result.truth == sim::Truth::Unknown) == !result.unknownWhy.empty());
    check(!sim::expressionText(condition.expression).empty());
    for (uint16_t id : sim::expressionQuestions(condition.expression)) {
      (void)values(id);
    }
  }
  return 0;
}
