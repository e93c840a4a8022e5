// The name and version of each tool: its banner, and the lines of crxtools --version.
#pragma once

namespace crx {

inline constexpr char kPictornBanner[] = "pictorn 1.05";
inline constexpr char kVessilkBanner[] = "vessilk 1.02";
inline constexpr char kHoardriftBanner[] = "hoardrift 1.0";
inline constexpr char kCrxtoolsBanner[] = "crxtools 1.0";

}  // namespace crx
