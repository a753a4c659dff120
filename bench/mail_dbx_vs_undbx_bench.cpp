// The texts of an Outlook Express store read by the engine's store reader
// (dbx_open_path, then dbx_get of every entry with its text, as the mail
// indexer reads them) against undbx 0.21 of Debian extracting the same
// store into a tmpfs folder, one after the other in one run, each side in
// a child process of its own so that its peak resident memory is its own.
//
// The store, made here by the tests' writer (tests/indexer-mail/dbx-writer.h):
// 5,000 messages whose bodies are texts of korean_help_texts() (the GNOME
// user help and the Debian FAQ in Korean), each a whole Internet message
// with its own subject, written on the disk of the build folder, not on
// tmpfs. Ours keeps the texts in memory (what the indexer uses); undbx
// writes each message as a file into tmpfs (/dev/shm), its default and only
// way. Both find the store in the page cache after a first untimed run.
//
// The answers are compared: the multiset of message texts of each side must
// equal the texts written. Five rounds, ours then theirs; printed:
//   mail_dbx_hangul_share <Hangul share of the bodies>
//   mail_dbx_msgs_per_s <median round of ours>
//   mail_undbx_msgs_per_s <median round of undbx>
//   mail_dbx_vs_undbx <ours / undbx; at least 1.0 is the goal>
//   mail_dbx_peak_rss_kb, mail_undbx_peak_rss_kb <each side's largest peak>
//   texts_differing <count; 0 is required, else the program fails>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/gimp_corpus.h"
#include "bench/korean_corpus.h"
#include "indexer/mail/ml-dbx-file.h"
#include "tests/indexer-mail/dbx-writer.h"

extern char** environ;

namespace {

constexpr int kMessages = 5000;
constexpr int kRounds = 5;

uint64_t fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// The texts' digests, sorted: equal lists are equal multisets of texts.
std::vector<uint64_t> digests(const std::vector<std::string>& texts) {
  std::vector<uint64_t> d;
  for (const std::string& t : texts) d.push_back(fnv(t));
  std::sort(d.begin(), d.end());
  return d;
}

struct Round {
  double seconds = 0;
  long peakKb = 0;
  bool ok = false;
};

// Ours, in a process of its own (this program started again with
// "--read"), so that its peak memory is the reader's alone: reads every
// text and writes their digests to its standard output.
int readStore(const char* store) {
  DbxFile* f = dbx_open_path(store);
  if (f == nullptr) return 1;
  std::vector<std::string> texts;
  for (int i = 0; i < f->count; i++) {
    DbxItem* item = dbx_get(f, i, kDbxWithText);
    auto* m = static_cast<DbxMessageItem*>(item);
    if (m != nullptr && m->text) texts.push_back(*m->text);
    dbx_free_item(item);
  }
  dbx_close_file(f);
  std::vector<uint64_t> d = digests(texts);
  return fwrite(d.data(), sizeof d[0], d.size(), stdout) == d.size() ? 0 : 1;
}

// Both sides are started by a launcher forked before the corpus is read:
// a process started from another inherits its starter's peak memory as its
// own first figure, so the starter must stay small. A request is a line of
// tab-separated words (the output file, then the program and its
// arguments); the answer is "<exit status> <peak kB> <seconds>".
class Launcher {
 public:
  Launcher() {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) bench_fail("pipe", "cannot make a pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      serve(down[0], up[1]);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    to_ = fdopen(down[1], "w");
    from_ = fdopen(up[0], "r");
  }
  ~Launcher() {
    fclose(to_);
    fclose(from_);
    waitpid(pid_, nullptr, 0);
  }
  Round run(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : "\t") + w;
    fprintf(to_, "%s\n", line.c_str());
    fflush(to_);
    Round r;
    int status = -1;
    if (fscanf(from_, "%d %ld %lf", &status, &r.peakKb, &r.seconds) != 3) bench_fail("launcher", "no answer");
    r.ok = status == 0;
    return r;
  }

