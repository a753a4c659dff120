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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child_launcher.h"
#include "bench/gimp_corpus.h"
#include "bench/korean_corpus.h"
#include "bench/mail_bench_texts.h"
#include "indexer/mail/ml-dbx-file.h"
#include "tests/indexer-mail/dbx-writer.h"

namespace {

constexpr int kMessages = 5000;
constexpr int kRounds = 5;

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
  std::vector<uint64_t> d = mailTextDigests(texts);
  return fwrite(d.data(), sizeof d[0], d.size(), stdout) == d.size() ? 0 : 1;
}

// Ours: this program again with "--read"; its digests from its output.
ChildRound ours(ChildLauncher& l, const std::string& self, const std::string& store, const std::string& digestFile,
           std::vector<uint64_t>* got) {
  ChildRound r = l.run({digestFile, self, "--read", store});
  std::string bytes = mailReadWhole(digestFile);
  got->assign(bytes.size() / sizeof(uint64_t), 0);
  if (!got->empty()) memcpy(got->data(), bytes.data(), got->size() * sizeof(uint64_t));
  return r;
}

// undbx into a new tmpfs folder; the texts it wrote, read afterwards.
ChildRound theirs(ChildLauncher& l, const std::string& store, const std::string& out, std::vector<uint64_t>* got) {
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  ChildRound r = l.run({"/dev/null", "undbx", "-v", "0", store, out});
  std::vector<std::string> texts;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out))
    if (e.is_regular_file()) texts.push_back(mailReadWhole(e.path().string()));
  *got = mailTextDigests(texts);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read") return readStore(argv[2]);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ChildLauncher launcher;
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
  const std::vector<uint64_t> expected = mailTextDigests(texts);
  const std::string digestFile = dir + "/digests";

  std::vector<uint64_t> a, b;
  ours(launcher, self, store, digestFile, &a);
  theirs(launcher, store, out, &b);
  std::vector<double> ourRounds, theirRounds;
  long ourPeak = 0, theirPeak = 0;
  int differing = 0;
  for (int round = 0; round < kRounds; round++) {
    ChildRound o = ours(launcher, self, store, digestFile, &a);
    ChildRound t = theirs(launcher, store, out, &b);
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
  double mine = mailMedian(ourRounds), other = mailMedian(theirRounds);
  printf("mail_dbx_hangul_share %.3f\n", hangul_share(bodies));
  printf("mail_dbx_msgs_per_s %.0f\n", mine);
  printf("mail_undbx_msgs_per_s %.0f\n", other);
  printf("mail_dbx_vs_undbx %.2f\n", mine / other);
  printf("mail_dbx_peak_rss_kb %ld\n", ourPeak);
  printf("mail_undbx_peak_rss_kb %ld\n", theirPeak);
  printf("texts_differing %d\n", differing);
  return differing == 0 ? 0 : 1;
}
