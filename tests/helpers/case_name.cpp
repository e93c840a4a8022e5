// Names for the cases of parameterised tests.
#include "tests/helpers/case_name.h"

#include <cctype>

namespace crx::test {

std::string gtest_name(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char ch : text) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += ch;
  }
  return name;
}

}  // namespace crx::test
