/*
 * Tests file replacement on a scratch folder, both called directly and through saving settings.
 * Two threads write the same path over and over, after which the file must hold one writer's
 * complete text. Failing calls must report an error and leave the earlier content alone. Listing
 * the folder afterwards shows whether a temporary file was left behind.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/config/ini-file.h"
#include "platform/fs/fs-replace.h"
#include "tests/tqv-test-scratch.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  TqvScratchDir scratch;
  std::string path;
  Folder() {
    // Uses EXPECT because gtest's fatal ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(scratch.make("tqv-replace", TqvScratchPlace::kSystemTmp));
    path = scratch.path();
  }
  // Not sorted, which is enough while the tests expect a single name.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    return out;
  }
};

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two options pages saved at one moment in one process: each save must
// land whole, and neither may fail because the other holds its temporary
// file.
TEST(FsReplace, WritersOfOneProcessNeverShareATemporaryFile) {
  Folder dir;
  const std::string path = dir.path + "/TQV.ini";
  // Different letters and lengths make a mixed or cut-off result differ from both texts.
  const std::string a(5000, 'a'), b(7000, 'b');
  std::atomic<int> failures{0};
  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 200; i++) {
      std::string err;
      if (fsReplaceFile(&err, path, text, false) != 0) failures++;
    }
  };
  std::thread t1(writer, a), t2(writer, b);
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  std::string now = readAll(path);
  // Either writer may finish last, so both texts are accepted, but nothing in between.
  EXPECT_TRUE(now == a || now == b) << now.size();
  EXPECT_EQ(dir.names(), std::vector<std::string>{"TQV.ini"});
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FsReplace, AFailedReplaceKeepsTheOldContentAndLeavesNothing) {
  Folder dir;
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing folder", dir.path + "/none/TQV.ini"},
      {"a folder in the way", dir.path + "/in-the-way"},
  };
  // The second target is a folder with a file in it, which a plain file cannot replace.
  fs::create_directory(dir.path + "/in-the-way");
  std::ofstream(dir.path + "/in-the-way/kept") << "kept";
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(fsReplaceFile(&err, c.path, "new", true), -1) << c.what;
    // Searching backwards from position 0 can only match at the start, so this tests that the
    // message begins with the path.
    EXPECT_EQ(err.rfind("cannot write '" + c.path + "' (", 0), 0u) << c.what << ": " << err;
  }
  EXPECT_EQ(readAll(dir.path + "/in-the-way/kept"), "kept");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"in-the-way"});
}

// The settings file goes through the same replace.
TEST(FsReplace, SettingsSavedFromTwoThreadsBothSucceed) {
  Folder dir;
  const std::string path = dir.path + "/TQV.data.rc";
  auto saver = [&](const char* value, std::atomic<int>* failed) {
    // Each thread saves from its own object, so the path is all they share.
    IniFile ini;
    ini.set("Config", "I20", value);
    for (int i = 0; i < 100; i++) {
      std::string err;
      if (ini.save(&err, path) != 0) (*failed)++;
    }
  };
  std::atomic<int> failed{0};
  std::thread t1(saver, "1", &failed), t2(saver, "2", &failed);
  t1.join();
  t2.join();
  EXPECT_EQ(failed.load(), 0);
  std::string now = readAll(path);
  EXPECT_TRUE(now.find("I20=1") != std::string::npos || now.find("I20=2") != std::string::npos) << now;
}

}  // namespace
