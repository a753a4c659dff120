// The directory walker, the user and temporary folders, the crashing-item
// guard, local dates, the answer arena, the growable tokenizer and web
// address resolution of the indexing engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/iz-arena.h"
#include "indexer/iz-date.h"
#include "indexer/iz-folders.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/iz-registry.h"
#include "indexer/iz-text.h"
#include "indexer/iz-url.h"
#include "indexer/iz-walker.h"
#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"

namespace {

// File system tests of the indexing engine run in a scratch folder that is made for each test and
// also serves as the program folder, so the temporary folder and the log land inside it. Most of
// them build a small tree, call the engine and compare paths with the scratch root cut off. The
// registry tests put their store under the same root and have to detach it before they end. A
// second fixture pins the time zone for the date test, and the remaining tests need no fixture and
// mostly run tables of inputs and expected results.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("iz-walk"));
    root_ = scratch_.path();
    setProgramFolder(root_);
  }
  void TearDown() override {
    // The program folder is a process-wide setting, so it is cleared before the folder it names
    // disappears.
    setProgramFolder("");
    scratch_.remove();
  }
  // The parent folder must exist already, because ofstream creates the file but no folders.
  void file(const std::string& rel) { std::ofstream(root_ + "/" + rel) << "x"; }
  void folder(const std::string& rel) { ASSERT_EQ(mkdir((root_ + "/" + rel).c_str(), 0700), 0); }
  // Collects what a walk reports, relative to the root. The result is sorted because the system
  // returns directory entries in no fixed order, and a failed open gives a marker text so that it
  // differs from an empty folder.
  std::vector<std::string> walk(const std::string& start, bool recursive, bool reportFolders) {
    DirectoryWalker w;
    std::vector<std::string> out;
    if (w.Open(start.c_str(), recursive, reportFolders) != 0) return {"<cannot open>"};
    std::string e;
    while (w.Next(e) == 0) out.push_back(e.substr(root_.size()));
    std::sort(out.begin(), out.end());
    return out;
  }
  TqvScratchDir scratch_;
  std::string root_;
};

