// The indexing settings read from the registry: defaults, clamps, the
// extension classes, the watch roots and excluded folders, change flags,
// tokens longer than the old fixed buffers, and a re-read loop that must
// leak no thread or descriptor.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-detector.h"
#include "indexer/ix-settings.h"
#include "sys/sy-clock.h"
#include "tests/indexer-pipeline/ix-fixture.h"

namespace {

using ixtest::countEntries;
using ixtest::makeDirs;

// Fixture whose tests store registry values with setNumber or setText, call read(), and then check
// the process-wide settings. A stored value stays in place for later reads in the same test.
class Settings : public ixtest::ScratchTree {
 protected:
  // Reads the settings again from whatever is stored now. ASSERT_EQ returns from this helper
  // alone, so after a failed read the test body still runs on and its later expectations may fail
  // as well.
  void read() {
    char err[2048] = "";
    ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0) << err;
  }
};

TEST_F(Settings, NoKeysGiveTheDefaults) {
  read();
  IndexSettings& s = indexSettings();
  EXPECT_FALSE(s.useFileIndex || s.useMailIndex || s.useWebHistoryIndex || s.useChatIndex);
  EXPECT_FALSE(s.enableTriggeredIndexing);
  EXPECT_TRUE(useLog);
  EXPECT_TRUE(s.folderList.empty());
  EXPECT_TRUE(s.driveList.empty());
  EXPECT_TRUE(s.ext2fileType.empty());
  // The installation root, then the other user's home (not our own).
  EXPECT_EQ(s.noFolderList, (std::vector<std::string>{root_ + "/prog", root_ + "/home/other"}));
  // A std::set compares by content, not by the order written here, so EML may stand last.
  std::set<std::string> ext = {"DOC", "GZ",  "HTM", "HTML", "HWD", "HWP", "MHT", "MP3", "PDF",
                               "PPT", "RTF", "TAR", "TXT",  "XLS", "XML", "ZIP", "EML"};
  EXPECT_EQ(s.extList, ext);
  // Thirteen entries make 0 to 12 the valid indexes. Index 13 below is therefore the first one
  // past the end, and it is answered with 1 instead of 0.
  ASSERT_EQ(getNoAddressCount(), 13);
  std::string first;
  EXPECT_EQ(getNoAddressAt(0, first), 0);
  EXPECT_EQ(first, "https://");
  EXPECT_EQ(getNoAddressAt(13, first), 1);
  EXPECT_EQ(getWebHistoryDay(), 30);
  EXPECT_EQ(getHistoryCacheCountLimit(), 10);
  EXPECT_EQ(getTextSizeLimitToIndex(), 100);
  EXPECT_EQ(s.daemonPort, 31098);
  EXPECT_EQ(getClientOrServer(), 'c');
  EXPECT_TRUE(s.skipOtherUserFolder);
}

TEST_F(Settings, NumbersAreClampedAndOnlyOneSwitchesOn) {
  // The field is a function because the value must be fetched after read() has run; a plain value
  // would be captured while the table is built. The rows cover a switch holding 2 (stays off), an
  // upper bound (500000 becomes 307200), lower bounds (0 becomes 1, -5 becomes 0) and a port of
  // -1, which falls back to the default 31098 and not to a nearest limit.
  struct Case {
    const char* name;
    int32_t stored;
    std::function<int()> field;
    int expected;
  } cases[] = {
      {"I1", 2, [] { return indexSettings().useFileIndex ? 1 : 0; }, 0},
      {"I2", 1, [] { return indexSettings().useMailIndex ? 1 : 0; }, 1},
      {"I8", 500000, [] { return getTextSizeLimitToIndex(); }, 307200},
      {"I28", 0, [] { return getHistoryCacheCountLimit(); }, 1},
      {"I17", -5, [] { return getWebHistoryDay(); }, 0},
      {"I30", -1, [] { return indexSettings().daemonPort.load(); }, 31098},
      {"I30", 4000, [] { return indexSettings().daemonPort.load(); }, 4000},
  };
  for (const Case& c : cases) {
    setNumber(c.name, c.stored);
    read();
    EXPECT_EQ(c.field(), c.expected) << c.name << " = " << c.stored;
  }
  setNumber("E2", 0, kEtcKey);
  read();
  EXPECT_FALSE(useLog);
  useLog = true;
  setText("I31", "s");
  read();
  EXPECT_EQ(getClientOrServer(), 's');
  // The whole value has to be "s". A longer word that starts with it leaves the mode at 'c'.
  setText("I31", "server");
  read();
  EXPECT_EQ(getClientOrServer(), 'c');
}

