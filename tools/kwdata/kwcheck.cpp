// Indexes every page of Korean manuals with the keyword library and counts
// the calls that fail: each page's text as UTF-8 and as code page 949, and
// the same text reduced to its Hangul letters with the blanks removed.
//
//   kwcheck DICTIONARY_DIR FOLDER...
//
// DICTIONARY_DIR holds k0llf.dat and k1llf.dat; every *.html file below each
// folder is a page (tools/kwdata/kwpages.h). Prints each failed call with
// its page and message, then "<pages> pages, <calls> calls, <failed>
// failed"; exits 1 when a call failed or no page was found.
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/kwdata/kwpages.h"

namespace {

// The kernel's converters, on iconv; characters without a form are dropped.
std::string convert(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return std::string();
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t left = in.size(), room = out.size();
  char* dst = &out[0];
  while (left > 0 && iconv(cd, &src, &left, &dst, &room) == (size_t)-1) {
    if (errno != EILSEQ && errno != EINVAL) break;
    src++;  // a character the target cannot hold
    left--;
  }
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

int converter(const char* from, const char* to, const char* src, int n, char* dst, int cap, int* out) {
  std::string r = convert(std::string(src, (size_t)n), from, to);
  if ((int)r.size() >= cap) return -1;
  memcpy(dst, r.data(), r.size());
  dst[r.size()] = 0;
  *out = (int)r.size();
  return 0;
}

int ksc_to_utf8(char*, const char* src, int n, char* dst, int cap, int* out) {
  return converter("CP949", "UTF-8", src, n, dst, cap, out);
}

int utf8_to_ksc(char*, const char* src, int n, char* dst, int cap, int* out) {
  return converter("UTF-8", "CP949", src, n, dst, cap, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: kwcheck DICTIONARY_DIR FOLDER...\n");
    return 2;
  }
  MARDO_K_set_callback_ksc_to_utf8(ksc_to_utf8);
  MARDO_K_set_callback_utf8_to_ksc(utf8_to_ksc);
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  if (MARDO_K_load_data(msg, argv[1], &d) != 0 || MARDO_K_create_extractor(msg, d, &x) != 0) {
    fprintf(stderr, "kwcheck: %s\n", msg);
    return 2;
  }
  std::vector<std::string> pages;
  for (int i = 2; i < argc; i++) kwpages::list_pages(argv[i], &pages);
  long calls = 0, failed = 0;
  for (const std::string& page : pages) {
    std::string text = kwpages::page_text(kwpages::read_file(page));
    std::string hangul = kwpages::hangul_only(text);
    struct Form {
      const char* name;
      std::string text;
      int charset;
    } forms[] = {{"utf-8", text, 2},
                 {"cp949", convert(text, "UTF-8", "CP949"), 1},
                 {"hangul utf-8", hangul, 2},
                 {"hangul cp949", convert(hangul, "UTF-8", "CP949"), 1}};
    for (const Form& f : forms) {
      std::string why;
      calls++;
      if (!kwpages::index_ok(x, f.text, f.charset, &why)) {
        failed++;
        printf("%s (%s): %s\n", page.c_str(), f.name, why.c_str());
      }
    }
  }
  printf("%zu pages, %ld calls, %ld failed\n", pages.size(), calls, failed);
  MARDO_K_destroy_extractor(msg, x);
  MARDO_K_unload_data(msg, d);
  return failed > 0 || pages.empty() ? 1 : 0;
}
