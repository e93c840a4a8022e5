// Names for the cases of parameterised tests, as ctest lists them and a failure reports them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace crx::test {

// `text` as a GoogleTest name, which may hold only letters, digits and '_': each run of other
// bytes becomes one '_', and none leads or trails ("dotted stem" gives "dotted_stem").
std::string gtest_name(std::string_view text);

// The name generator for a table whose cases carry a readable `name` (or `label`).
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  if constexpr (requires { info.param.label; })
    return gtest_name(info.param.label);
  else
    return gtest_name(info.param.name);
}

}  // namespace crx::test