TEST_F(Settings, ExtensionClassesAndTheAllEntry) {
  // A later class wins; tokens of any length are kept whole (the old reader
  // held extension tokens in 10 bytes).
  std::string longExt(300, 'q');
  // The doubled semicolon gives an empty token that must not disturb the ones after it. DOC is
  // listed here and in I10, so it ends up with type 1 from I10, while HWP keeps type 0 from this
  // list.
  setText("I9", "doc;;hwp;" + longExt);
  setText("I10", "doc;jpg");
  setText("EXT_FOR_DEFINED1", "abc");
  // The empty second entry ends the run of defined classes: ABC from the first gets type 5, but
  // the extension in the third gets 4, not a class of its own.
  setText("EXT_FOR_DEFINED2", "");
  setText("EXT_FOR_DEFINED3", "never");
  setText("I7", "tmp");
  setText("I13", "7Z;:ALL");
  read();
  std::string upperLong(300, 'Q');
  EXPECT_EQ(getFileType("DOC"), "1");
  EXPECT_EQ(getFileType("HWP"), "0");
  EXPECT_EQ(getFileType(upperLong), "0");
  EXPECT_EQ(getFileType("ABC"), "5");
  EXPECT_EQ(getFileType("NEVER"), "4");
  EXPECT_EQ(fileTypeToTableId(getFileType("DOC")), HWZI_TABLE_MUL);
  EXPECT_EQ(fileTypeToTableId(getFileType("HWP")), HWZI_TABLE_DOC);
  EXPECT_EQ(fileTypeToTableId(getFileType("XYZ")), HWZI_TABLE_ETC);
  // 7Z sorts before ":ALL": a plain list with the derived entries.
  EXPECT_TRUE(isExtIncluded("7z"));
  // I13 names neither jpg nor the long extension. They are included because I10 and I9 classify
  // them, and lookups work in either letter case.
  EXPECT_TRUE(isExtIncluded("jpg"));
  EXPECT_TRUE(isExtIncluded("EML"));
  EXPECT_TRUE(isExtIncluded(upperLong));
  EXPECT_FALSE(isExtIncluded("ZZZ"));
  EXPECT_TRUE(isExtExcluded("TMP"));

  // Here the all entry sorts first, since ':' comes before 'D' in ASCII, whereas '7' comes before
  // ':'. In first place it lets every extension through, even the unknown ZZZ, and the set keeps
  // just the two upper-cased entries with no derived ones added.
  setText("I13", ":all;doc");
  read();
  EXPECT_TRUE(isExtIncluded("ZZZ"));
  EXPECT_EQ(indexSettings().extList, (std::set<std::string>{":ALL", "DOC"}));
}

