// The two ways outputs are written aside (unnamed files linked into place, and hidden
// names), as the parameter of a test that runs its cases through both.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/placed_output.h"

namespace crx::test {

// GetParam(): whether every output is written under a hidden name for the test's length.
class BothAsideWays : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { write_aside_by_hidden_names(GetParam()); }
  void TearDown() override { write_aside_by_hidden_names(false); }
};

inline std::string aside_way_name(const testing::TestParamInfo<bool>& param_info) {
  return param_info.param ? "HiddenNames" : "Unnamed";
}

}  // namespace crx::test