TEST_F(Tree, WalkModesSkipLinksSpecialFilesAndHiddenNames) {
  folder("w");
  folder("w/sub");
  file("w/a");
  file("w/sub/b");
  file("w/.hidden");
  // Both links have real targets, so a walker that followed them would report extra entries.
  ASSERT_EQ(symlink((root_ + "/w/sub").c_str(), (root_ + "/w/link-dir").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/w/a").c_str(), (root_ + "/w/link-file").c_str()), 0);
  ASSERT_EQ(mkfifo((root_ + "/w/fifo").c_str(), 0600), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s/w/sock", root_.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  // Closing the descriptor leaves the socket's name in the folder, so the walk still meets it.
  close(s);

  using V = std::vector<std::string>;
  struct Case {
    bool recursive, reportFolders;
    V expect;
  } cases[] = {
      {false, false, V{"/w/a"}},
      {false, true, V{"/w/a", "/w/sub"}},
      {true, false, V{"/w/a", "/w/sub/b"}},
      {true, true, V{"/w/a", "/w/sub", "/w/sub/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.recursive) + std::to_string(c.reportFolders));
    EXPECT_EQ(walk(root_ + "/w", c.recursive, c.reportFolders), c.expect);
  }
  EXPECT_EQ(walk(root_ + "/none", true, true), V{"<cannot open>"});
}

TEST_F(Tree, SkipPendingAndRelativeStartWithDots) {
  folder("app");
  folder("app/data");
  folder("app/data/in");
  file("app/data/in/f");
  file("app/data/g");
  DirectoryWalker w;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((root_ + "/app").c_str()), 0);
  // The folder "docs" does not exist, so ".." has to be resolved on the text alone. The walk
  // itself runs after the working directory is restored, which works only if Open has made the
  // start absolute.
  int rc = w.Open("docs/../data/.", true, true);
  // Restored before rc is checked, so a failed open cannot leave later tests in the scratch
  // folder.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(rc, 0);
  std::vector<std::string> seen;
  std::string e;
  while (w.Next(e) == 0) {
    seen.push_back(e.substr(root_.size()));
    // Drops only the content of the folder just reported: "in/f" must not appear, while "g" must,
    // whichever of "in" and "g" is listed first.
    if (getFileName(e) == "in") w.SkipPending();
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"/app/data/g", "/app/data/in"}));
  // Empty and "." parts vanish, ".." takes the part before it along, and the result ends in a
  // slash. A ".." at the top has nothing to remove and is dropped.
  EXPECT_EQ(DirectoryWalker::normalise("/a/./b/../c//d"), "/a/c/d/");
  EXPECT_EQ(DirectoryWalker::normalise("/../x"), "/x/");
}

TEST_F(Tree, DeepTreeReportsButDoesNotEnterBeyondTheLastLevel) {
  std::string rel = "t";
  folder(rel);
  // Builds 41 nested folders below "t". The start folder is not reported itself, so the count
  // covers the nested ones only.
  for (int i = 1; i <= 41; ++i) {
    rel += "/d";
    folder(rel);
  }
  auto all = walk(root_ + "/t", true, true);
  // Folders of depths 1..40 are reported; the one at depth 41 lies inside
  // a folder of depth 40, which is never entered.
  EXPECT_EQ(all.size(), 40u);
}

// Walks the machine's real root folder, so only the handling of /proc can be checked.
TEST(WalkerPseudo, DoesNotDescendIntoProc) {
  DirectoryWalker w;
  ASSERT_EQ(w.Open("/", true, true), 0);
  std::string e;
  bool sawProc = false;
  // Bounds the loop, which ends at the latest with the 200th entry.
  int guard = 0;
  while (w.Next(e) == 0 && ++guard < 200) {
    if (e == "/proc") sawProc = true;
    if (e.rfind("/proc/", 0) == 0) FAIL() << e;
    if (e != "/proc") w.SkipPending();  // stay shallow: only /proc is entered
  }
  EXPECT_TRUE(sawProc);
}

TEST_F(Tree, TempFolderIsPrivateAndTempFilesAreFresh) {
  char err[HWZI_ERRBUF_SIZE] = "";
  std::string dir, a, b;
  ASSERT_EQ(getTempDir(err, dir), 0) << err;
  EXPECT_EQ(dir, root_ + "/temp/tmp");
  struct stat st;
  // lstat does not follow links, so the mode read is that of the folder itself.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The result is an open descriptor that the caller closes, and the path comes back in the last
  // argument.
  int fa = makeTempFile(err, ".txt", a);
  int fb = makeTempFile(err, ".txt", b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(getUpperExtension(a), "TXT");
  close(fa);
  close(fb);
  // A link planted in place of the folder is refused.
  std::string cmd = "rm -rf '" + dir + "' && ln -s /tmp '" + dir + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(getTempDir(err, dir), -1);
  // Only the start of the message is compared, as the rest carries details of the failure.
  EXPECT_EQ(std::string(err).rfind("cannot get TEMP path (", 0), 0u);
}

TEST_F(Tree, ProfileIsHomeOrThePasswordEntry) {
  const char* saved = getenv("HOME");
  // A copy is needed because setenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  setenv("HOME", (root_ + "/home/me").c_str(), 1);
  char err[HWZI_ERRBUF_SIZE] = "";
  std::string me;
  EXPECT_EQ(getUserProfilePath(err, me), 0);
  std::vector<std::string> others;
  EXPECT_EQ(listOtherUserProfiles(err, others), 0);
  // HOME is put back before the results are judged.
  if (saved) setenv("HOME", keep.c_str(), 1);
  EXPECT_EQ(me, root_ + "/home/me");
  // Whatever this machine's accounts are, neither "/" nor a folder holding
  // our home is ever skipped as someone else's.
  for (const std::string& o : others) {
    EXPECT_NE(o, "/");
    // Appending the slash makes this a test on whole folder names: "/home/k" is no parent of
    // "/home/kim".
    EXPECT_NE((root_ + "/home/me/").rfind(o + "/", 0), 0u) << o;
  }
}

TEST(OtherUserHomes, AreThePeoplesAccountsOtherThanOurs) {
  struct Case {
    const char* name;
    uid_t ownUid;
    const char* ownHome;
    std::vector<UserAccount> accounts;
    std::vector<std::string> want;
  };
  // The expected lists treat 0, 1000 and 1001 as people, and 1, 2, 33, 999 and 65534 as services.
  const std::vector<UserAccount> debian = {
      {0, "/root"},          {1, "/usr/sbin"},       {2, "/bin"},           {33, "/var/www"},
      {65534, "/nonexistent"}, {999, "/var/lib/svc"},  {1000, "/home/kim"},   {1001, "/home/lee/"},
  };
  // An account is ours if either uid or home matches. In the third case uid 1001 removes lee and
  // the home removes kim, which leaves only /root. Homes are compared without their trailing
  // slash, so "/srv/u" and "/srv/u/" give one entry.
  const Case cases[] = {
      {"root sees the people, not the services", 0, "/root", debian, {"/home/kim", "/home/lee"}},
      {"a person sees root and the others", 1000, "/home/kim", debian, {"/root", "/home/lee"}},
      {"our own home under another uid", 1001, "/home/kim/", debian, {"/root"}},
      {"a home of \"/\" or one above ours is never skipped", 1000, "/home/kim",
       {{0, "/"}, {1001, "/home"}, {1002, "/home/kim/work"}, {1003, "//"}},
       {"/home/kim/work"}},
      {"a name that only starts like ours is another folder", 1000, "/home/kim",
       {{1001, "/home/ki"}, {1002, "/home/kimchi"}},
       {"/home/ki", "/home/kimchi"}},
      {"empty, relative and repeated homes", 0, "/root",
       {{1000, ""}, {1001, "home/x"}, {1002, "/srv/u"}, {1003, "/srv/u/"}},
       {"/srv/u"}},
      {"no accounts", 0, "/root", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(otherUserHomes(c.accounts, c.ownUid, c.ownHome), c.want) << c.name;
}

TEST_F(Tree, ItemLeftOverByACrashIsSkippedOnEveryLaterRun) {
  loadSkipList();
  // An item closed by endItem leaves no trace for the next load.
  beginItem("/docs/fine.hwp");
  endItem();
  loadSkipList();
  EXPECT_FALSE(isSkippedItem("/docs/fine.hwp"));
  beginItem("/docs/poison.hwp");  // the run dies here
  // Loading stands for a restart: the item begun but never ended is now taken for the one that
  // crashed the run.
  loadSkipList();
  EXPECT_TRUE(isSkippedItem("/docs/poison.hwp"));
  loadSkipList();  // the restart after that still knows it
  EXPECT_TRUE(isSkippedItem("/docs/poison.hwp"));
  std::ifstream log(root_ + "/temp/hwz.log");
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("/docs/poison.hwp"), std::string::npos);
}

class Seoul : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    saved_ = tz ? tz : "";
    // Remembers whether TZ was set at all, since an empty TZ is not the same as none.
    had_ = tz != nullptr;
    // POSIX counts the offset westwards, so "KST-9" is nine hours ahead of UTC, with no daylight
    // saving time.
    setenv("TZ", "KST-9", 1);
    // Makes the C library take up the changed variable.
    tzset();
  }
  void TearDown() override {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(Seoul, DatesAndPatterns) {
  int y, m, d;
  // The outputs stand before the number of days. 2008 is a leap year, so the day before 1 March is
  // 29 February, and below, 366 days before 1 January 2009 is 1 January 2008.
  subtractDays(2008, 3, 1, &y, &m, &d, 1);
  EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2008, 2, 29}));
  subtractDays(2009, 1, 1, &y, &m, &d, 366);
  EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2008, 1, 1}));

  time_t t = makeLocalTime(2008, 2, 14, 4, 29, 5);
  EXPECT_EQ(t, 1202930945);  // 2008-02-13 19:29:05 UTC
  int h, mi, s;
  splitTime(t, &y, &m, &d, &h, &mi, &s);
  EXPECT_EQ(std::vector<int>({y, m, d, h, mi, s}), std::vector<int>({2008, 2, 14, 4, 29, 5}));
  // Outputs the caller does not want may be null.
  splitTime(t, &y, nullptr, nullptr, nullptr, nullptr, nullptr);

  // Starting from -1 shows that each field is really written.
  int o[6] = {-1, -1, -1, -1, -1, -1};
  parseDateByPattern("YYYYMMDDHHMMSS", "20080214042905", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
  EXPECT_EQ(std::vector<int>(o, o + 6), std::vector<int>({2008, 2, 14, 4, 29, 5}));
  // Fields the text does not reach become 0 instead of keeping the values of the call before.
  parseDateByPattern("YYYYMMDDHHMMSS", "2008", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);  // short text
  EXPECT_EQ(std::vector<int>(o, o + 6), std::vector<int>({2008, 0, 0, 0, 0, 0}));

  char err[HWZI_ERRBUF_SIZE];
  CalendarTime local;
  // The input is UTC: 19:29:05 plus nine hours passes midnight and gives 04:29:05 on the 14th.
  ASSERT_EQ(toLocalTime(err, {2008, 2, 13, 19, 29, 5}, &local), 0);
  EXPECT_EQ(std::vector<int>({local.year, local.month, local.day, local.hour}), std::vector<int>({2008, 2, 14, 4}));
}

