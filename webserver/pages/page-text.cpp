// One iconv conversion per call: the literals are converted once by their
// users (function-local statics), so the cost is paid a handful of times.
#include "webserver/pages/page-text.h"

#include <errno.h>
#include <iconv.h>

std::string toPageText(std::string_view utf8) {
  std::string out;
  iconv_t cd = iconv_open("CP949//IGNORE", "UTF-8");
  if (cd == (iconv_t)-1) return out;
  std::string in(utf8);
  char* src = in.data();
  size_t left = in.size();
  char buf[256];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r == (size_t)-1 && errno != E2BIG) {
      if (left == 0) break;
      src++;  // a byte that starts no character: skipped
      left--;
    }
  }
  iconv_close(cd);
  return out;
}
