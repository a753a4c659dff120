// The messages of an Outlook PST read by the engine's Outlook reader (the
// store, folder and message walk and ReadMailById of every message, as the
// Outlook indexer reads them, through pstread) against readpst 0.6.76 of
// Debian converting the same file into mbox files in a tmpfs folder, one
// after the other in one run, each side in a child process of its own so
// that its peak resident memory is its own (ours: the reader's process and
// its pstread, each measured).
//
// The PST, made here by the tests' writer (tests/indexer-mail/pst-writer.h):
// 10 folders of 500 messages, whose bodies are texts of korean_help_texts()
// (the GNOME user help and the Debian FAQ in Korean), written on the disk
// of the build folder, not on tmpfs. Ours keeps each message's texts in
// memory as the indexer does (subject, sender, recipients, body in code
// page 949); readpst -q -j 0 -o writes every folder's messages as an mbox
// file into tmpfs (/dev/shm), in one process that has written them all
// when it ends. Both find the file in the page cache after a first untimed
// run.
//
// The answers are compared: the bodies of each side must be the bodies
// written (ours in code page 949, readpst's in UTF-8 with its ">From "
// escape undone). Five rounds, ours then theirs; printed:
//   mail_pst_hangul_share <Hangul share of the bodies>
//   mail_pst_msgs_per_s <median round of ours>
//   mail_readpst_msgs_per_s <median round of readpst>
//   mail_pst_vs_readpst <ours / readpst; at least 0.7 is the goal>
//   mail_pst_reader_peak_rss_kb, mail_pstread_peak_rss_kb (goal at most
//   262144), mail_readpst_peak_rss_kb <each side's largest peak>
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

#include "bench/child_launcher.h"
#include "bench/gimp_corpus.h"
#include "bench/korean_corpus.h"
#include "bench/mail_bench_texts.h"
#include "indexer/iz-log.h"
#include "indexer/mail/ml-mime.h"
#include "indexer/mail/ml-outlook.h"
#include "indexer/mail/ml-pstchild.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "tests/indexer-mail/pst-writer.h"
#include "websupport/ws-reg.h"

namespace {

constexpr int kFolders = 10;
constexpr int kPerFolder = 500;
constexpr int kMessages = kFolders * kPerFolder;
constexpr int kRounds = 5;

// The largest resident set (VmHWM, kB) of this process's pstread children
// that still run. Their own high-water marks: a reaped child's rusage
// starts from the spawning process's peak.
uint64_t pstreadHighWater() {
  uint64_t most = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string status = mailReadWhole(e.path().string() + "/status");
    if (status.find("Name:\tpstread\n") == std::string::npos) continue;
    size_t ppid = status.find("PPid:\t"), hwm = status.find("VmHWM:");
    if (ppid == std::string::npos || hwm == std::string::npos ||
        strtol(status.c_str() + ppid + 6, nullptr, 10) != static_cast<long>(getpid()))
      continue;
    most = std::max<uint64_t>(most, strtoull(status.c_str() + hwm + 6, nullptr, 10));
  }
  return most;
}

// Ours, in a process of its own ("--read <pst> <folder>"): the walk, then
// pstread's peak and the bodies' digests on its standard output.
int readStore(const char* pst, const char* scratch) {
  reg_set_root(scratch);
  reg_set_durable(0);
  setProgramFolder(scratch);
  std::string list = pst;
  if (SetRegValue(kIndexKey, OO_PST_FILES_VALUE, REG_SZ, list.c_str(), static_cast<uint32_t>(list.size() + 1), 0) != 0)
    return 1;
  setPstProgramForTests(PSTREAD_PROGRAM);
  std::vector<std::string> bodies;
  uint64_t peak = 0;
  {
    OutlookReader r;
    r.BeginStores();
    std::string store, storeId, name, path, id, parent, m;
    while (r.NextStore(&store, &storeId) == 0) {
      if (r.BeginFolders() != 0) continue;
      while (r.NextFolder(&name, &path, &id, &parent) == 0) {
        std::vector<std::string> ids;
        if (r.BeginMessages() != 0) continue;
        while (r.NextMessage(&m) == 0) ids.push_back(m);
        r.EndMessages();
        for (const std::string& mid : ids) {
          OutlookMail mail;
          if (r.ReadMailById(mid, &mail, 256) == 0) bodies.push_back(mail.body);
        }
      }
      r.EndFolders();
    }
    r.EndStores();
    peak = pstreadHighWater();
  }
  std::vector<uint64_t> d = mailTextDigests(bodies);
  bool written = fwrite(&peak, sizeof peak, 1, stdout) == 1 && fwrite(d.data(), sizeof d[0], d.size(), stdout) == d.size();
  return written ? 0 : 1;
}

ChildRound ours(ChildLauncher& l, const std::string& self, const std::string& pst, const std::string& scratch,
                 const std::string& digestFile, long* pstreadPeak, std::vector<uint64_t>* got) {
  ChildRound r = l.run({digestFile, self, "--read", pst, scratch});
  std::string bytes = mailReadWhole(digestFile);
  got->clear();
  if (bytes.size() < sizeof(uint64_t)) return r;
  uint64_t peak = 0;
  memcpy(&peak, bytes.data(), sizeof peak);
  *pstreadPeak = static_cast<long>(peak);
  got->assign((bytes.size() - sizeof peak) / sizeof(uint64_t), 0);
  if (!got->empty()) memcpy(got->data(), bytes.data() + sizeof peak, got->size() * sizeof(uint64_t));
  return r;
}

