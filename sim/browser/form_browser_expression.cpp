// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "form_browser_expression.h"

#include "sim/formats/bytes.h"

namespace sim {

namespace {

// Works on a condition's expression as a flat run of postfix opcodes, in three separate passes
// that share no state. One pass evaluates it against question values, one writes it as infix text,
// and one gathers the question ids it compares. The first two keep a stack, where operators
// replace their operands with the result. They treat bad input differently: evaluation stops at
// the first problem and returns Unknown with a reason, while the text pass writes a placeholder
// and goes on, so a condition that cannot be evaluated can still be printed.
std::string questionRef(uint16_t id) { return "#" + hexValue(id, 4); }

}  // namespace

Evaluation evaluateExpression(const std::vector<FormExpressionOp> &expression, const QuestionValues &values) {
  std::vector<bool> stack;
  auto unknown = [](std::string why) { return Evaluation{Truth::Unknown, std::move(why)}; };
  for (const FormExpressionOp &op : expression) {
    // This comes before any operand is used, since a malformed opcode may have left its ids and
    // values at zero, and zero would then be compared as if it had been read.
    if (op.malformed) {
      return unknown("opcode " + hexValue(op.code, 2) + " is shorter than its operands");
    }
    std::optional<uint64_t> value;
    if (op.code == kIfrOpEqIdVal || op.code == kIfrOpEqIdId || op.code == kIfrOpEqIdValList) {
      value = values(op.questionId);
      // There is no short circuit: TRUE, then a comparison with a question that has no value, then
      // OR gives Unknown, although the OR could only be true.
      if (!value) {
        return unknown("question " + questionRef(op.questionId) + " has no value");
      }
    }
    switch (op.code) {
      case kIfrOpEqIdVal:
        stack.push_back(*value == op.value);
        break;
      case kIfrOpEqIdId: {
        std::optional<uint64_t> other = values(op.otherQuestionId);
        if (!other) {
          return unknown("question " + questionRef(op.otherQuestionId) + " has no value");
        }
        stack.push_back(*value == *other);
        break;
      }
      case kIfrOpEqIdValList: {
        // An empty list leaves this false, so the comparison is a plain false and not Unknown.
        bool found = false;
        for (uint16_t candidate : op.values) {
          found = found || *value == candidate;
        }
        stack.push_back(found);
        break;
      }
      case kIfrOpTrue:
      case kIfrOpFalse:
        stack.push_back(op.code == kIfrOpTrue);
        break;
      case kIfrOpNot:
        if (stack.empty()) {
          return unknown("NOT has no operand");
        }
        stack.back() = !stack.back();
        break;
      case kIfrOpAnd:
      case kIfrOpOr: {
        if (stack.size() < 2) {
          return unknown(std::string(op.code == kIfrOpAnd ? "AND" : "OR") + " has fewer than two operands");
        }
        // The operand pushed last is the right one; after the pop the left one is on top and is
        // overwritten with the result, so two entries become one.
        bool right = stack.back();
        stack.pop_back();
        stack.back() = op.code == kIfrOpAnd ? (stack.back() && right) : (stack.back() || right);
        break;
      }
      default:
        return unknown("opcode " + hexValue(op.code, 2) + " is not one the browser evaluates");
    }
  }
  // Two comparisons with no AND or OR after them end here with two entries, and no entry at all
  // means there were no opcodes.
  if (stack.size() != 1) {
    return unknown(stack.empty() ? "the expression is empty" : "the expression leaves several values");
  }
  return {stack.back() ? Truth::True : Truth::False, ""};
}

std::string expressionText(const std::vector<FormExpressionOp> &expression) {
  struct Term {
    std::string text;
    bool binary;
  };
  std::vector<Term> stack;
  // Only AND and OR results get parentheses as operands, so a AND b, then OR c, reads "(a AND b)
  // OR c". NOT brings its own.
  auto operand = [](const Term &term) { return term.binary ? "(" + term.text + ")" : term.text; };
  for (const FormExpressionOp &op : expression) {
    switch (op.code) {
      case kIfrOpEqIdVal:
        stack.push_back({questionRef(op.questionId) + " == " + std::to_string(op.value), false});
        break;
      case kIfrOpEqIdId:
        stack.push_back({questionRef(op.questionId) + " == " + questionRef(op.otherQuestionId), false});
        break;
      case kIfrOpEqIdValList: {
        std::string list;
        for (uint16_t value : op.values) {
          list += (list.empty() ? "" : ", ") + std::to_string(value);
        }
        stack.push_back({questionRef(op.questionId) + " in {" + list + "}", false});
        break;
      }
      case kIfrOpTrue:
      case kIfrOpFalse:
        stack.push_back({op.code == kIfrOpTrue ? "TRUE" : "FALSE", false});
        break;
      case kIfrOpNot:
        if (!stack.empty()) {
          stack.back() = {"NOT(" + stack.back().text + ")", false};
          break;
        }
        stack.push_back({"NOT(?)", false});
        break;
      case kIfrOpAnd:
      case kIfrOpOr:
        if (stack.size() >= 2) {
          // A copy, because the pop destroys the entry that a reference would point to.
          Term right = stack.back();
          stack.pop_back();
          stack.back() = {operand(stack.back()) + (op.code == kIfrOpAnd ? " AND " : " OR ") + operand(right), true};
          break;
        }
        // Too few operands: whatever is on the stack stays there and the placeholder goes beside
        // it, so TRUE followed by AND prints "TRUE, AND(?)".
        stack.push_back({op.code == kIfrOpAnd ? "AND(?)" : "OR(?)", false});
        break;
      default:
        // How many operands an unknown opcode takes is not known, so it is written as a term of
        // its own and takes nothing off the stack.
        stack.push_back({"opcode " + hexValue(op.code, 2), false});
        break;
    }
  }
  std::string text;
  for (const Term &term : stack) {
    text += (text.empty() ? "" : ", ") + term.text;
  }
  return text.empty() ? "(empty)" : text;
}

std::vector<uint16_t> expressionQuestions(const std::vector<FormExpressionOp> &expression) {
  std::vector<uint16_t> ids;
  auto add = [&](uint16_t id) {
    for (uint16_t known : ids) {
      if (known == id) {
        return;
      }
    }
    ids.push_back(id);
  };
  for (const FormExpressionOp &op : expression) {
    if (op.code == kIfrOpEqIdVal || op.code == kIfrOpEqIdId || op.code == kIfrOpEqIdValList) {
      add(op.questionId);
    }
    if (op.code == kIfrOpEqIdId) {
      add(op.otherQuestionId);
    }
  }
  return ids;
}

}  // namespace sim
