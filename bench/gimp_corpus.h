// The Korean GIMP manual (Debian package gimp-help-ko) as the benchmarks'
// corpus: every HTML page of the folder, in name order, turned into text by
// the HTML filter module (which writes CP949) and then into UTF-8, the text
// form both sides of a comparison take; and a kernel folder whose configuration names a
// volume DOCS and the build's data location (modules and dictionaries).
// GIMP_HELP_DIR overrides the corpus folder.
#ifndef BENCH_GIMP_CORPUS_H
#define BENCH_GIMP_CORPUS_H

#include <dirent.h>
#include <iconv.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_fail.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-mod-html.h"

// CP949 text as UTF-8; a byte sequence that is no CP949 character is
// passed over.
// A text from one code to the other; a byte that cannot be converted is
// passed over. room_factor: output bytes per input byte at most.
inline std::string gimp_convert(const std::string& in, const char* to, const char* from, size_t room_factor) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) bench_fail("iconv", "no CP949 conversion");
  std::string out(in.size() * room_factor + 16, '\0');
  char* src = (char*)in.data();
  size_t left = in.size(), room = out.size();
  char* dst = out.data();
  while (left > 0) {
    if (iconv(cd, &src, &left, &dst, &room) != (size_t)-1) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    src++, left--;
  }
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

inline std::string gimp_cp949_to_utf8(const std::string& in) { return gimp_convert(in, "UTF-8", "CP949", 2); }

inline std::vector<std::string> gimp_corpus_texts() {
  const char* env = getenv("GIMP_HELP_DIR");
  std::string dir = env != nullptr ? env : "/usr/share/gimp/2.0/help/ko";
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  C_HTML_FILTER_MODULE html;
  mod_html_init(&html, TQV_DATA_DIR, 1);
  std::vector<std::string> texts;
  char msg[1024] = "";
  for (const std::string& n : names) {
    std::ifstream in(dir + "/" + n, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string page = ss.str();
    std::string out(page.size() + 1024, '\0');
    int length = 0;
    if (mod_html_to_text(msg, &html, out.data(), (int)out.size(), &length, page.data(), (int)page.size()) < 0)
      bench_fail(n.c_str(), msg);
    out.resize((size_t)std::max(0, std::min(length, (int)out.size())));
    if (!out.empty()) texts.push_back(gimp_cp949_to_utf8(out));
  }
  mod_html_free(&html);
  if (texts.empty()) bench_fail(dir.c_str(), "no HTML pages found (install gimp-help-ko)");
  return texts;
}

// A new folder of its own under TMPDIR (else /tmp) for one run.
// Counts the characters of a UTF-8 text and the Hangul syllables among
// them (U+AC00 to U+D7A3: lead bytes EA to EC, and ED below ED 9E).
inline void bench_count_hangul(const std::string& text, size_t* hangul, size_t* characters) {
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    (*characters)++;
    if (c == 0xEA || c == 0xEB || c == 0xEC ||
        (c == 0xED && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x9E))
      (*hangul)++;
  }
}

inline std::string bench_temp_folder(const char* name) {
  const char* tmp = getenv("TMPDIR");
  std::string t = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  if (mkdtemp(b.data()) == nullptr) bench_fail(t.c_str(), "cannot make the folder");
  return b.data();
}

// Makes <dir> with a volume folder, a log folder and the two configuration
// files; returns the system configuration's path.
inline std::string gimp_kernel_folder(const std::string& dir) {
  mkdir(dir.c_str(), 0700);
  mkdir((dir + "/v").c_str(), 0700);
  mkdir((dir + "/l").c_str(), 0700);
  std::ofstream(dir + "/docs.rc") << "VOLUME_DEVICE = \"" << dir << "/v\"\nLOG_DEVICE = \"" << dir << "/l\"\n";
  std::ofstream(dir + "/sys.rc") << "SYS_LOG = \"" << dir << "/kernel.log\"\nDATA_LOCATION = \"" << TQV_DATA_DIR
                                 << "\"\nVOLUME = DOCS, \"" << dir << "/docs.rc\"\n";
  return dir + "/sys.rc";
}