 private:
  static void serve(int in, int out) {
    FILE* requests = fdopen(in, "r");
    char buf[8192];
    while (fgets(buf, sizeof buf, requests) != nullptr) {
      std::vector<std::string> words;
      std::string line(buf);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      size_t at = 0;
      for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        words.push_back(line.substr(at, tab - at));
      words.push_back(line.substr(at));
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, words[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      std::vector<char*> argv;
      for (size_t i = 1; i < words.size(); i++) argv.push_back(words[i].data());
      argv.push_back(nullptr);
      auto t0 = std::chrono::steady_clock::now();
      pid_t pid = 0;
      int status = -1;
      struct rusage ru = {};
      if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) wait4(pid, &status, 0, &ru);
      posix_spawn_file_actions_destroy(&fa);
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      char answer[128];
      int n = snprintf(answer, sizeof answer, "%d %ld %.6f\n", code, ru.ru_maxrss, seconds);
      if (write(out, answer, static_cast<size_t>(n)) != n) _exit(1);
    }
  }
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Ours: this program again with "--read"; its digests from its output.
Round ours(Launcher& l, const std::string& self, const std::string& store, const std::string& digestFile,
           std::vector<uint64_t>* got) {
  Round r = l.run({digestFile, self, "--read", store});
  std::string bytes = readWhole(digestFile);
  got->assign(bytes.size() / sizeof(uint64_t), 0);
  if (!got->empty()) memcpy(got->data(), bytes.data(), got->size() * sizeof(uint64_t));
  return r;
}

// undbx into a new tmpfs folder; the texts it wrote, read afterwards.
Round theirs(Launcher& l, const std::string& store, const std::string& out, std::vector<uint64_t>* got) {
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  Round r = l.run({"/dev/null", "undbx", "-v", "0", store, out});
  std::vector<std::string> texts;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out))
    if (e.is_regular_file()) texts.push_back(readWhole(e.path().string()));
  *got = digests(texts);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read") return readStore(argv[2]);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  Launcher launcher;
  std::vector<std::string> bodies = korean_help_texts();
  std::vector<dbxw::Message> messages;
  std::vector<std::string> texts;
  for (int i = 0; i < kMessages; i++) {
    const std::string& body = bodies[static_cast<size_t>(i) % bodies.size()];
    std::string text = "From: \"Kim\" <kim@example.com>\r\nTo: lee@example.com\r\nSubject: help " + std::to_string(i) +
                       "\r\nMessage-ID: <m" + std::to_string(i) + "@example.com>\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: text/plain; charset=UTF-8\r\n\r\n" + body + "\r\n";
    texts.push_back(text);
    messages.push_back({i + 1, text, 1073901600 + i, "help " + std::to_string(i), true});
  }
  const std::string dir = std::filesystem::current_path().string() + "/mail-dbx-bench";
  std::filesystem::create_directories(dir);
  const std::string store = dir + "/Inbox.dbx";
  std::ofstream(store, std::ios::binary) << dbxw::messageStore(messages);
  const std::string out = "/dev/shm/mail-undbx-bench-" + std::to_string(getpid());
  const std::vector<uint64_t> expected = digests(texts);
  const std::string digestFile = dir + "/digests";

  std::vector<uint64_t> a, b;
  ours(launcher, self, store, digestFile, &a);
  theirs(launcher, store, out, &b);
  std::vector<double> ourRounds, theirRounds;
  long ourPeak = 0, theirPeak = 0;
  int differing = 0;
  for (int round = 0; round < kRounds; round++) {
    Round o = ours(launcher, self, store, digestFile, &a);
    Round t = theirs(launcher, store, out, &b);
    if (!o.ok || !t.ok) bench_fail("round", "a side did not end well");
    ourRounds.push_back(kMessages / o.seconds);
    theirRounds.push_back(kMessages / t.seconds);
    ourPeak = std::max(ourPeak, o.peakKb);
    theirPeak = std::max(theirPeak, t.peakKb);
    if (a != expected) differing++;
    if (b != expected) differing++;
  }
  std::filesystem::remove_all(out);
  std::filesystem::remove_all(dir);
  double mine = median(ourRounds), other = median(theirRounds);
  printf("mail_dbx_hangul_share %.3f\n", hangul_share(bodies));
  printf("mail_dbx_msgs_per_s %.0f\n", mine);
  printf("mail_undbx_msgs_per_s %.0f\n", other);
  printf("mail_dbx_vs_undbx %.2f\n", mine / other);
  printf("mail_dbx_peak_rss_kb %ld\n", ourPeak);
  printf("mail_undbx_peak_rss_kb %ld\n", theirPeak);
  printf("texts_differing %d\n", differing);
  return differing == 0 ? 0 : 1;
}
