// The indexer host killed outright in the middle of the first full scan of
// a folder of 5,000 files: the launcher's watch starts it again, the scan
// runs to its end, every file has exactly one record, no record names a
// file that is not there, and a search for each file's own word finds that
// file and no other. Killed mid-write, the engine recovers its volumes on
// the next start; a record lost or written twice in that recovery, or by
// the scan that resumes over files already indexed, shows here. Files
// deleted while no host runs (one in a hundred, indexed or not yet) have no
// record once the scan has ended.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/system/sys-product.h"

namespace {

using systest::Product;

// A word of its own for each file: letters only, so that the keyword
// library keeps it as one term.
std::string ownWord(int i) {
  std::string w = "qz";
  for (int k = 0; k < 3; k++) {
    w += (char)('a' + i % 26);
    i /= 26;
  }
  return w + "k";
}

// The file count, TQV_SYSTEM_FILES in a longer run.
int fileCount() {
  const char* v = getenv("TQV_SYSTEM_FILES");
  int n = v ? atoi(v) : 0;
  return n > 0 && n <= 17576 ? n : 5000;
}

TEST(SystemKillDuringScan, LauncherRestartsTheHostAndEveryFileIsIndexedOnce) {
  Product p("sys-kill");
  ASSERT_TRUE(p.ready);
  const int files = fileCount();
  std::vector<std::string> paths;
  for (int i = 0; i < files; i++) {
    std::string path = p.docs + "/d" + std::to_string(i / 100) + "/note" + std::to_string(i) + ".txt";
    systest::writeWhole(path, "오늘 회의 기록 " + ownWord(i) + " 다음 일정은 목요일입니다.\n");
    paths.push_back(path);
  }
  ASSERT_TRUE(p.start()) << systest::readWhole(p.base + "/tqv.out");
  ASSERT_TRUE(p.scanNow());

  // Killed once part of the folder is in, and well before the end.
  ASSERT_TRUE(systest::waitFor(180, [&] { return p.itemCount(0) >= files / 4; })) << p.log();
  int before = p.itemCount(0);
  pid_t first = p.running("TQV-I");
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  EXPECT_LT(before, files) << "the scan ended before the kill";
  auto deleted = [](int i) { return i % 100 == 50; };
  int kept = 0;
  for (int i = 0; i < files; i++) {
    if (deleted(i))
      EXPECT_EQ(unlink(paths[i].c_str()), 0);
    else
      kept++;
  }

  // The watch notices within its steps and starts a new host, which goes on
  // with the scan (the session is still "index always").
  ASSERT_TRUE(systest::waitFor(90, [&] {
    pid_t now = p.running("TQV-I");
    return now > 0 && now != first && p.indexerAnswers();
  })) << p.log();
  ASSERT_TRUE(systest::waitFor(240, [&] {
    return p.passesEnded() >= 1 && p.status("IS_FULL_SCAN_STATE") == "NO";
  })) << "records: " << p.itemCount(0);

  // Exactly one record a file: each file's key is found, and the table
  // holds no record beyond them.
  EXPECT_EQ(p.itemCount(0), kept);
  EXPECT_EQ(p.itemCount(1), 0);
  EXPECT_EQ(p.itemCount(2), 0);
  int missing = 0, wrong = 0;
  for (int i = 0; i < files; i++) {
    std::string size;
    if (deleted(i)) {
      std::vector<std::string> keys;
      int total = 0;
      if (p.field(0, paths[i], "SIZE", &size) || !p.search(ownWord(i), &keys, &total) || total != 0)
        if (++wrong <= 5) ADD_FAILURE() << "the deleted " << paths[i] << " is still found";
      continue;
    }
    if (!p.field(0, paths[i], "SIZE", &size)) {
      if (++missing <= 5) ADD_FAILURE() << "no record of " << paths[i];
      continue;
    }
    std::vector<std::string> keys;
    int total = 0;
    std::string why;
    if (!p.search(ownWord(i), &keys, &total, &why)) {
      if (++wrong <= 5) ADD_FAILURE() << "search for " << ownWord(i) << " failed: " << why;
    } else if (total != 1 || keys.size() != 1 || keys[0] != paths[i]) {
      if (++wrong <= 5)
        ADD_FAILURE() << "search for " << ownWord(i) << " found " << total << " (" << (keys.empty() ? "" : keys[0])
                      << ")";
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(wrong, 0);

  EXPECT_TRUE(p.quit());
  EXPECT_TRUE(p.rootProcesses().empty());
  for (const std::string& r : p.sanitizerReports()) ADD_FAILURE() << r;
}

}  // namespace
