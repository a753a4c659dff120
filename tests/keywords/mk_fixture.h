// Shared helpers of the keyword library's tests: where the built
// dictionaries are, code page 949 text from UTF-8 literals, the kernel's two
// converters (on glibc iconv, as the kernel's own are) and a term callback
// that keeps what it is given.
#ifndef TESTS_KEYWORDS_MK_FIXTURE_H
#define TESTS_KEYWORDS_MK_FIXTURE_H

#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "keywords/mardok.h"

namespace mkt {

// <build>/data: the generated dictionary; <build>/keywords-data/fixtures:
// the tests' small ones.
inline std::string data_dir() { return std::string(TQV_DATA_DIR) + "/"; }
inline std::string fixture_dir(const char* name) {
  return std::string(TQV_DATA_DIR) + "/../keywords-data/fixtures/" + name + "/";
}

// Converts with iconv; characters without a form in the target are dropped
// when `skip` is set, else the conversion stops there.
inline std::string convert(const std::string& in, const char* from, const char* to, bool skip = false) {
  std::string target = std::string(to) + (skip ? "//IGNORE" : "");
  iconv_t cd = iconv_open(target.c_str(), from);
  std::string out;
  if (cd == (iconv_t)-1) return out;
  std::vector<char> buf(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char* dst = buf.data();
  size_t room = buf.size();
  while (left > 0) {
    if (iconv(cd, &src, &left, &dst, &room) == (size_t)-1) {
      if (!skip || left == 0) break;
      src++;
      left--;
    }
  }
  out.assign(buf.data(), (size_t)(dst - buf.data()));
  iconv_close(cd);
  return out;
}

// Writes a file under the test folder and answers its path.
inline std::string write_file(const char* name, const std::string& text) {
  std::string path = std::string(TQV_TEST_TMP) + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f != nullptr) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  return path;
}

inline std::string ksc(const char* utf8) { return convert(utf8, "UTF-8", "CP949"); }
inline std::string utf8(const std::string& cp949) { return convert(cp949, "CP949", "UTF-8"); }

inline int convert_into(const char* from, const char* to, char* msg, const char* src, int n, char* dst, int cap,
                        int* out) {
  std::string r = convert(std::string(src, (size_t)n), from, to);
  if ((int)r.size() >= cap) {
    strcpy(msg, "no room");
    return -1;
  }
  memcpy(dst, r.data(), r.size());
  dst[r.size()] = 0;
  *out = (int)r.size();
  return 0;
}

inline int ksc_to_utf8(char* msg, const char* src, int n, char* dst, int cap, int* out) {
  return convert_into("CP949", "UTF-8", msg, src, n, dst, cap, out);
}
inline int utf8_to_ksc(char* msg, const char* src, int n, char* dst, int cap, int* out) {
  return convert_into("UTF-8", "CP949", msg, src, n, dst, cap, out);
}

struct Term {
  std::string text;
  int count;
  std::vector<int> positions;
  std::vector<int> offsets;
};

// What one callback received; `calls` counts the callbacks.
struct Received {
  int calls = 0;
  bool null_records = false;
  std::vector<Term> terms;
};

// Reads merged records when `merged`, else found-term records. A merged
// record without places (the query-document call's first-word record: count
// 1, null positions and offsets) keeps none, so a test sees empty lists
// where a dereference would have crashed the helper.
template <bool merged>
void keep_terms(_term_data* records, int count, void* user) {
  Received* r = (Received*)user;
  r->calls++;
  r->null_records = records == nullptr;
  for (int i = 0; i < count; i++) {
    Term t{std::string(records[i].text, (size_t)records[i].length), records[i].count, {}, {}};
    const bool places = !merged || (records[i].positions != nullptr && records[i].offsets != nullptr);
    for (int k = 0; places && k < records[i].count; k++) {
      if (merged) {
        t.positions.push_back(((uint16_t*)records[i].positions)[k]);
        t.offsets.push_back(((int32_t*)records[i].offsets)[k]);
      } else {
        t.positions.push_back(sy_term_slot_value(records[i].positions));
        t.offsets.push_back(sy_term_slot_value(records[i].offsets));
      }
    }
    r->terms.push_back(t);
  }
}

}  // namespace mkt

#endif
