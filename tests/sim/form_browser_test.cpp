// SPDX-License-Identifier: BSD-2-Clause-Patent
// The form browser's units on forms written here: the condition evaluator
// and its text, and the IFR walk that builds the form model (which
// conditions govern which question, options, ranges and defaults, and
// what makes a list unreadable). Opcode bytes are spelled out from the
// UEFI encodings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/browser/form_browser_expression.h"
#include "sim/browser/form_browser_model.h"
#include "support/ifr_test_support.h"

namespace {

using test::Bytes;
using test::le16;
using test::opCode;
using test::operator+;

// ---- Expressions ---------------------------------------------------------------------

sim::FormExpressionOp eqVal(uint16_t id, uint16_t value) {
  sim::FormExpressionOp op;
  op.code = 0x12;
  op.questionId = id;
  op.value = value;
  return op;
}
sim::FormExpressionOp eqId(uint16_t id, uint16_t other) {
  sim::FormExpressionOp op;
  op.code = 0x13;
  op.questionId = id;
  op.otherQuestionId = other;
  return op;
}
sim::FormExpressionOp eqList(uint16_t id, std::vector<uint16_t> values) {
  sim::FormExpressionOp op;
  op.code = 0x14;
  op.questionId = id;
  op.values = std::move(values);
  return op;
}
sim::FormExpressionOp bare(uint8_t code) {
  sim::FormExpressionOp op;
  op.code = code;
  return op;
}
const sim::FormExpressionOp kAnd = bare(0x15), kOr = bare(0x16), kNot = bare(0x17), kTrue = bare(0x46),
                            kFalse = bare(0x47);

// Question 1 holds 3, question 2 holds 3, question 3 holds 5; question 9
// has no value.
std::optional<uint64_t> values(uint16_t id) {
  switch (id) {
    case 1:
    case 2:
      return 3;
    case 3:
      return 5;
    default:
      return std::nullopt;
  }
}

TEST(FormExpression, EvaluatesTheKnownOpcodesAndNamesWhatItCannot) {
  struct Case {
    const char *name;
    std::vector<sim::FormExpressionOp> expression;
    sim::Truth truth;
    const char *text;
    const char *why;
  } const kCases[] = {
      {"equal", {eqVal(1, 3)}, sim::Truth::True, "#0x0001 == 3", ""},
      {"not equal", {eqVal(3, 3)}, sim::Truth::False, "#0x0003 == 3", ""},
      {"two questions equal", {eqId(1, 2)}, sim::Truth::True, "#0x0001 == #0x0002", ""},
      {"two questions differ", {eqId(1, 3)}, sim::Truth::False, "#0x0001 == #0x0003", ""},
      {"in the list", {eqList(3, {4, 5})}, sim::Truth::True, "#0x0003 in {4, 5}", ""},
      {"not in the list", {eqList(1, {4, 5})}, sim::Truth::False, "#0x0001 in {4, 5}", ""},
      {"not", {kTrue, kNot}, sim::Truth::False, "NOT(TRUE)", ""},
      {"and", {kTrue, kFalse, kAnd}, sim::Truth::False, "TRUE AND FALSE", ""},
      {"or", {kFalse, kTrue, kOr}, sim::Truth::True, "FALSE OR TRUE", ""},
      {"the port block's second condition",
       {eqVal(1, 1), kNot, eqVal(2, 3), kNot, kOr},
       sim::Truth::True,
       "NOT(#0x0001 == 1) OR NOT(#0x0002 == 3)",
       ""},
      {"nested binary terms",
       {eqVal(1, 3), eqVal(3, 3), kOr, kFalse, kAnd},
       sim::Truth::False,
       "(#0x0001 == 3 OR #0x0003 == 3) AND FALSE",
       ""},
      {"an opcode it does not know",
       {eqVal(1, 3), bare(0x40), kAnd},
       sim::Truth::Unknown,
       "#0x0001 == 3 AND opcode 0x40",
       "opcode 0x40 is not one the browser evaluates"},
      {"a question without a value", {eqVal(9, 0)}, sim::Truth::Unknown, "#0x0009 == 0", "#0x0009 has no value"},
      {"the other question without a value",
       {eqId(1, 9)},
       sim::Truth::Unknown,
       "#0x0001 == #0x0009",
       "#0x0009 has no value"},
      {"not without an operand", {kNot}, sim::Truth::Unknown, "NOT(?)", "NOT has no operand"},
      {"or with one operand", {kTrue, kOr}, sim::Truth::Unknown, "TRUE, OR(?)", "fewer than two operands"},
      {"empty", {}, sim::Truth::Unknown, "(empty)", "empty"},
      {"two values left", {kTrue, kTrue}, sim::Truth::Unknown, "TRUE, TRUE", "several values"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    sim::Evaluation result = sim::evaluateExpression(c.expression, values);
    EXPECT_EQ(result.truth, c.truth);
    EXPECT_EQ(sim::expressionText(c.expression), c.text);
    if (*c.why == 0) {
      EXPECT_EQ(result.unknownWhy, "");
    } else {
      EXPECT_NE(result.unknownWhy.find(c.why), std::string::npos) << result.unknownWhy;
    }
  }
  sim::FormExpressionOp shortOp = eqVal(1, 3);
  shortOp.malformed = true;
  EXPECT_EQ(sim::evaluateExpression({shortOp}, values).truth, sim::Truth::Unknown);
  EXPECT_EQ(sim::expressionQuestions({eqVal(2, 1), eqId(1, 2), kOr, eqList(3, {1}), kAnd}),
            (std::vector<uint16_t>{2, 1, 3}));
}

// ---- The form model ------------------------------------------------------------------

const Bytes kFormSetGuid = Bytes(16, 0x5A);
const Bytes kOtherGuid = Bytes(16, 0x3C);
const Bytes kStoreGuid = Bytes(16, 0xC1);
const Bytes kEnd = {0x29, 0x02};

// A form set with title 2 and help 3, a default store 0, storage 1 of 4
// bytes named "Cfg" and form 0x10 with title 4.
Bytes head(const Bytes &guid) {
  return test::formSet(guid) + opCode(0x5C, false, le16(0) + le16(0)) +
         test::varStore(kStoreGuid, 1, 4, Bytes{'C', 'f', 'g', 0}) + test::form(0x10);
}
// A question of storage 1: prompt 20 + id, help 21, the given flags.
Bytes question(uint8_t code, uint16_t id, uint16_t offset, uint8_t flags, uint8_t own, const Bytes &range) {
  return opCode(code, true, le16(20 + id) + le16(21) + le16(id) + le16(1) + le16(offset) + Bytes{flags, own} + range);
}
Bytes condition(uint8_t code) { return opCode(code, true, {}); }
Bytes eqValOp(bool scope, uint16_t id, uint16_t value) { return opCode(0x12, scope, le16(id) + le16(value)); }
Bytes op(uint8_t code) { return opCode(code, false, {}); }

Bytes listOf(const Bytes &opcodes) { return test::rawPackageList(test::forms(opcodes) + test::package(0xDF, {})); }

std::optional<sim::FormModel> read(const Bytes &list, const Bytes *guid, std::string *error) {
  EFI_GUID wanted;
  if (guid != nullptr) {
    std::memcpy(&wanted, guid->data(), sizeof wanted);
  }
  return sim::readFormModel(list.data(), list.size(), guid ? &wanted : nullptr, error);
}

// The layout of the setup form's port block, with what a walk must get
// right around it: the condition's first comparison opens a scope of its
// own, whose END does not end the condition; conditions nest, listed
// outermost first; a condition with an opcode the browser does not know
// still governs its question (and makes it unknown); a question after a
// condition's END is governed by nothing. A form set of another GUID
// before it is passed over.
TEST(FormModel, ReadsConditionsQuestionsAndOptions) {
  Bytes other = opCode(0x0E, true, kOtherGuid + le16(7) + le16(7) + Bytes{0x00}) +
                opCode(0x01, true, le16(0x99) + le16(7)) + question(0x05, 9, 0, 0, 0x10, Bytes{0, 1, 0}) + kEnd + kEnd +
                kEnd;
  Bytes opcodes = other + head(kFormSetGuid) +
                  // 1: suppressif NOT(#0x13 == 1), the comparison with a scope of its own.
                  condition(0x0A) + eqValOp(true, 0x13, 1) + op(0x17) + kEnd +
                  question(0x05, 1, 0, 0x04, 0x10, Bytes{0, 2, 0}) + test::textOption(30, 0x00, 0) +
                  test::textOption(31, 0x10, 1) + test::textOption(32, 0x20, 2) + kEnd +
                  // 2: inside grayoutif TRUE, within the suppress-if.
                  condition(0x19) + op(0x46) + question(0x07, 2, 1, 0x00, 0x10, Bytes{1, 9, 2}) +
                  opCode(0x5B, false, le16(0) + Bytes{0x00, 5}) + kEnd + kEnd + kEnd +
                  // 3: a condition with an unknown opcode.
                  condition(0x1E) + opCode(0x40, false, le16(1)) + question(0x06, 3, 2, 0x00, 0x01, {}) + kEnd + kEnd +
                  // 4: governed by nothing; a two-byte numeric.
                  question(0x07, 4, 2, 0x00, 0x11, le16(0x100) + le16(0x1FF) + le16(0)) + kEnd + kEnd + kEnd;
  std::string error;
  std::optional<sim::FormModel> model = read(listOf(opcodes), &kFormSetGuid, &error);
  ASSERT_TRUE(model) << error;
  EXPECT_EQ(model->title, 2);
  EXPECT_EQ(model->help, 3);
  ASSERT_EQ(model->forms.size(), 1u);
  EXPECT_EQ(model->forms[0].id, 0x10);
  ASSERT_EQ(model->varStores.size(), 1u);
  EXPECT_EQ(model->varStores[0].name, u"Cfg");
  EXPECT_EQ(model->defaultStores, std::vector<uint16_t>{0});

  ASSERT_EQ(model->conditions.size(), 3u);
  EXPECT_EQ(model->conditions[0].kind, sim::FormConditionKind::SuppressIf);
  EXPECT_EQ(sim::expressionText(model->conditions[0].expression), "NOT(#0x0013 == 1)");
  EXPECT_EQ(model->conditions[1].kind, sim::FormConditionKind::GrayOutIf);
  EXPECT_EQ(sim::expressionText(model->conditions[1].expression), "TRUE");
  EXPECT_EQ(model->conditions[2].kind, sim::FormConditionKind::DisableIf);
  EXPECT_EQ(sim::evaluateExpression(model->conditions[2].expression, values).truth, sim::Truth::Unknown);

  ASSERT_EQ(model->questions.size(), 4u) << "only the asked form set's questions";
  const sim::FormQuestion &oneOf = model->questions[0];
  EXPECT_EQ(oneOf.id, 1);
  EXPECT_EQ(oneOf.prompt, 21);
  EXPECT_EQ(oneOf.help, 21);
  EXPECT_TRUE(oneOf.callback());
  EXPECT_EQ(oneOf.conditions, std::vector<size_t>{0});
  ASSERT_EQ(oneOf.options.size(), 3u);
  EXPECT_EQ(oneOf.options[2].text, 32);
  EXPECT_EQ(oneOf.options[2].value, 2u);
  EXPECT_EQ(oneOf.defaultFor(0), 1u) << "the option flagged standard default";
  EXPECT_EQ(oneOf.defaultFor(1), 2u) << "the option flagged manufacturing default";

  const sim::FormQuestion &numeric = model->questions[1];
  EXPECT_EQ(numeric.conditions, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(numeric.minimum, 1u);
  EXPECT_EQ(numeric.maximum, 9u);
  EXPECT_EQ(numeric.step, 2u);
  EXPECT_EQ(numeric.defaultFor(0), 5u);
  EXPECT_TRUE(numeric.options.empty());

  EXPECT_EQ(model->questions[2].kind, 0x06);
  EXPECT_EQ(model->questions[2].conditions, std::vector<size_t>{2});
  EXPECT_EQ(model->questions[2].defaultFor(0), 1u) << "the checkbox's default flag";

  const sim::FormQuestion &wide = model->questions[3];
  EXPECT_TRUE(wide.conditions.empty());
  EXPECT_EQ(wide.width, 2);
  EXPECT_EQ(wide.minimum, 0x100u);
  EXPECT_EQ(wide.maximum, 0x1FFu);

  // Without a GUID the first form set is read.
  std::optional<sim::FormModel> first = read(listOf(opcodes), nullptr, &error);
  ASSERT_TRUE(first) << error;
  ASSERT_EQ(first->questions.size(), 1u);
  EXPECT_EQ(first->questions[0].id, 9);
}

TEST(FormModel, RefusesWhatItCannotRead) {
  Bytes good = head(kFormSetGuid) + question(0x05, 1, 0, 0, 0x10, Bytes{0, 1, 0}) + kEnd + kEnd + kEnd;
  Bytes wrongLength = listOf(good);
  wrongLength[16]++;
  struct Case {
    const char *name;
    Bytes list;
    const char *why;
  } const kCases[] = {
      {"length field", wrongLength, "length"},
      {"opcode past its package", listOf(head(kFormSetGuid) + Bytes{0x12, 0x40}), "malformed"},
      {"no such form set", listOf(head(kOtherGuid) + kEnd + kEnd), "no such form set"},
      {"no forms package", test::rawPackageList(test::package(0xDF, {})), "no forms package"},
      {"a package past the list", test::rawPackageList(Bytes{0x40, 0x00, 0x00, 0x02}), "runs past"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(read(c.list, &kFormSetGuid, &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(read(listOf(good), &kFormSetGuid, &error)) << error;
}

}  // namespace
