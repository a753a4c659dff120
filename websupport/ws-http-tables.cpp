// The lookup tables of the HTTP client: header names, content types and the
// charset aliases, each searched by binary search over its sorted rows.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "websupport/ws-http.h"
#include "websupport/ws-lookup.h"

namespace {

using Row = WsNameRow;

// The ids are the case labels of ParseHeaderLine, so the two change together. The names hold the
// colon and the blank, which makes the matched length the offset of the value. "HTTP" is there for
// the status line.
const Row kHeaders[] = {
    {"Content-Encoding: ", 5}, {"Content-Length: ", 6}, {"Content-Type: ", 7},
    {"HTTP", 10},              {"Location: ", 12},      {"Transfer-Encoding: ", 15},
};

// A row ending in '/' stands for the whole family, so "image/png" is found under "image/". The
// order by name has to be kept for the search.
const Row kContentTypes[] = {
    {"application/octet-stream", CONTENT_OCTETS}, {"audio/", CONTENT_AUDIO}, {"image/", CONTENT_IMAGE},
    {"text/html", CONTENT_HTML},                  {"text/plain", CONTENT_PLAIN}, {"text/xml", CONTENT_XML},
    {"video/", CONTENT_VIDEO},
};

// Grouped by charset id for reading, not in search order; SortedCharsets makes the sorted copy
// that is searched.
const Row kCharsetRows[] = {
    {"437", 1}, {"ANSI_X3.4-1968", 1}, {"ANSI_X3.4-1986", 1}, {"ASCII", 1}, {"CODEPAGE437", 1}, {"CP367", 1},
    {"CP437", 1}, {"CP819", 1}, {"CP870", 1}, {"CSASCII", 1}, {"CSPC8", 1}, {"EBCDIC-CP-US", 1},
    {"ISO-8859-1", 1}, {"ISO-IR-100", 1}, {"ISO-IR-6", 1}, {"ISO-IR-6US", 1}, {"ISO646-US", 1},
    {"ISO8859-1", 1}, {"ISO_646.IRV:1991", 1}, {"ISO_8859-1", 1}, {"ISO_8859-1:1987", 1}, {"L1", 1},
    {"LATIN1", 1}, {"MACINTOSH", 1}, {"US", 1}, {"US-ASCII", 1}, {"WINDOWS-1252", 1},
    {"5601", 2}, {"AUTODETECT_KR", 2}, {"CSEUCKR", 2}, {"CSKSC56011987", 2}, {"DEFAULT", 2},
    {"DEFAULT_CHARSET", 2}, {"EUC-K", 2}, {"EUC-KR", 2},
    {"EUC-KR[\xC7\xD1\xB1\xB9\xBE\xEE]", 2},  // "EUC-KR[한국어]" in code page 949
    {"HANGEUL", 2}, {"ISO-IR-149", 2}, {"KOREA", 2}, {"KOREAN", 2}, {"KSC-5601", 2}, {"KSC5601", 2},
    {"KSC_5601", 2}, {"KS_C_5601", 2}, {"KS_C_5601-1987", 2}, {"KS_C_5601-1989", 2}, {"KS_C_5601_1987", 2},
    {"65001", 3}, {"UNICODE", 3}, {"UNICODE-1-1-UTF-8", 3}, {"UNICODE-2-0-UTF-8", 3}, {"UTF-8", 3},
    {"UTF8", 3},
    {"CHINESE", 4}, {"CN-GB", 4}, {"CSGB2312", 4}, {"CSGB231280", 4}, {"CSISO58GB231280", 4}, {"EUC-CN", 4},
    {"GB2312", 4}, {"GB2312-80", 4}, {"GB231280", 4}, {"GB3212", 4}, {"GBK", 4}, {"GB_2312-80", 4},
    {"ISO-2022-CN", 4}, {"ISO-IR-58", 4}, {"ZH_CN", 4}, {"ZH_CN.GB2312", 4},
    {"BIG5", 5}, {"CN-BIG5", 5}, {"CSBIG5", 5}, {"X-X-BIG5", 5},
    {"CSEUCPKDFMTJAPANESE", 6}, {"EUC-JP", 6}, {"EXTENDED_UNIX_CODE_PACKED_FORMAT_FOR_JAPANESE", 6},
    {"CSSHIFTJIS", 7}, {"CSWINDOWS31J", 7}, {"MS_KANJI", 7}, {"SHIFT-JIS", 7}, {"SHIFT_JIS", 7},
    {"HZ-GB-2312", 10}, {"JOHAB", 11}, {"CSUNICODE11UTF7", 12}, {"UNICODE-1-1-UTF-7", 12}, {"UTF-7", 12},
    {"UTF-16", 13}, {"CSISO2022KR", 32}, {"ISO-2022-KR", 32}, {"CSISO2022JP", 33}, {"ISO-2022-JP", 33},
    {"ISO-2022-JP$SIO", 33},
};
// The count is also written into SortedCharsets and LookupCharset. This stops the build when a row
// is added without changing them.
static_assert(sizeof kCharsetRows / sizeof kCharsetRows[0] == 92, "the alias table has 92 rows");

// The aliases sorted by the byte values of their names, once.
struct SortedCharsets {
  Row rows[92];
  SortedCharsets() {
    std::copy(std::begin(kCharsetRows), std::end(kCharsetRows), rows);
    // strcmp compares bytes as unsigned, so the row with code page 949 bytes sorts behind those in
    // plain ASCII.
    std::sort(std::begin(rows), std::end(rows), [](const Row& a, const Row& b) { return strcmp(a.name, b.name) < 0; });
  }
};

bool alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int LookupHeaderName(const char* line, int* length) {
  return ws_prefix_search(kHeaders, sizeof kHeaders / sizeof kHeaders[0], line, true, length);
}

int LookupContentType(const char* type) {
  size_t rows = sizeof kContentTypes / sizeof kContentTypes[0];
  int id = ws_prefix_search(kContentTypes, rows, type, true, nullptr);
  return id < 0 ? CONTENT_UNKNOWN : id;
}

// Cleans the name as pages write it before searching: "'utf-8';" loses its quotes and semicolon,
// is put into capitals and is found as UTF-8, id 3. The sorted table is built on the first call,
// and C++ makes that initialisation happen once even with several threads.
int LookupCharset(const char* name) {
  static const SortedCharsets sorted;
  if (name == nullptr) return 0;
  while (*name == '"' || *name == '\'' || *name == '_') name++;
  char text[51];
  size_t n = 0;
  // At most 50 characters are kept, leaving room for the NUL. The longest alias in the table has
  // 45.
  for (; name[n] != '\0' && n < 50; n++) text[n] = name[n];
  while (n > 0 && !alnum(static_cast<unsigned char>(text[n - 1]))) n--;
  text[n] = '\0';
  for (size_t i = 0; i < n; i++) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  if (n == 0) return 0;
  return ws_prefix_search(sorted.rows, 92, text, false, nullptr);
}

const char* CharsetName(int id) {
  // In the order of the ids from CHARSET_ASCII to CHARSET_SJIS, since the id less the first one is
  // the index. Ids past that range, such as 10 for HZ-GB-2312, give "Unknown".
  static const char* const kNames[] = {"ASCII", "EUCKR", "UTF8", "GB2312", "BIG5", "EUCJP", "SJIS"};
  return id >= CHARSET_ASCII && id <= CHARSET_SJIS ? kNames[id - CHARSET_ASCII] : "Unknown";
}

// Sorts by three bits of the number, so the classes are blocks of 64 and not hundreds: 256 to 319
// give 300, and 384 to 447 give 400. For example 302 is 0x12E, which masks to 0x100, and 404 is
// 0x194, which masks to 0x180.
int StatusClass(int status) {
  switch (status & 0x1C0) {
    case 0x40:
      return 100;
    case 0xC0:
      return 200;
    case 0x100:
      return 300;
    case 0x180:
      return 400;
    case 0x1C0:
      return 500;
    default:
      return 0;
  }
}
