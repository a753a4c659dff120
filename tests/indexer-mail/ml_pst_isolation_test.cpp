// pstread as the line between libpff and the engine: its fault-mode build
// crashes, hangs, allocates 4 GiB or closes its socket in the middle of a
// reply, and truncated and byte-flipped copies of writer PSTs are walked
// whole; each failure costs only its own request (at the deadline, which
// the test shortens), the walk goes on with a new child, at most three a
// reader, no child is left running or unreaped, and no descriptor is lost.
// The child gets none of the engine's environment but its TQV_PST_
// settings, descriptors 0-2 on /dev/null, nothing else open, and its
// limits before the first request.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "indexer/iz-log.h"
#include "indexer/mail/ml-oo-index.h"
#include "tests/indexer-mail/pst-fixture.h"

namespace {

// No child of this process exists, running or ended.
bool noChildren() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

class PstIsolation : public PstFiles {
 protected:
  void SetUp() override {
    PstFiles::SetUp();
    setPstProgramForTests(PSTREAD_FAULTS_PROGRAM);
    // Long enough for any ordinary request on a loaded machine, short
    // enough for a test that waits for a hang.
    setPstDeadlinesForTests(8000, 3000);
    s_ = referencePst();
    setPstFiles(pst("ref.pst", s_, &w_));
  }
  std::string id(const std::string& folder, size_t i) { return pstEntryIdHex(s_, w_.messageNids[folder][i]); }
  uint32_t nid(const std::string& folder, size_t i) { return w_.messageNids[folder][i]; }
  // The text a fault mode answers READ of the first Inbox message with.
  std::string answer(const std::string& mode) {
    setenv("TQV_PST_FAULT", mode.c_str(), 1);
    OutlookReader r;
    OutlookMail m;
    if (!openFolder(r, "Inbox") || r.ReadMailById(id("Inbox", 0), &m, 5) == 0) return std::string();
    return r.GetErrorText();
  }

  PstStore s_;
  PstWritten w_;
};

TEST_F(PstIsolation, AFailingRequestFailsAloneAndTheWalkGoesOn) {
  const struct {
    const char* mode;
    const char* reason;
  } kCases[] = {
      {"null", "pstread ended"},
      {"loop", "time-out"},
      {"alloc", "out of memory"},  // the address space refuses it
      {"close", "pstread ended"},
  };
  // The log keeps its file open from its first entry on: opened before the
  // count, so that a failure's entry is not taken for a lost descriptor.
  writeLog("pst isolation", true, true);
  for (const auto& c : kCases) {
    int fds = openDescriptorCount();
    setenv("TQV_PST_FAULT", (std::string(c.mode) + ":" + std::to_string(nid("Inbox", 1))).c_str(), 1);
    {
      OutlookReader r;
      ASSERT_TRUE(openFolder(r, "Inbox")) << c.mode;
      OutlookMail m;
      EXPECT_EQ(r.ReadMailById(id("Inbox", 0), &m, 5), 0) << c.mode;
      EXPECT_EQ(r.ReadMailById(id("Inbox", 1), &m, 5), 1) << c.mode;
      EXPECT_EQ(r.GetErrorText(), c.reason) << c.mode;
      // The next request has a child again, with the store open.
      ASSERT_EQ(r.ReadMailById(id("Inbox", 2), &m, 5), 0) << c.mode;
      EXPECT_EQ(m.subject, "Inbox 2") << c.mode;
      std::string next;
      ASSERT_EQ(r.BeginMessages(), 0);
      EXPECT_EQ(r.NextMessage(&next), 0);
      r.EndMessages();
      r.EndFolders();
      r.EndStores();
    }
    EXPECT_EQ(pstChildCount(), 0) << c.mode;
    EXPECT_TRUE(noChildren()) << c.mode;
    EXPECT_EQ(openDescriptorCount(), fds) << c.mode;
  }
}

TEST_F(PstIsolation, AReaderStartsAtMostThreeChildren) {
  setenv("TQV_PST_FAULT", "null", 1);
  OutlookReader r;
  ASSERT_TRUE(openFolder(r, "Inbox"));
  OutlookMail m;
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(r.ReadMailById(id("Inbox", i), &m, 5), 1);
    EXPECT_EQ(r.GetErrorText(), "pstread ended") << i;
  }
  EXPECT_EQ(r.ReadMailById(id("Inbox", 0), &m, 5), 1);
  EXPECT_EQ(r.GetErrorText(), "pstread failed too often");
  EXPECT_EQ(r.BeginMessages(), 1);
  EXPECT_TRUE(noChildren());
  EXPECT_NE(log().find("\tError: pstread READ: pstread ended"), std::string::npos) << log();
}

