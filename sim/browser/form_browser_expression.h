// SPDX-License-Identifier: BSD-2-Clause-Patent
// The form browser's evaluator of condition expressions: the IFR
// expression of a suppress-if, gray-out-if or disable-if, in reverse
// Polish order, over the question values the browser holds. It knows
// EQ_ID_VAL, EQ_ID_ID, EQ_ID_VAL_LIST, NOT, AND, OR, TRUE and FALSE; any
// other opcode, a question without a value, a malformed opcode or an
// expression that does not leave exactly one boolean makes the result
// unknown, with the reason, and never stops the browser.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "form_browser_model.h"

namespace sim {

enum class Truth { False, True, Unknown };

struct Evaluation {
  Truth truth = Truth::Unknown;
  std::string unknownWhy;  // why the result is unknown; empty otherwise
};

// The value of a question by its id, or nothing when the browser has none.
using QuestionValues = std::function<std::optional<uint64_t>(uint16_t)>;

Evaluation evaluateExpression(const std::vector<FormExpressionOp> &expression, const QuestionValues &values);

// The expression in infix text, questions written as #0x0013, e.g.
// "NOT(#0x0001 == 1) OR NOT(#0x0013 == 1)".
std::string expressionText(const std::vector<FormExpressionOp> &expression);

// The question ids an expression compares, each once, in order.
std::vector<uint16_t> expressionQuestions(const std::vector<FormExpressionOp> &expression);

}  // namespace sim
