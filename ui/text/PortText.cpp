/*
 * Parses a port by trimming the text, letting std::from_chars read a decimal integer and checking
 * its range, with the two error messages the header names.
 */
#include "ui/text/PortText.h"

#include <charconv>

#include "ui/text/TextBytes.h"

namespace merovix {

TPortText ParsePortText(const std::string& text) {
  const std::string digits = Trim(text);
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  // from_chars takes a "-" but not a "+"; one sign at most either way.
  if (first != last && *first == '+' && (last - first < 2 || first[1] != '-')) ++first;
  long long value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  TPortText result;
  // Trailing text such as "80x" leaves end short of last.
  if (digits.empty() || end != last || error == std::errc::invalid_argument) {
    result.Error = "'" + text + "' is not a valid integer value";
  } else if (error == std::errc::result_out_of_range || value < 1 || value > 65535) {
    result.Error = "'" + text + "' is not a valid port number.";
  } else {
    result.Port = static_cast<int>(value);
  }
  return result;
}

}  // namespace merovix