// Reads planned ahead, in several children at once: a child that fails
// fails only the read it was answering; the others are read again by the
// children left, and a reader still starts at most three.
TEST_F(PstIsolation, APlannedReadThatFailsFailsAlone) {
  PstStore s = pstOfSize(1, 60);
  PstWritten w;
  setPstFiles(pst("sized.pst", s, &w));
  std::vector<std::string> ids;
  for (uint32_t nid : w.messageNids["Folder 0"]) ids.push_back(pstEntryIdHex(s, nid));
  const size_t kBad = 20;
  const struct {
    const char* mode;
    const char* reason;
  } kCases[] = {{"null", "pstread ended"}, {"loop", "time-out"}, {"close", "pstread ended"}};
  for (const auto& c : kCases) {
    int fds = openDescriptorCount();
    setenv("TQV_PST_FAULT", (std::string(c.mode) + ":" + std::to_string(w.messageNids["Folder 0"][kBad])).c_str(), 1);
    {
      OutlookReader r;
      ASSERT_TRUE(openFolder(r, "Folder 0")) << c.mode;
      r.PrefetchMails(ids, 5);
      for (size_t i = 0; i < ids.size(); i++) {
        OutlookMail m;
        int rc = r.ReadMailById(ids[i], &m, 5);
        if (i == kBad) {
          EXPECT_EQ(rc, 1) << c.mode;
          EXPECT_EQ(r.GetErrorText(), c.reason) << c.mode;
        } else {
          EXPECT_EQ(rc, 0) << c.mode << " " << i << " " << r.GetErrorText();
          EXPECT_EQ(m.subject, "Folder 0 " + std::to_string(i)) << c.mode;
        }
      }
      r.EndFolders();
      r.EndStores();
    }
    EXPECT_EQ(pstChildCount(), 0) << c.mode;
    EXPECT_TRUE(noChildren()) << c.mode;
    EXPECT_EQ(openDescriptorCount(), fds) << c.mode;
  }

  // Every read fails: the first with its reason, and once three children
  // have ended none is started again.
  setenv("TQV_PST_FAULT", "null", 1);
  OutlookReader r;
  ASSERT_TRUE(openFolder(r, "Folder 0"));
  r.PrefetchMails(ids, 5);
  std::vector<std::string> reasons;
  for (const std::string& id : ids) {
    OutlookMail m;
    EXPECT_EQ(r.ReadMailById(id, &m, 5), 1);
    reasons.push_back(r.GetErrorText());
    EXPECT_LE(pstChildCount(), kPstReadChildren);
  }
  EXPECT_EQ(reasons.front(), "pstread ended");
  EXPECT_EQ(reasons.back(), "pstread failed too often");
  r.EndFolders();
  r.EndStores();
  EXPECT_TRUE(noChildren());
}

TEST_F(PstIsolation, AHungOpenIsEndedAtItsDeadline) {
  setenv("TQV_PST_FAULT", "open-loop", 1);
  setPstDeadlinesForTests(1000, 1000);
  int fds = openDescriptorCount();
  OutlookReader r;
  r.BeginStores();
  std::string store, sid;
  EXPECT_EQ(r.NextStore(&store, &sid), 1);
  EXPECT_TRUE(r.walkReport().unopened);
  r.EndStores();
  EXPECT_TRUE(noChildren());
  EXPECT_EQ(openDescriptorCount(), fds);
}

