// Names and paths made safe to show in JSON.
#pragma once

#include <string>
#include <string_view>

namespace crx {

// Every byte of `text` as two lowercase hex digits.
[[nodiscard]] std::string hex_bytes(std::string_view text);

}  // namespace crx
