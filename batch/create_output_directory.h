// The directory given with -C: made when missing, every directory on the way included.
#pragma once

#include <optional>
#include <string>

namespace crx {

// Creates `directory` and its missing parents. Returns the message line when it cannot:
// "Could not create DIR (<why>)", where a symbolic link to a missing place is named as
// such (it would otherwise read "File exists").
[[nodiscard]] std::optional<std::string> create_output_directory(const std::string& directory);

}  // namespace crx