TEST_F(PstIsolation, TheChildGetsOnlyItsSettingsItsSocketAndItsLimits) {
  setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
  setenv("TQV_PST_OTHER", "kept", 1);
  std::string text = answer("environ");
  unsetenv("TQV_PST_OTHER");
  std::set<std::string> names;
  for (size_t at = 0, end; (end = text.find(' ', at)) != std::string::npos; at = end + 1)
    names.insert(text.substr(at, end - at));
  EXPECT_EQ(names, (std::set<std::string>{"TQV_PST_PRIORITY", "TQV_PST_FAULT", "TQV_PST_OTHER"})) << text;

  std::string fds = answer("fds");
  EXPECT_EQ(fds.find("0=/dev/null 1=/dev/null 2=/dev/null 3=socket:["), 0u) << fds;
  // Past the socket, only the PST it reads.
  std::string rest = fds.substr(fds.find(' ', fds.find("3=socket:[")) + 1);
  EXPECT_EQ(rest, std::string("4=") + dir_ + "/ref.pst ") << fds;

  // The children that read ahead for a plan, started while the others
  // hold their sockets, get the same: each its own socket and the PST.
  PstStore sized = pstOfSize(1, 60);
  PstWritten written;
  const std::string sizedPath = pst("sized.pst", sized, &written);
  setPstFiles(sizedPath);
  {
    std::vector<std::string> ids;
    for (uint32_t nid : written.messageNids["Folder 0"]) ids.push_back(pstEntryIdHex(sized, nid));
    OutlookReader r;
    ASSERT_TRUE(openFolder(r, "Folder 0"));
    r.PrefetchMails(ids, 5);
    std::set<std::string> sockets;
    for (const std::string& mid : ids) {
      OutlookMail m;
      ASSERT_EQ(r.ReadMailById(mid, &m, 5), 1);
      std::string got = r.GetErrorText();
      size_t at = got.find("3=socket:[");
      ASSERT_EQ(at, got.find("0=/dev/null 1=/dev/null 2=/dev/null ") + 36) << got;
      size_t end = got.find(' ', at);
      sockets.insert(got.substr(at, end - at));
      EXPECT_EQ(got.substr(end + 1), "4=" + sizedPath + " ") << got;
    }
    EXPECT_EQ(sockets.size(), static_cast<size_t>(pstChildCount())) << "every child answered";
    EXPECT_GE(pstChildCount(), 1);
  }
  setPstFiles(dir_ + "/ref.pst");

  std::string limits = answer("limits");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own cap stands in for the address space.
  const char* as = "as=inf ";
#else
  const char* as = "as=2147483648 ";
#endif
  // With TQV_PST_PRIORITY=normal the child keeps the test's priority.
  EXPECT_EQ(limits, std::string(as) + "cpu=inf fsize=0 nofile=32 core=0 dumpable=0 nnp=1 seccomp=2 nice=" +
                        std::to_string(getpriority(PRIO_PROCESS, 0)))
      << limits;
  unsetenv("TQV_PST_PRIORITY");
  limits = answer("limits");
  EXPECT_NE(limits.find(" nice=19"), std::string::npos) << limits;
}

// Copies of the writer's files cut short or with a byte changed: whatever
// libpff makes of them, each walk ends, reaps its children and keeps its
// descriptors.
TEST_F(PstIsolation, DamagedFilesAreWalkedWhole) {
  unsetenv("TQV_PST_FAULT");
  int fds = openDescriptorCount();
  int walks = 0, readable = 0;
  for (bool permute : {false, true}) {
    PstStore s = referencePst();
    s.permute = permute;
    std::string original = readFile(pst("source.pst", s));
    std::vector<std::string> copies;
    for (size_t cut : {size_t(100), size_t(0x4400), size_t(0x4800), original.size() / 2, original.size() - 512})
      copies.push_back(original.substr(0, cut));
    for (size_t at = 0; at < original.size(); at += 7919) {
      std::string flipped = original;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
      copies.push_back(flipped);
    }
    for (const std::string& copy : copies) {
      std::string path = dir_ + "/damaged.pst";
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(copy.data(), static_cast<std::streamsize>(copy.size()));
      }
      clearOutlookStoreCache();
      setPstFiles(path);
      OutlookReader r;
      r.BeginStores();
      std::string store, sid, name, folderPath, fid, parent, mid;
      walks++;
      while (r.NextStore(&store, &sid) == 0) {
        if (r.BeginFolders() != 0) continue;
        while (r.NextFolder(&name, &folderPath, &fid, &parent) == 0) {
          if (r.BeginMessages() != 0) continue;
          std::vector<std::string> ids;
          while (r.NextMessage(&mid) == 0) ids.push_back(mid);
          r.EndMessages();
          for (const std::string& m : ids) {
            OutlookMail mail;
            if (r.ReadMailById(m, &mail, 5) == 0 && mail.time != 0) readable++;
            int fd = open("/dev/null", O_WRONLY);
            r.SaveMessageAsEml(m, fd);
            close(fd);
          }
        }
        r.EndFolders();
      }
      r.EndStores();
    }
  }
  EXPECT_GT(walks, 60);
  // Most one-byte changes leave most messages readable.
  EXPECT_GT(readable, walks);
  EXPECT_EQ(pstChildCount(), 0);
  EXPECT_TRUE(noChildren());
  EXPECT_EQ(openDescriptorCount(), fds);
}