TEST(AnswerArenaTest, BlocksGrowAndAreReusedAligned) {
  AnswerArena a;
  a.Reset(4096);
  char* first = a.Alloc(3);
  char* second = a.Alloc(5);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 8, 0u);
  // Three bytes are rounded up to eight, which keeps the next answer aligned.
  EXPECT_EQ(second - first, 8);
  a.Reset(4096);
  // Too big for the first block, so a second one is made with exactly this capacity.
  ASSERT_NE(a.Alloc(300000), nullptr);
  EXPECT_EQ(a.CurrentBlock(), 1);
  EXPECT_EQ(a.BlockCapacity(1), 300000u);
  // Block 1 is full to the last byte, so even ten bytes need a new block, which gets the minimum
  // size.
  ASSERT_NE(a.Alloc(10), nullptr);
  EXPECT_EQ(a.CurrentBlock(), 2);
  EXPECT_EQ(a.BlockCapacity(2), static_cast<size_t>(AnswerArena::kMinBlock));
  a.Reset(4096);
  EXPECT_EQ(a.Alloc(8), first);  // the first block is kept
  // Reset goes back to the first block but frees none of the three.
  EXPECT_EQ(a.BlockCount(), 3);
  a.FreeBlocks();
  EXPECT_EQ(a.BlockCount(), 0);
}

