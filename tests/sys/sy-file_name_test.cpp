/*
 * Checks the helpers that shorten, join and take apart file names, none of which needs a real
 * file. Buffer sizes count the closing NUL, and marker bytes behind the stated size catch a write
 * that goes too far. Joining is tested with shrinking buffers, to show how names give way when
 * room runs out.
 */
#include "sys/sy-file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

TEST(SyFileName, ShortenKeepsHeadAndTailAroundDots) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += (char)('a' + i % 26);
  struct Case {
    std::string name;
    size_t n;
    std::string expected;
  };
  // Size 8 leaves seven characters: two of the head, three dots and two of the tail. Size 64
  // leaves 63: 30 + 3 + 30, so characters 30 to 69 of the hundred drop out.
  const Case cases[] = {
      {"abcdefgh", 6, "ab..h"},  // head 2 keeps no dot, tail 3 starts with two
      {"abcdefgh", 9, "abcdefgh"},
      {"abcdefgh", 8, "ab...gh"},
      {"abcdefgh", 5, "abgh"},
      {"abcdefgh", 1, ""},
      {hundred, 64, hundred.substr(0, 30) + "..." + hundred.substr(70)},
  };
  for (const Case& c : cases) {
    char buffer[128];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(std::string(sy_shorten_name(buffer, c.n, c.name.c_str())), c.expected) << c.name << " in " << c.n;
    EXPECT_EQ(buffer[c.n], '#') << "wrote past " << c.n;
  }
  char buffer[64];
  sy_shorten_name(buffer, 64, hundred.c_str());
  EXPECT_EQ(strlen(buffer), 63u);
  EXPECT_EQ(std::string(buffer + 30, 3), "...");  // positions 31 to 33
  char untouched[4] = "xyz";
  // With size 0 there is no room even for the NUL, so the buffer must stay as it was.
  sy_shorten_name(untouched, 0, "abc");
  EXPECT_STREQ(untouched, "xyz");
}

TEST(SyFileName, JoinShortensEachNameToTheRoomLeft) {
  const char* names[] = {"volume", "table", "abcdefghijklmnopqrstuvwxyz"};
  char buffer[64];
  EXPECT_STREQ(sy_join_names(buffer, sizeof buffer, names, 3), "volume.table.abcdefghijklmnopqrstuvwxyz");
  char small[20];
  memset(small, '#', sizeof small);
  // The first two names and their dots take 13 of the 16 bytes; the three left for the last name
  // yield just its z.
  sy_join_names(small, 16, names, 3);
  EXPECT_STREQ(small, "volume.table.z");
  EXPECT_EQ(small[16], '#');
  // The first name, its dot and the NUL fill all eight bytes, so the other names vanish.
  sy_join_names(small, 8, names, 3);
  EXPECT_STREQ(small, "volume.");
  EXPECT_STREQ(sy_join_names(buffer, sizeof buffer, names, 0), "");
}

TEST(SyFileName, BaseNameSeparatorAndSuffix) {
  EXPECT_STREQ(sy_path_base_name("/dir/file"), "file");
  EXPECT_STREQ(sy_path_base_name("dir\\file"), "dir\\file");
  EXPECT_STREQ(sy_path_base_name("/dir/"), "");

  char path[8] = "/a/b";
  EXPECT_EQ(sy_path_add_separator(path, sizeof path), 0);
  EXPECT_STREQ(path, "/a/b/");
  // A path that already ends in a separator gets no second one.
  EXPECT_EQ(sy_path_add_separator(path, sizeof path), 0);
  EXPECT_STREQ(path, "/a/b/");
  // Five characters and the NUL fill the array, so the separator does not fit and the path must
  // stay unchanged.
  char full[6] = "/abcd";
  EXPECT_EQ(sy_path_add_separator(full, sizeof full), -1);
  EXPECT_STREQ(full, "/abcd");

  struct Case {
    const char* text;
    const char* suffix;
    int expected;
  };
  // A suffix longer than the text does not match, while an empty one matches any text.
  const Case cases[] = {{"ts00001.vdf", ".vdf", 1}, {"ts00001.vdf", ".puf", 0}, {"vdf", "a.vdf", 0},
                        {"abc", "", 1},             {"", "", 1}};
  for (const Case& c : cases) EXPECT_EQ(sy_name_ends_with(c.text, c.suffix), c.expected) << c.text << " " << c.suffix;
}

TEST(SyFileName, PrintPathPartsSplitsFolderAndCommand) {
  testing::internal::CaptureStdout();
  sy_print_path_parts("/opt/tqv/bin/TQV-I");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "shname\t= '/opt/tqv/bin/TQV-I'\n\tdrv\t= /\n\tpath\t= /opt/tqv/bin/\n\tcmd\t= TQV-I\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The root folder already ends in a slash, so adding another would spoil the expected path.
  std::string folder = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/");
  testing::internal::CaptureStdout();
  sy_print_path_parts("bin/TQV");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "shname\t= 'bin/TQV'\n\tdrv\t= /\n\tpath\t= " + folder + "bin/\n\tcmd\t= TQV\n");
}