TEST_F(Settings, WatchRootsAreTheOutermostExistingFolders) {
  makeDirs(data() + "/a/b");
  makeDirs(data() + "/c");
  // A folder path longer than the old 260-byte token buffer.
  std::string deep = data() + "/" + std::string(200, 'x') + "/" + std::string(200, 'y');
  makeDirs(deep);
  // The working directory belongs to the whole process, so checking the folders during a read must
  // leave it as it was.
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // Six entries: a, its child a/b, a missing folder, c, the deep path, and c again. The folder
  // list keeps all six, while the watch roots drop the child, the missing one and the repeat,
  // which leaves three.
  setText("I5", data() + "/a;" + data() + "/a/b;" + data() + "/missing;" + data() + "/c;" + deep + ";" + data() +
                    "/c");
  read();
  EXPECT_EQ(getFolderCount(), 6);
  EXPECT_EQ(getDriveList(), (std::vector<std::string>{data() + "/a", data() + "/c", deep}));
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  // The file f.txt was never created, so the answer comes from comparing paths and not from
  // looking at the disk.
  EXPECT_TRUE(isFolderIncluded(deep + "/f.txt"));
  EXPECT_TRUE(isFolderIncluded(data() + "/a"));
  // Case-sensitive, and a name that merely begins like the folder is not in it.
  EXPECT_FALSE(isFolderIncluded(data() + "/A/f.txt"));
  EXPECT_FALSE(isFolderIncluded(data() + "/ab/f.txt"));
  EXPECT_NE(log().find("@@@@ Don't push drive " + data() + "/missing"), std::string::npos);
}

TEST_F(Settings, ExcludedFolders) {
  setText("I6", data() + "/skip");
  setText("I24", "no");
  read();
  // The configured folder comes first and the installation root is added after it. With I24 at
  // "no" the other user's home is left out.
  EXPECT_EQ(getNoFolderList(), (std::vector<std::string>{data() + "/skip", root_ + "/prog"}));
  EXPECT_TRUE(isFolderExcluded(data() + "/skip/x"));
  EXPECT_TRUE(isFolderExcluded(root_ + "/prog/bin/temp/hwz.log"));
  EXPECT_FALSE(isFolderExcluded(root_ + "/home/other/x"));
  // The capital letter is deliberate input: "Yes" has to switch the rule on just as well. Our own
  // home stays allowed either way.
  setText("I24", "Yes");
  read();
  EXPECT_TRUE(isFolderExcluded(root_ + "/home/other/x"));
  EXPECT_FALSE(isFolderExcluded(root_ + "/home/me/x"));
}

TEST_F(Settings, MailFolderLists) {
  // Mail folder paths are a store's names joined with "\", compared
  // ignoring case.
  setText("I15", "Inbox;Sent");
  setText("I14", ":ALL");
  // This list applies to the Oe checks alone; the same path asked through isOoFolderExcluded is
  // not excluded.
  setText("I26", "inbox\\Junk");
  read();
  EXPECT_TRUE(isOeFolderIncluded("Inbox\\Work"));
  EXPECT_TRUE(isOeFolderIncluded("INBOX"));
  // A match needs the whole name or a "\" right after it, so "Inboxes" fails on the letter and
  // "Inbox/Work" on the wrong separator.
  EXPECT_FALSE(isOeFolderIncluded("Inboxes"));
  EXPECT_FALSE(isOeFolderIncluded("Inbox/Work"));
  EXPECT_TRUE(isOoFolderIncluded("anything"));
  EXPECT_TRUE(isOeFolderExcluded("Inbox\\Junk\\Old"));
  EXPECT_FALSE(isOeFolderExcluded("Inbox\\Junkyard"));
  EXPECT_FALSE(isOoFolderExcluded("Inbox\\Junk"));
  EXPECT_FALSE(isOeFolderListEmpty());
}