// The plain bodies of a readpst mbox: each between its text/plain part's
// blank line and its boundary, with ">From " at a line start undone.
void mboxBodies(const std::string& mbox, std::vector<std::string>* out) {
  static const std::string kPart = "Content-Type: text/plain; charset=";
  for (size_t at = 0; (at = mbox.find(kPart, at)) != std::string::npos;) {
    size_t start = mbox.find("\n\n", at);
    if (start == std::string::npos) return;
    start += 2;
    size_t end = mbox.find("\n----boundary-LibPST-", start);
    if (end == std::string::npos) return;
    std::string body = mbox.substr(start, end - start);
    std::string plain;
    for (size_t line = 0; line < body.size();) {
      size_t next = body.find('\n', line);
      std::string l = body.substr(line, next == std::string::npos ? std::string::npos : next - line + 1);
      size_t marks = l.find_first_not_of('>');
      if (marks != std::string::npos && marks > 0 && l.compare(marks, 5, "From ") == 0) l.erase(0, 1);
      plain += l;
      line = next == std::string::npos ? body.size() : next + 1;
    }
    out->push_back(plain);
    at = end;
  }
}

ChildRound theirs(ChildLauncher& l, const std::string& pst, const std::string& out, std::vector<uint64_t>* got) {
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  // Its parallel jobs (-j) are processes it does not always wait for: a
  // folder's mbox was seen missing when it had ended. One job, done when it
  // ends, as the engine's reader is.
  ChildRound r = l.run({"/dev/null", "readpst", "-q", "-j", "0", "-o", out, pst});
  std::vector<std::string> bodies;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out))
    if (e.is_regular_file()) mboxBodies(mailReadWhole(e.path().string()), &bodies);
  *got = mailTextDigests(bodies);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--read") return readStore(argv[2], argv[3]);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ChildLauncher launcher;
  std::vector<std::string> texts = korean_help_texts();
  PstStore store;
  store.displayName = "Help";
  std::vector<std::string> bodies;
  for (int f = 0; f < kFolders; f++) {
    PstFolder folder;
    folder.name = "Folder " + std::to_string(f);
    for (int i = 0; i < kPerFolder; i++) {
      int n = f * kPerFolder + i;
      const std::string& body = texts[static_cast<size_t>(n) % texts.size()];
      PstMessage m;
      m.subject = "help " + std::to_string(n);
      m.senderName = "Kim";
      m.senderAddress = "kim@example.com";
      m.recipients = {{"Lee", "lee@example.com", 1}};
      m.delivered = 1073901600 + n;
      m.body = body;
      folder.messages.push_back(m);
      bodies.push_back(body);
    }
    store.folders.push_back(folder);
  }
  const std::string dir = std::filesystem::current_path().string() + "/mail-pst-bench";
  std::filesystem::create_directories(dir);
  const std::string pst = dir + "/help.pst";
  std::string err;
  if (writePst(pst, store, &err) != 0) bench_fail("writer", err.c_str());
  const std::string out = "/dev/shm/mail-readpst-bench-" + std::to_string(getpid());
  std::vector<std::string> cp949Bodies;
  for (const std::string& b : bodies) cp949Bodies.push_back(utf8ToCp949(b));
  const std::vector<uint64_t> expectedOurs = mailTextDigests(cp949Bodies), expectedTheirs = mailTextDigests(bodies);
  const std::string digestFile = dir + "/digests";

  std::vector<uint64_t> a, b;
  long pstreadPeak = 0, peak = 0;
  ours(launcher, self, pst, dir, digestFile, &peak, &a);
  theirs(launcher, pst, out, &b);
  std::vector<double> ourRounds, theirRounds;
  long ourPeak = 0, theirPeak = 0;
  int differing = 0;
  for (int round = 0; round < kRounds; round++) {
    ChildRound o = ours(launcher, self, pst, dir, digestFile, &peak, &a);
    ChildRound t = theirs(launcher, pst, out, &b);
    if (!o.ok || !t.ok) bench_fail("round", "a side did not end well");
    ourRounds.push_back(kMessages / o.seconds);
    theirRounds.push_back(kMessages / t.seconds);
    ourPeak = std::max(ourPeak, o.peakKb);
    pstreadPeak = std::max(pstreadPeak, peak);
    theirPeak = std::max(theirPeak, t.peakKb);
    if (a != expectedOurs) {
      differing++;
      fprintf(stderr, "round %d: ours gave %zu texts, %zu written\n", round, a.size(), expectedOurs.size());
    }
    if (b != expectedTheirs) {
      differing++;
      fprintf(stderr, "round %d: readpst gave %zu texts, %zu written\n", round, b.size(), expectedTheirs.size());
    }
  }
  std::filesystem::remove_all(out);
  std::filesystem::remove_all(dir);
  double mine = mailMedian(ourRounds), other = mailMedian(theirRounds);
  printf("mail_pst_hangul_share %.3f\n", hangul_share(bodies));
  printf("mail_pst_msgs_per_s %.0f\n", mine);
  printf("mail_readpst_msgs_per_s %.0f\n", other);
  printf("mail_pst_vs_readpst %.2f\n", mine / other);
  printf("mail_pst_reader_peak_rss_kb %ld\n", ourPeak);
  printf("mail_pstread_peak_rss_kb %ld\n", pstreadPeak);
  printf("mail_readpst_peak_rss_kb %ld\n", theirPeak);
  printf("texts_differing %d\n", differing);
  return differing == 0 ? 0 : 1;
}
