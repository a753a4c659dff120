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

#include "src-ts/ts-mod-html.h"

[[noreturn]] inline void bench_fail(const char* what, const char* text) {
  fprintf(stderr, "%s: %s\n", what, text);
  exit(1);
}

// CP949 text as UTF-8; a byte sequence that is no CP949 character is
// passed over.
inline std::string gimp_cp949_to_utf8(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "CP949");
  if (cd == (iconv_t)-1) bench_fail("iconv", "no CP949 conversion");
  std::string out(in.size() * 2 + 16, '\0');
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
