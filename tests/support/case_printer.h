// SPDX-License-Identifier: BSD-2-Clause-Patent
// A parameterised test's case prints as its name in GoogleTest's output
// (the listing and a failure's "where GetParam() = ..."), not as a dump of
// its bytes, which holds pointers and so changes from build to build. A
// test file brings it in with `using test::PrintTo;` in the namespace of
// its case types, where GoogleTest's argument-dependent lookup finds it.
#pragma once

#include <ostream>
#include <string_view>

namespace test {

template <typename Case>
requires requires(const Case &c) { std::string_view(c.name); }
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

}  // namespace test
