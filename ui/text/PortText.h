#pragma once
// A port number as the user typed it into the connection dialog.
#include <string>

namespace merovix {

struct TPortText {
  int Port = 0;       // 1 to 65535 when Error is empty
  std::string Error;  // the message to show, empty for a good port
};

// A decimal integer, spaces around it allowed, from 1 to 65535. Text that is
// no integer gives "'TEXT' is not a valid integer value", an integer outside
// that range "'TEXT' is not a valid port number.".
TPortText ParsePortText(const std::string& text);

}  // namespace merovix
