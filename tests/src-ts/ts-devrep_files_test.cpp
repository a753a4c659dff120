/*
 * Checks how a set of directories is prepared, searched and reported when numbered files of one
 * extension are spread over it. Each case works under its own scratch folder, passes directory
 * paths to dfiles_init in order of preference, and writes files between the calls. The answers
 * must follow what is on the disk at the moment of the call. A set whose init succeeded is
 * finalized at the end of its case.
 */
#include <gtest/gtest.h>

#include <string>

#include "src-ts/ts-devrep.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/tqv-test-scratch.h"

namespace {

TEST(DeviceFiles, PrepareCreatesMissingDirectoriesAndFindsInOrder) {
  TqvScratchDir scratch("devrep");
  const std::string root = scratch.path();
  std::string a = root + "/a", b = root + "/b";
  const char* dirs[] = {a.c_str(), b.c_str()};
  char msg[SY_MSG_SIZE] = "";
  C_DEVICE_FILES set;
  ASSERT_EQ(dfiles_init(msg, &set, dirs, 2, "puf"), 0) << msg;
  EXPECT_TRUE(vtx_exists(a) && vtx_exists(b));
  EXPECT_STREQ(set.path, (a + "/ts00000.puf").c_str());

  // No file 3 existed when the set was made and the set is not told of the writes below, so each
  // lookup has to see the directories as they are now.
  EXPECT_EQ(dfiles_find_no(&set, 3), nullptr);
  vtx_write_file(b + "/ts00003.puf", "x");
  ASSERT_NE(dfiles_find_no(&set, 3), nullptr);
  EXPECT_EQ(std::string(dfiles_find_no(&set, 3)), b + "/ts00003.puf");
  vtx_write_file(a + "/ts00003.puf", "x");
  EXPECT_EQ(std::string(dfiles_find_no(&set, 3)), a + "/ts00003.puf");  // first directory wins
  dfiles_finalize(&set);
}

TEST(DeviceFiles, ChooseFollowsThePreviousFileOrGivesNone) {
  TqvScratchDir scratch("devrep");
  const std::string root = scratch.path();
  std::string a = root + "/a", b = root + "/b";
  const char* dirs[] = {a.c_str(), b.c_str()};
  char msg[SY_MSG_SIZE] = "";
  C_DEVICE_FILES set;
  ASSERT_EQ(dfiles_init(msg, &set, dirs, 2, "pvm"), 0) << msg;
  // With 0 as the last argument there is no earlier file to follow, so the choice starts at the
  // first directory.
  ASSERT_NE(dfiles_choose(&set, 4096, 0), nullptr);
  EXPECT_EQ(std::string(dfiles_choose(&set, 4096, 0)), a + "/ts00000.pvm");
  EXPECT_EQ(dfiles_choose(&set, 4096, 5), nullptr);  // file 4 exists nowhere
  vtx_write_file(b + "/ts00004.pvm", "x");
  // File 5 goes where file 4 lies: b is chosen although a stands first.
  EXPECT_EQ(std::string(dfiles_choose(&set, 4096, 5)), b + "/ts00005.pvm");
  // A size no file system has room for gives no directory at all.
  EXPECT_EQ(dfiles_choose(&set, (int64_t)1 << 60, 0), nullptr);
  EXPECT_EQ(dfiles_has_room(&set, 0, 0), 1);
  dfiles_finalize(&set);
}

TEST(DeviceFiles, PrepareFailsWhenADirectoryCannotBeCreated) {
  TqvScratchDir scratch("devrep");
  const std::string root = scratch.path();
  // Init creates one level below an existing folder, as the first case shows. Here the parent is
  // absent too, so it fails and the message carries the whole path.
  std::string bad = root + "/missing/deeper";
  const char* dirs[] = {bad.c_str()};
  char msg[SY_MSG_SIZE] = "";
  C_DEVICE_FILES set;
  EXPECT_EQ(dfiles_init(msg, &set, dirs, 1, "puf"), -1);
  EXPECT_EQ(std::string(msg), "cannot create '" + bad + "'.");
}

TEST(DeviceFiles, ReportListsTheFilesOfEachDirectory) {
  TqvScratchDir scratch("devrep");
  const std::string root = scratch.path();
  std::string a = root + "/a";
  // A null entry is a slot without a directory: init accepts it, the report counts it and prints
  // it as "No dev.".
  const char* dirs[] = {a.c_str(), nullptr};
  char msg[SY_MSG_SIZE] = "";
  C_DEVICE_FILES set;
  ASSERT_EQ(dfiles_init(msg, &set, dirs, 2, "puf"), 0) << msg;
  vtx_write_file(a + "/ts00000.puf", std::string(28, '\0'));
  vtx_write_file(a + "/ts00001.puf", std::string(30, '\0'));
  char text[8192];
  size_t n = dfiles_format_report(&set, text, sizeof text);
  // A length at or above the buffer size would mean a cut text, and the searches below would then
  // fail for the wrong reason.
  ASSERT_LT(n, sizeof text);
  std::string r = text;
  std::string dash66(66, '-'), dash64(64, '-');
  EXPECT_EQ(r.find(dash66 + "\n[                   DEVICE INFORMATION                           ]\n" + dash66 + "\n"), 0u);
  EXPECT_NE(r.find("[ File Type    = puf"), std::string::npos);
  EXPECT_NE(r.find("[ Device Count = 2 "), std::string::npos);
  size_t dev0 = r.find("[ Device 0     = " + a);
  size_t f0 = r.find("[  ts00000.puf (- rw");
  size_t f1 = r.find("[  ts00001.puf (- rw");
  // The search starts at dev0 because the 66-dash lines of the heading also end in 64 dashes and a
  // newline, and would match first.
  size_t close0 = r.find(dash64 + "\n", dev0);
  ASSERT_NE(dev0, std::string::npos);
  ASSERT_NE(f0, std::string::npos);
  ASSERT_NE(f1, std::string::npos);
  EXPECT_TRUE(dev0 < f0 && dev0 < f1 && f0 < close0 && f1 < close0);
  EXPECT_NE(r.find(" 30 "), std::string::npos);  // the status line ends with the size
  EXPECT_NE(r.find("[ Device 1     = No dev."), std::string::npos);
  dfiles_finalize(&set);
}

}  // namespace
