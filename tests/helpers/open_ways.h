// The two ways outputs are opened below their directory (openat2, and one component at a
// time), as the parameter of a test that runs its cases through both.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/output_directory.h"

namespace crx::test {

// GetParam(): whether the component walk is forced for the test's length.
class BothOpenWays : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { walk_components_only(GetParam()); }
  void TearDown() override { walk_components_only(false); }
};

inline std::string open_way_name(const testing::TestParamInfo<bool>& param_info) {
  return param_info.param ? "ComponentByComponent" : "Openat2";
}

}  // namespace crx::test
