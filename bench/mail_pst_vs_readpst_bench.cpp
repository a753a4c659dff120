// The messages of an Outlook PST read by the engine's Outlook reader (the
// store, folder and message walk and ReadMailById of every message, as the
// Outlook indexer reads them, through its pstread children) against
// readpst 0.6.76 of Debian converting the same file into mbox files in a
// tmpfs folder, one after the other in one run, each side in a child
// process of its own so that its peak resident memory is its own (ours:
// the reader's process and its pstread children, each measured).
//
// The PST, made here by the tests' writer (tests/indexer-mail/pst-writer.h):
// 10 folders of 500 messages, whose bodies are texts of korean_help_texts()
// (the GNOME user help and the Debian FAQ in Korean), written on the disk
// of the build folder, not on tmpfs. Ours keeps each message's texts in
// memory as the indexer does (subject, sender, recipients, body in code
// page 949), its reads told ahead as the indexer tells them, so that up to
// three pstread children read at once on the processors it may use;
// readpst -q -j 0 -o writes every folder's messages as an mbox file into
// tmpfs (/dev/shm), in one process that has written them all when it ends.
// readpst's own parallel jobs (-j <those processors>, a process a folder)
// are timed too, but not compared: it does not wait for them all, and a
// round now and then finds a message missing when it has ended (counted).
// Both find the file in the page cache after a first untimed run. Each
// side is timed from its start until it has read everything (ours until
// its walk and its children have ended, before it digests the bodies for
// the comparison; readpst until it has ended).
//
// The answers are compared: the bodies of each side must be the bodies
// written (ours in code page 949, readpst's in UTF-8 with its ">From "
// escape undone). Five rounds, ours then theirs; printed:
//   mail_pst_hangul_share <Hangul share of the bodies>
//   mail_pst_msgs_per_s <median round of ours>
//   mail_pst_msgs_per_s_to_exit <the same, timed until its process ended>
//   mail_readpst_msgs_per_s <median round of readpst -j 0>
//   mail_pst_vs_readpst <ours / readpst; at least 0.7 is the goal>
//   mail_readpst_jobs <its -j>, mail_readpst_jobs_msgs_per_s <median round
//   with those jobs>, mail_readpst_jobs_incomplete <its rounds that ended
//   with messages missing>, mail_pst_vs_readpst_jobs <ours / that>
//   mail_pst_reader_peak_rss_kb, mail_pstread_peak_rss_kb (a child's; goal
//   at most 262144), mail_pstread_peak_rss_sum_kb (its children's
//   together), mail_readpst_peak_rss_kb <each side's largest peak>
//   texts_differing <count; 0 is required, else the program fails>
#include <fcntl.h>
#include <sched.h>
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
// Written by ours when its walk has ended, before it digests the bodies.
constexpr const char* kWalked = "walked";

// The largest resident set (VmHWM, kB) of this process's pstread children
// that still run, and the sum of theirs. Their own high-water marks: a
// reaped child's rusage starts from the spawning process's peak.
struct HighWater {
  uint64_t most = 0, sum = 0;
};
HighWater pstreadHighWater() {
  HighWater w;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string status = mailReadWhole(e.path().string() + "/status");
    if (status.find("Name:\tpstread\n") == std::string::npos) continue;
    size_t ppid = status.find("PPid:\t"), hwm = status.find("VmHWM:");
    if (ppid == std::string::npos || hwm == std::string::npos ||
        strtol(status.c_str() + ppid + 6, nullptr, 10) != static_cast<long>(getpid()))
      continue;
    uint64_t kb = strtoull(status.c_str() + hwm + 6, nullptr, 10);
    w.most = std::max(w.most, kb);
    w.sum += kb;
  }
  return w;
}

// Ours, in a process of its own ("--read <pst> <folder>"): the walk, then
// pstread's peaks (the largest, the sum) and the bodies' digests on its
// standard output.
int readStore(const char* pst, const char* scratch) {
  reg_set_root(scratch);
  reg_set_durable(0);
  setProgramFolder(scratch);
  std::string list = pst;
  if (SetRegValue(kIndexKey, OO_PST_FILES_VALUE, REG_SZ, list.c_str(), static_cast<uint32_t>(list.size() + 1), 0) != 0)
    return 1;
  setPstProgramForTests(PSTREAD_PROGRAM);
  std::vector<std::string> bodies;
  HighWater peak;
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
        // As the indexer does: the reads it will make, said first.
        r.PrefetchMails(ids, 256);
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
  // The walk has ended, its children too: what follows only the benchmark
  // does (readpst's answers are digested after its round, untimed).
  fprintf(stderr, "%s\n", kWalked);
  fflush(stderr);
  std::vector<uint64_t> d = mailTextDigests(bodies);
  uint64_t peaks[2] = {peak.most, peak.sum};
  bool written = fwrite(peaks, sizeof peaks, 1, stdout) == 1 && fwrite(d.data(), sizeof d[0], d.size(), stdout) == d.size();
  return written ? 0 : 1;
}

