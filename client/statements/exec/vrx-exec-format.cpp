// Short printf texts as strings (see vrx-exec-format.h).
#include "client/statements/exec/vrx-exec-format.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

// Both public functions gather their variable arguments and hand them to formatted, which prints
// into a fixed stack buffer and returns a string copy of it.
std::string formatted(int room, const char* format, va_list ap) {
  char text[VRX_FORMAT_ROOM];
  // A room outside 1 to 512 becomes 512. The room counts the closing NUL, so 10 keeps at most 9
  // characters.
  if (room < 1 || room > VRX_FORMAT_ROOM) room = VRX_FORMAT_ROOM;
  vsnprintf(text, (size_t)room, format, ap);
  return text;
}

}  // namespace

std::string vrx_format_text(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = formatted(VRX_FORMAT_ROOM, format, ap);
  va_end(ap);
  return s;
}

std::string vrx_format_cell(int room, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = formatted(room, format, ap);
  va_end(ap);
  return s;
}
