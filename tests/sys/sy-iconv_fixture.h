// Text in another code for tests, through iconv: the tests' literals and
// corpora are UTF-8, while the engine's Korean is mostly code page 949.
// A text that cannot be converted whole comes back unchanged, so a test
// sees its own input rather than a part of it.
#ifndef TESTS_SYS_SY_ICONV_FIXTURE_H
#define TESTS_SYS_SY_ICONV_FIXTURE_H

#include <iconv.h>

#include <string>

inline std::string iconv_text(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return in;
  // Four bytes out per byte in is the most any of these codes takes.
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t in_left = in.size(), out_left = out.size();
  char* dst = out.data();
  size_t r = iconv(cd, &src, &in_left, &dst, &out_left);
  iconv_close(cd);
  if (r == (size_t)-1) return in;
  out.resize(out.size() - out_left);
  return out;
}

inline std::string cp949(const std::string& utf8_text) { return iconv_text(utf8_text, "CP949", "UTF-8"); }
inline std::string utf8(const std::string& cp949_text) { return iconv_text(cp949_text, "UTF-8", "CP949"); }

#endif
