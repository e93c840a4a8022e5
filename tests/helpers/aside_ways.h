// The ways outputs are written aside (unnamed files linked into place by their descriptor
// or through /proc, and hidden names), as the parameter of a test that runs its cases
// through each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/placed_output.h"

namespace crx::test {

enum class AsideWay : std::uint8_t { kUnnamed, kUnnamedThroughProc, kHiddenNames };

// Sets the seams for `way`, for this process and the children it forks.
inline void use_aside_way(AsideWay way) {
  write_aside_by_hidden_names(way == AsideWay::kHiddenNames);
  link_through_proc_only(way == AsideWay::kUnnamedThroughProc);
}

// GetParam(): how every output is written aside for the test's length.
class EveryAsideWay : public testing::TestWithParam<AsideWay> {
 protected:
  void SetUp() override { use_aside_way(GetParam()); }
  void TearDown() override { use_aside_way(AsideWay::kUnnamed); }
};

inline auto every_aside_way() {
  return testing::Values(AsideWay::kUnnamed, AsideWay::kUnnamedThroughProc, AsideWay::kHiddenNames);
}

inline std::string aside_way_name(const testing::TestParamInfo<AsideWay>& param_info) {
  switch (param_info.param) {
    case AsideWay::kUnnamed:
      return "Unnamed";
    case AsideWay::kUnnamedThroughProc:
      return "UnnamedThroughProc";
    case AsideWay::kHiddenNames:
      return "HiddenNames";
  }
  return "Unknown";
}

}  // namespace crx::test