ChildRound ours(ChildLauncher& l, const std::string& self, const std::string& pst, const std::string& scratch,
                 const std::string& digestFile, HighWater* pstreadPeak, std::vector<uint64_t>* got) {
  ChildRound r = l.run({digestFile, self, "--read", pst, scratch}, kWalked);
  if (r.markerSeconds < 0) r.ok = false;
  std::string bytes = mailReadWhole(digestFile);
  got->clear();
  uint64_t peaks[2] = {0, 0};
  if (bytes.size() < sizeof peaks) return r;
  memcpy(peaks, bytes.data(), sizeof peaks);
  pstreadPeak->most = peaks[0];
  pstreadPeak->sum = peaks[1];
  got->assign((bytes.size() - sizeof peaks) / sizeof(uint64_t), 0);
  if (!got->empty()) memcpy(got->data(), bytes.data() + sizeof peaks, got->size() * sizeof(uint64_t));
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

// The processors this process may run on (the benchmark is pinned to the
// cores given to it): both sides use that many at most.
int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// readpst with `jobs` parallel jobs (-j, one a folder; 0: none). It has
// ended when every mbox is written: the answers are compared after each
// round, so a folder written late would fail the run.
ChildRound theirs(ChildLauncher& l, const std::string& pst, const std::string& out, int jobs,
                  std::vector<uint64_t>* got) {
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  ChildRound r = l.run({"/dev/null", "readpst", "-q", "-j", std::to_string(jobs), "-o", out, pst});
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

  // Its jobs as many as the processors (its default is none), as ours reads
  // with as many pstread children, up to its own bound.
  const int jobs = usableProcessors() > 1 ? usableProcessors() : 0;
  std::vector<uint64_t> a, b, c;
  HighWater pstreadPeak, peak;
  ours(launcher, self, pst, dir, digestFile, &peak, &a);
  theirs(launcher, pst, out, 0, &b);
  std::vector<double> ourRounds, ourExitRounds, theirRounds, jobsRounds;
  long ourPeak = 0, theirPeak = 0;
  int differing = 0, incomplete = 0;
  for (int round = 0; round < kRounds; round++) {
    ChildRound o = ours(launcher, self, pst, dir, digestFile, &peak, &a);
    ChildRound t = theirs(launcher, pst, out, 0, &b);
    ChildRound j = theirs(launcher, pst, out, jobs, &c);
    if (!o.ok || !t.ok || !j.ok) bench_fail("round", "a side did not end well");
    ourRounds.push_back(kMessages / o.markerSeconds);
    ourExitRounds.push_back(kMessages / o.seconds);
    theirRounds.push_back(kMessages / t.seconds);
    jobsRounds.push_back(kMessages / j.seconds);
    ourPeak = std::max(ourPeak, o.peakKb);
    pstreadPeak.most = std::max(pstreadPeak.most, peak.most);
    pstreadPeak.sum = std::max(pstreadPeak.sum, peak.sum);
    theirPeak = std::max(theirPeak, t.peakKb);
    if (a != expectedOurs) {
      differing++;
      fprintf(stderr, "round %d: ours gave %zu texts, %zu written\n", round, a.size(), expectedOurs.size());
    }
    if (b != expectedTheirs) {
      differing++;
      fprintf(stderr, "round %d: readpst gave %zu texts, %zu written\n", round, b.size(), expectedTheirs.size());
    }
    if (c != expectedTheirs) incomplete++;
  }
  std::filesystem::remove_all(out);
  std::filesystem::remove_all(dir);
  double mine = mailMedian(ourRounds), other = mailMedian(theirRounds);
  printf("mail_pst_hangul_share %.3f\n", hangul_share(bodies));
  printf("mail_pst_msgs_per_s %.0f\n", mine);
  printf("mail_pst_msgs_per_s_to_exit %.0f\n", mailMedian(ourExitRounds));
  printf("mail_readpst_msgs_per_s %.0f\n", other);
  printf("mail_pst_vs_readpst %.2f\n", mine / other);
  printf("mail_readpst_jobs %d\n", jobs);
  printf("mail_readpst_jobs_msgs_per_s %.0f\n", mailMedian(jobsRounds));
  printf("mail_readpst_jobs_incomplete %d\n", incomplete);
  printf("mail_pst_vs_readpst_jobs %.2f\n", mine / mailMedian(jobsRounds));
  printf("mail_pst_reader_peak_rss_kb %ld\n", ourPeak);
  printf("mail_pstread_peak_rss_kb %llu\n", static_cast<unsigned long long>(pstreadPeak.most));
  printf("mail_pstread_peak_rss_sum_kb %llu\n", static_cast<unsigned long long>(pstreadPeak.sum));
  printf("mail_readpst_peak_rss_kb %ld\n", theirPeak);
  printf("texts_differing %d\n", differing);
  return differing == 0 ? 0 : 1;
}
