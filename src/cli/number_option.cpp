/*
 * Checks the text of a numeric command-line option; an empty result accepts it, any other string
 * is the error message.
 */
#include "cli/number_option.h"

#include <charconv>

namespace tessaly::cli {

CLI::Validator UnsignedNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (text.empty()) return "a number is required";
        for (char c : text)
          if (c < '0' || c > '9') return "expected a whole number of 0 or more, got \"" + text + "\"";
        uint64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Digits alone do not bound the value: 18446744073709551615 passes, 18446744073709551616
        // is refused here.
        if (ec != std::errc() || end != text.data() + text.size()) return "number out of range: " + text;
        return {};
      },
      "NUMBER");
}

}  // namespace tessaly::cli