TEST(TokenizerTest, RewindAndBlankText) {
  Tokenizer t;
  t.Tokenize(",;", ";a,,bb;");
  std::string s;
  // Tokenize alone does not position the reader.
  EXPECT_EQ(t.Next(s), 1);  // not before Rewind
  t.Rewind();
  std::vector<std::string> got;
  while (t.Next(s) == 0) got.push_back(s);
  // Delimiters at the ends or in a row make no empty tokens.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "bb"}));
  EXPECT_TRUE(isBlankText(" \t "));
  EXPECT_FALSE(isBlankText(" x "));
}

TEST(WebAddresses, FoldersAndLinks) {
  struct Folder {
    const char* url;
    const char* folder;
  } folders[] = {
      {"http://host.kr", "http://host.kr/"},
      {"http://host.kr/a/b?x=1", "http://host.kr/a/"},
      {"http://host.kr/dir/page.html", "http://host.kr/dir/"},
      {"http://host.kr/dir", "http://host.kr/dir/"},
  };
  // A last part with an extension or a query counts as a page and is cut off, while a plain "dir"
  // counts as a folder and gains a slash.
  for (const Folder& f : folders) EXPECT_EQ(getUrlFolder(f.url), f.folder) << f.url;
  struct Link {
    const char* base;
    const char* link;
    const char* out;
  } links[] = {
      {"http://h.kr/a/", "../../x.html", "http://h.kr/x.html"},
      {"http://h.kr/dir/", "/img/a.gif", "http://h.kr/dir/img/a.gif"},
      {"http://h.kr/dir/", "../a.gif", "http://h.kr/a.gif"},
      {"http://h.kr/dir/", "./b/./c", "http://h.kr/dir/b/./c"},
      {"http://h.kr/dir/", "HTTP://o.kr/", "HTTP://o.kr/"},
      {"", "a", ""},
      {"http://h.kr/", "About:Blank", "about:blank"},
  };
  // Steps up stop at the host: from "/a/" the second ".." has nothing left to remove. Complete
  // addresses ignore the base, and without a base a relative link gives an empty result.
  for (const Link& l : links) EXPECT_EQ(resolveUrl(l.base, l.link), l.out) << l.base << " " << l.link;
}

