// Any bytes as the words of a full-text condition, through the kernel with
// the build's keyword library, over a table whose records push the phrase
// path past the 12 locations a post keeps (a word hundreds of times before
// the one place a phrase stands, split words whole and apart): the search
// answers records or a message, never a crash, an overflow or a leak, and
// the stretches around the first word's occurrences find exactly what the
// whole-text cut finds.
//
// A line-structured field beside it holds texts of more than 1,024 lines,
// whose places repeat past the last line a place can name: there the cut
// again of the lines must find what the cut of every line finds.
//
// The first input byte picks the charset the words are said to be in
// (UTF-8 or EUC-KR, whatever they are), the method and the field; the rest, up to its
// first NUL and at most 512 bytes, are the words, quoted as a phrase for
// two of the methods.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts2/fd-or-recut.h"

namespace {

constexpr size_t kMaxWords = 512;
constexpr int kRoom = 16;

struct Table {
  char msg[1024] = "";
  int session = -1, volume = -1, table = -1;
  int utf8 = 0, euckr = 0;
  bool ready = false;
};

std::string repeated(const char* word, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += word;
  return s;
}

Table* open_table() {
  static Table t;
  if (t.ready) return &t;
  char dir[] = "/tmp/phrase-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) abort();
  static const std::string d = dir;
  // Registered before the kernel starts, so that it runs after whatever the
  // kernel does at exit: each run would otherwise leave a volume in /tmp.
  atexit([] { std::filesystem::remove_all(d); });
  mkdir((d + "/v").c_str(), 0700);
  mkdir((d + "/l").c_str(), 0700);
  std::ofstream(d + "/docs.rc") << "VOLUME_DEVICE = \"" << d << "/v\"\nLOG_DEVICE = \"" << d << "/l\"\n";
  std::ofstream(d + "/sys.rc") << "DATA_LOCATION = \"" << TQV_DATA_DIR << "\"\nVOLUME = DOCS, \"" << d
                               << "/docs.rc\"\n";
  char docs[] = "DOCS", name[] = "T", ix[] = "ix_body", ix_lines[] = "ix_lines";
  char* names[] = {(char*)"name", (char*)"body", (char*)"lines"};
  char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT", (char*)"TEXT LINE"};
  char* members[] = {(char*)"body"};
  char* line_members[] = {(char*)"lines"};
  int fields = 0;
  t.utf8 = ts_intern_charset("UTF8");
  t.euckr = ts_intern_charset("EUCKR");
  if (ts_sys_initialize(t.msg, (d + "/sys.rc").c_str()) < 0 || ts_sys_create_volume(t.msg, docs, 0) < 0 ||
      ts_session_connect(t.msg, &t.session) < 0 || ts_volume_open(t.msg, t.session, docs, 0, &t.volume) < 0 ||
      ts_volume_bot(t.msg, t.volume, 1, 0, 0) < 0 ||
      ts_volume_create_table(t.msg, t.volume, name, names, types, 3, nullptr, 0) < 0 ||
      ts_table_open(t.msg, t.volume, name, &t.table, &fields) < 0 ||
      ts_table_create_index(t.msg, t.table, ix, members, 1) < 0 ||
      ts_table_create_index(t.msg, t.table, ix_lines, line_members, 1) < 0) {
    fprintf(stderr, "set-up: %s\n", t.msg);
    abort();
  }
  // Each record's body, and its lines (more than 1,024 in two of them).
  const std::pair<std::string, std::string> records[] = {
      {repeated("키 ", 300) + "끝에 키패드가 있습니다.", repeated("키\n", 1030) + "끝에 키패드가 있습니다."},
      {"명령행을 입력하면 키패드로 숫자를 넣을 수 있습니다.", "명령행을 입력하면\n키패드로 숫자를 넣을 수 있습니다."},
      {"명령을 내립니다. 한 행을 지웁니다. 키를 누르고 터치패드를 씁니다.",
       "명령을 내립니다.\n한 행을 지웁니다.\n키를 누르고 터치패드를 씁니다."},
      {repeated("alpha beta ", 40) + "gamma alpha delta. " + repeated("beta ", 30) + "alpha gamma",
       repeated("alpha beta\n", 40) + "gamma alpha delta.\n" + repeated("beta\n", 1000) + "alpha gamma\nbeta alpha"},
      {repeated("대화 상자 ", 20) + "대화상자를 엽니다. " + repeated("상자 ", 20),
       repeated("대화\n상자\n", 20) + "대화상자를 엽니다.\n" + repeated("상자 ", 40)},
  };
  for (size_t i = 0; i < std::size(records); i++) {
    std::string key = "r" + std::to_string(i), text = records[i].first, line_text = records[i].second;
    char* values[] = {key.data(), text.data(), line_text.data()};
    int lengths[] = {(int)key.size(), (int)text.size(), (int)line_text.size()};
    if (ts_table_insert_record(t.msg, t.table, values, lengths, 0, t.utf8) < 0) abort();
  }
  if (ts_volume_eot(t.msg, t.volume) < 0 || ts_volume_bot(t.msg, t.volume, 0, 0, 0) < 0) abort();
  t.ready = true;
  return &t;
}

// The ids a where text finds, ascending, or {-1} on a refusal (which must
// carry its message).
std::vector<int> ids_of(Table* t, const std::string& where, int charset) {
  int ids[kRoom], ranks[kRoom], returned = -1, total = -1;
  char keywords[1024] = "";
  t->msg[0] = 0;
  if (ts_table_retrieve(t->msg, t->table, (char*)where.c_str(), nullptr, 0, charset, 0, ids, ranks, kRoom, &returned,
                        &total, keywords, (int)sizeof keywords) < 0) {
    if (t->msg[0] == 0) abort();
    return {-1};
  }
  if (returned < 0 || returned > kRoom || total < returned) abort();
  std::vector<int> v(ids, ids + returned);
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Table* t = open_table();
  const uint8_t pick = data[0];
  std::string words((const char*)data + 1, std::min(size - 1, kMaxWords));
  words = words.c_str();
  // The value is written between apostrophes: escape what would end it.
  std::string escaped;
  for (char c : words) {
    if (c == '\\' || c == '\'') escaped += '\\';
    escaped += c;
  }
  static const char* const kMethods[] = {"ALLWORD", "ALLWORDTHRUINDEX", "BOOLEAN", "ALLORDERADJACENT"};
  const int method = (pick >> 1) & 3;
  const bool quoted = method < 2;
  const char* field = (pick & 8) ? "lines" : "body";
  const std::string where =
      std::string(field) + " = '" + (quoted ? "\"" + escaped + "\"" : escaped) + "' " + kMethods[method];
  const int charset = (pick & 1) ? t->euckr : t->utf8;
  fdor_recut_set_reference(0);
  const std::vector<int> now = ids_of(t, where, charset);
  fdor_recut_set_reference(1);
  const std::vector<int> before = ids_of(t, where, charset);
  fdor_recut_set_reference(0);
  if (now != before) {
    fprintf(stderr, "%s: the stretches and the whole cut differ\n", where.c_str());
    abort();
  }
  return 0;
}