// pstread on a socket of the test's own, so that requests can come run
// together or cut anywhere: replies in order, one each; a cut frame or a
// length past the cap ends it with 1, the end of input between frames with
// 0, each with no reply for what was not a whole request.
class PstLoop : public ::testing::Test {
 protected:
  void start() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const char* program = PSTREAD_PROGRAM;
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(sv[1], 3);
      char* const argv[] = {const_cast<char*>(program), nullptr};
      char* const envp[] = {const_cast<char*>("TQV_PST_PRIORITY=normal"), nullptr};
      execve(program, argv, envp);
      _exit(127);
    }
    close(sv[1]);
    fd_ = sv[0];
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // The next reply's FAIL text, "(none)" at the end of input.
  std::string reply() {
    char head[4];
    if (!readAll(head, 4)) return "(none)";
    uint32_t length = 0;
    std::string err;
    if (pstFrameLength(head, kPstReplyMax, &length, &err) != 0) return "bad length";
    std::string body(length, '\0');
    PstFrame f;
    if (!readAll(&body[0], length) || decodePstFrame(body, &f, &err) != 0) return "bad frame";
    return f.kind == kPstFail ? pstFailText(f) : "not a FAIL";
  }
  int exitCode() {
    close(fd_);
    fd_ = -1;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  void TearDown() override {
    if (fd_ >= 0) exitCode();
  }
  bool readAll(char* at, size_t n) {
    for (size_t got = 0; got < n;) {
      ssize_t r = read(fd_, at + got, n - got);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

TEST_F(PstLoop, RequestsRunTogetherOrCutAnywhereAreAnsweredInOrder) {
  const std::string unknown = PstFrameWriter(99).finish();
  const std::string folders = PstFrameWriter(kPstFolders).finish();
  const std::string malformed = PstFrameWriter(kPstMessages).text("xy").finish();
  // A request longer than the loop's first piece of 64 KiB.
  const std::string big = PstFrameWriter(kPstOpen).text(std::string(100000, 'p')).finish();
  const struct {
    const char* what;
    std::vector<std::string> writes;  // in this order, each one write
    std::vector<std::string> replies;
    int exit;
  } kCases[] = {
      {"three in one write", {unknown + folders + malformed}, {"unknown request", "no store open", "malformed request"}, 0},
      {"cut in its length and before its body", {std::string(1, '\0'), std::string(2, '\0'), "\1" + unknown.substr(4)},
       {"unknown request"}, 0},
      {"a request past the first piece, between two", {unknown + big.substr(0, 70000), big.substr(70000) + folders},
       {"unknown request", "not a personal folder file", "no store open"}, 0},
      {"cut in its length", {unknown + unknown.substr(0, 2)}, {"unknown request"}, 1},
      {"cut in its body", {folders + big.substr(0, 9)}, {"no store open"}, 1},
      {"a length past the cap", {std::string("\x7F\0\0\0", 4) + "x"}, {}, 1},
  };
  for (const auto& c : kCases) {
    start();
    for (const std::string& w : c.writes) send(w);
    shutdown(fd_, SHUT_WR);
    for (const std::string& expected : c.replies) EXPECT_EQ(reply().substr(0, expected.size()), expected) << c.what;
    EXPECT_EQ(reply(), "(none)") << c.what;
    EXPECT_EQ(exitCode(), c.exit) << c.what;
  }
}

}  // namespace