TEST_F(Tree, RegistryPathsExpandTheEnvironmentAndLoseATrailingSlash) {
  reg_set_root(root_.c_str());
  reg_set_durable(0);
  setenv("IZ_TEST_BASE", "/base dir", 1);
  char msg[REG_MSG_SIZE] = "";
  const char* key = "SOFTWARE\\TQV\\Sources\\Chat";
  const char value[] = "%IZ_TEST_BASE%/logs/%IZ_TEST_UNSET%/";
  // The size includes the ending zero byte here, while the subkey test below stores its texts
  // without it, so reading has to cope with both.
  ASSERT_EQ(reg_set_value(msg, REG_HKCU, key, "LogFolder", REG_EXPAND_SZ, value, sizeof value), 0) << msg;
  char err[HWZI_ERRBUF_SIZE] = "";
  std::string out;
  EXPECT_EQ(readRegistryPath(err, REG_HKCU, key, "LogFolder", out), 0) << err;
  // The set variable is replaced, the unset one stays as written, and the last slash goes.
  EXPECT_EQ(out, "/base dir/logs/%IZ_TEST_UNSET%");
  EXPECT_EQ(readRegistryPath(err, REG_HKCU, key, "Missing", out), 1);
  EXPECT_STREQ(err, "cannot read 'Missing'\n\terror code is 1");
  // The registry root is process-wide and must not keep pointing into the scratch folder, which
  // TearDown removes.
  reg_set_root(nullptr);
  unsetenv("IZ_TEST_BASE");
}

TEST_F(Tree, SubkeyPathsSkipSubkeysWithoutTheValue) {
  reg_set_root(root_.c_str());
  reg_set_durable(0);
  char msg[REG_MSG_SIZE] = "";
  const char* accounts = "SOFTWARE\\TQV\\Sources\\Messenger";
  struct Account {
    const char* subkey;
    const char* folder;  // null: the subkey has no LogFolder
  } rows[] = {{"kim", "/home/kim/logs/"}, {"lee", nullptr}, {"park", "/home/park/logs"}};
  for (const Account& a : rows) {
    std::string key = std::string(accounts) + "\\" + a.subkey;
    // The key is made explicitly so that "lee" exists even though nothing is stored in it.
    ASSERT_EQ(reg_create_key(msg, REG_HKCU, key.c_str()), 0) << msg;
    if (a.folder) {
      ASSERT_EQ(reg_set_value(msg, REG_HKCU, key.c_str(), "LogFolder", REG_SZ, a.folder, strlen(a.folder)), 0) << msg;
    }
  }
  char err[HWZI_ERRBUF_SIZE] = "";
  // The stale entry must be gone after the call.
  std::vector<std::string> out = {"stale"};
  ASSERT_EQ(readSubkeyPaths(err, REG_HKCU, accounts, "LogFolder", out), 0) << err;
  EXPECT_EQ(out, (std::vector<std::string>{"/home/kim/logs", "/home/park/logs"}));
  // This key exists but has no subkeys. The result is 1 as for a missing key, and only the message
  // tells the two apart.
  EXPECT_EQ(readSubkeyPaths(err, REG_HKCU, (std::string(accounts) + "\\kim").c_str(), "LogFolder", out), 1);
  EXPECT_STREQ(err, "zero list");
  EXPECT_EQ(readSubkeyPaths(err, REG_HKCU, "SOFTWARE\\TQV\\Nothing", "LogFolder", out), 1);
  EXPECT_STREQ(err, "cannot read 'SOFTWARE\\TQV\\Nothing'\n\terror code is 1");
  reg_set_root(nullptr);
}

}  // namespace