TEST_F(Settings, AddressExclusions) {
  setText("I16", "example.com/;http://Other.org");
  read();
  // The https and localhost rows are excluded although I16 names neither, so configured entries
  // add to the built-in ones and do not replace them.
  struct Case {
    const char* url;
    bool excluded;
  } cases[] = {
      {"http://example.com", true},       {"http://example.com/page", true}, {"HTTP://EXAMPLE.COM/x", true},
      {"http://example.community", false}, {"http://other.org/", true},       {"https://anything", true},
      {"http://localhost:8080/", true},    {"http://site.net/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAddressExcluded(c.url), c.excluded) << c.url;
  std::string entry;
  ASSERT_EQ(getNoAddressAt(0, entry), 0);
  EXPECT_EQ(entry, "http://example.com");
}

TEST_F(Settings, ChangeFlagsFollowTheSourcesSettings) {
  // Flags tell how a read differs from the one before it. The second read sees the same values as
  // the first, so no flag may be up.
  read();
  read();
  IndexSettings& s = indexSettings();
  EXPECT_FALSE(s.fileEnvChanged || s.mailEnvChanged || s.historyEnvChanged || s.chatEnvChanged);
  // The table stores addresses of flags inside the settings object, so it relies on later reads
  // updating that same object in place.
  struct Case {
    std::function<void()> change;
    std::atomic<bool>* flag;
    const char* what;
  } cases[] = {
      {[&] { setNumber("I1", 1); }, &s.fileEnvChanged, "I1"},
      {[&] { setText("I5", data()); }, &s.fileEnvChanged, "I5"},
      {[&] { setText("I6", data() + "/x"); }, &s.fileEnvChanged, "I6"},
      {[&] { setText("I15", "Inbox"); }, &s.mailEnvChanged, "I15"},
      {[&] { setText("I16", "a.com"); }, &s.historyEnvChanged, "I16"},
      {[&] { setNumber("I17", 7); }, &s.historyEnvChanged, "I17"},
      {[&] { setNumber("I4", 1); }, &s.chatEnvChanged, "I4"},
  };
  for (const Case& c : cases) {
    c.change();
    read();
    // Changes pile up in the store, but each read differs from the last by one setting. A sum of 1
    // also proves that the previous row's flag was lowered: after I6, the I15 read must clear
    // fileEnvChanged and raise mailEnvChanged.
    int raised = s.fileEnvChanged + s.mailEnvChanged + s.historyEnvChanged + s.chatEnvChanged;
    EXPECT_TRUE(c.flag->load()) << c.what;
    EXPECT_EQ(raised, 1) << c.what;
  }
  // Extension settings set no flag.
  setText("I9", "doc");
  read();
  EXPECT_FALSE(s.fileEnvChanged || s.mailEnvChanged || s.historyEnvChanged || s.chatEnvChanged);
}

TEST_F(Settings, ValuesLargerThanTheirLimitAreUnread) {
  // An oversized value counts as absent and is not cut short. Cutting the 3000 letters would have
  // left an extension in the map, which must stay empty.
  setText("I31", std::string(40, 's'));
  setText("I9", std::string(3000, 'a'));
  read();
  EXPECT_EQ(getClientOrServer(), 'c');
  EXPECT_TRUE(indexSettings().ext2fileType.empty());
}

// Each read builds a new detector set; the old one's thread and
// descriptors must go with it.
TEST_F(Settings, RereadsLeakNoThreadOrDescriptor) {
  SyClockSpeedScope fast(1000);
  makeDirs(data() + "/a/b");
  setNumber("I1", 1);
  setNumber("I23", 1);
  setText("I5", data());
  char err[2048] = "";
  read();
  ASSERT_EQ(startDetector(err), 0) << err;
  // Both baselines are taken with one detector already running, so replacing it must bring the
  // counts back to exactly these numbers.
  int tasks = countEntries("/proc/self/task");
  int fds = countEntries("/proc/self/fd");
  for (int i = 0; i < 30; ++i) {
    read();
    ASSERT_TRUE(isDetecting());
    sy_sleep_ms(100);
  }
  EXPECT_EQ(countEntries("/proc/self/task"), tasks);
  EXPECT_EQ(countEntries("/proc/self/fd"), fds);
  // Three watches: the root itself, a, and a/b. More would mean that watches of replaced detectors
  // were still counted.
  EXPECT_EQ(detectorWatchCount(), 3);
  finalizeDetector(err);
  // One task fewer than the baseline: the detector's own thread has ended.
  EXPECT_EQ(countEntries("/proc/self/task"), tasks - 1);
  EXPECT_EQ(detectorWatchCount(), 0);
}

}  // namespace