// The kernel side of the benchmarks, through the exports: the volume DOCS
// with the table MANUAL of a STRING primary key and a TEXT body indexed as
// ix_body, the documents inserted as UTF-8 with one write transaction for
// each kPerTransaction of them.
struct GimpManualTable {
  static constexpr int kPerTransaction = 100;
  char msg[1024] = "";
  int session = -1, volume = -1, table = -1;
  int utf8 = ts_intern_charset("UTF8");
  long inserted = 0;

  // Starts the kernel, makes the volume and the table, and begins the first
  // write transaction.
  void create(const std::string& conf) {
    char docs[] = "DOCS", t[] = "MANUAL", ix[] = "ix_body";
    char* names[] = {(char*)"name", (char*)"body"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT"};
    char* members[] = {(char*)"body"};
    int fields = 0;
    if (ts_sys_initialize(msg, conf.c_str()) < 0 || ts_sys_create_volume(msg, docs, 0) < 0 ||
        ts_session_connect(msg, &session) < 0 || ts_volume_open(msg, session, docs, 0, &volume) < 0 ||
        ts_volume_bot(msg, volume, 1, 0, 0) < 0 ||
        ts_volume_create_table(msg, volume, t, names, types, 2, nullptr, 0) < 0 ||
        ts_table_open(msg, volume, t, &table, &fields) < 0 || ts_table_create_index(msg, table, ix, members, 1) < 0)
      bench_fail("ours, set-up", msg);
  }
  // The record and its index terms; every kPerTransaction records the
  // transaction ends (written and synced) and the next begins.
  void insert(const std::string& key, const std::string& text) {
    char* values[] = {(char*)key.data(), (char*)text.data()};
    int lengths[] = {(int)key.size(), (int)text.size()};
    if (ts_table_insert_record(msg, table, values, lengths, 0, utf8) < 0) bench_fail("ours, insert", msg);
    if (++inserted % kPerTransaction == 0 && (ts_volume_eot(msg, volume) < 0 || ts_volume_bot(msg, volume, 1, 0, 0) < 0))
      bench_fail("ours, commit", msg);
  }
  void commit() {
    if (ts_volume_eot(msg, volume) < 0) bench_fail("ours, commit", msg);
  }
  // Opens the committed table again in a new kernel, inside a read
  // transaction.
  void reopen_for_reading(const std::string& conf) {
    char docs[] = "DOCS", t[] = "MANUAL";
    int fields = 0;
    if (ts_sys_initialize(msg, conf.c_str()) < 0 || ts_session_connect(msg, &session) < 0 ||
        ts_volume_open(msg, session, docs, 0, &volume) < 0 || ts_table_open(msg, volume, t, &table, &fields) < 0 ||
        ts_volume_bot(msg, volume, 0, 0, 0) < 0)
      bench_fail("ours, reopen", msg);
  }
  // Closes everything, the kernel with its cache last. A transaction still
  // open is a read one.
  void close() {
    ts_volume_eot(msg, volume);
    if (ts_table_close(msg, table) < 0 || ts_volume_close(msg, volume) < 0 || ts_session_disconnect(msg, session) < 0)
      bench_fail("ours, close", msg);
    ts_sys_finalize();
  }
};

// Runs fn() in a child process and returns the doubles it writes back
// (count of them), so that each side starts with nothing of the other's
// memory or caches.
template <class Fn>
std::vector<double> in_child(Fn fn, size_t count) {
  int fd[2];
  if (pipe(fd) < 0) bench_fail("pipe", "cannot make one");
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    std::vector<double> v = fn();
    v.resize(count);
    ssize_t want = (ssize_t)(count * sizeof(double));
    if (write(fd[1], v.data(), (size_t)want) != want) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  std::vector<double> v(count, -1);
  ssize_t want = (ssize_t)(count * sizeof(double));
  bool ok = read(fd[0], v.data(), (size_t)want) == want;
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) bench_fail("bench", "a side failed");
  return v;
}

#endif
