// What the statement tests gather from VRXC_Query: each output the
// callback was given with its more flag (the callback may end the paging
// after a number of pages), the output's lines, and texts of the test
// turned into code page 949.
#ifndef TESTS_CLIENT_VRX_QUERY_FIXTURE_H
#define TESTS_CLIENT_VRX_QUERY_FIXTURE_H

#include <iconv.h>

#include <sstream>
#include <string>
#include <vector>

struct VrxPage {
  std::string output;
  int more;
};

struct VrxPages {
  std::vector<VrxPage> seen;
  int stop_after = 0;  // the callback clears more after this many pages (0: never)
};

inline void vrx_keep_page(const char*, const char*, const char* output, int length, int* more, void* user) {
  VrxPages* p = (VrxPages*)user;
  p->seen.push_back({std::string(output, (size_t)length), *more});
  if (p->stop_after > 0 && (int)p->seen.size() >= p->stop_after) *more = 0;
}

inline std::vector<std::string> vrx_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The UTF-8 text in CP949; characters without a CP949 form are left out,
// or, when strict, the result is empty.
inline std::string vrx_to_cp949(const std::string& utf8, bool strict) {
  iconv_t cd = iconv_open(strict ? "CP949" : "CP949//IGNORE", "UTF-8");
  if (cd == (iconv_t)-1) return "";
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = (char*)utf8.data();
  size_t left = utf8.size(), room = out.size();
  char* o = out.data();
  size_t rc = iconv(cd, &in, &left, &o, &room);
  iconv_close(cd);
  if (strict && rc == (size_t)-1) return "";
  out.resize(out.size() - room);
  return out;
}

#endif
