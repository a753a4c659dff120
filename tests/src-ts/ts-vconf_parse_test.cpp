/*
 * Writes small configuration files into a scratch folder, has vconf_init parse them, and checks
 * the return code, the message and the C_VOLUME_CONF it fills. A table of texts covers syntax,
 * units, clamping and errors; separate tests cover a path that is null or cannot be opened, the
 * limit on devices, and the comparison of two parsed configurations by vconf_devices_shared.
 * Configurations that parsed are released with vconf_finalize once their contents have been
 * checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-vconf.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/tqv-test-scratch.h"

namespace {

// One row of the table. When rc is not 0 the test stops after the message, so zero_kb and the
// three lists count only for rows that parse.
struct Case {
  const char* name;
  const char* text;  // "@" stands for the scratch folder
  int rc;
  const char* message;  // "@" the folder, "#" the file's path
  // Expected size in KB after clamping to 4096..409600: 1 MB is 1024 KB and gives 4096, 1 GB is
  // 1048576 KB and gives 409600. A text without the setting gives 16384.
  int zero_kb;
  std::vector<const char*> volume, log, temp;
};

// Each pass searches again from the start of s, so dir must not contain '@' nor file '#', or the
// loop would never end. An '@' goes first, so a '#' brought in by dir would be replaced too.
std::string fill(std::string s, const std::string& dir, const std::string& file) {
  for (size_t i; (i = s.find('@')) != std::string::npos;) s.replace(i, 1, dir);
  for (size_t i; (i = s.find('#')) != std::string::npos;) s.replace(i, 1, file);
  return s;
}

TEST(VolumeConf, TableOfFiles) {
  TqvScratchDir scratch("vconf");
  const std::string dir = scratch.path();
  // The folder must exist before parsing, because a device that cannot be accessed is an error, as
  // the "missing directory" row shows.
  ASSERT_EQ(mkdir((dir + "/with blank").c_str(), 0700), 0);
  const Case cases[] = {
      {"defaults", "VOLUME_DEVICE = \"@\"\nLOG_DEVICE = \"@\"\n", 0, "", 16384, {"@"}, {"@"}, {}},
      {"megabytes", "volume_device=\"@\" log_device=\"@\" zero_segment_size = 1 MB", 0, "", 4096, {"@"}, {"@"}, {}},
      {"gigabytes", "VOLUME_DEVICE=\"@\"\nLOG_DEVICE=\"@\"\nZERO_SEGMENT_SIZE = 1 gb\n", 0, "", 409600, {"@"}, {"@"}, {}},
      {"kilobytes", "VOLUME_DEVICE=\"@\"\nLOG_DEVICE=\"@\"\nZERO_SEGMENT_SIZE = 16384 KB\n", 0, "", 16384, {"@"}, {"@"}, {}},
      {"sixteen megabytes", "VOLUME_DEVICE=\"@\"\nLOG_DEVICE=\"@\"\nZERO_SEGMENT_SIZE = 16 Mb\n", 0, "", 16384, {"@"},
       {"@"}, {}},
      {"clamped low", "VOLUME_DEVICE=\"@\"\nLOG_DEVICE=\"@\"\nZERO_SEGMENT_SIZE = 1 KB\n", 0, "", 4096, {"@"}, {"@"}, {}},
      {"clamped high", "VOLUME_DEVICE=\"@\"\nLOG_DEVICE=\"@\"\nZERO_SEGMENT_SIZE = 2 GB\n", 0, "", 409600, {"@"}, {"@"}, {}},
      // Sizes whose kilobytes overflow 64 bits clamp like any other.
      {"overflowing product", "VOLUME_DEVICE=\"@\"\nLOG_DEVICE=\"@\"\nZERO_SEGMENT_SIZE=9999999999996gb\n", 0, "", 409600,
       {"@"}, {"@"}, {}},
      {"overflowing number", "VOLUME_DEVICE=\"@\"\nLOG_DEVICE=\"@\"\nZERO_SEGMENT_SIZE=123456789012345678901234567 KB\n", 0,
       "", 409600, {"@"}, {"@"}, {}},
      {"unquoted with blanks", "; devices\nVOLUME_DEVICE = @/with blank  \r\nLOG_DEVICE = @\nTEMP_DEVICE = \"@\"\n", 0, "",
       16384, {"@/with blank"}, {"@"}, {"@"}},
      {"order kept", "VOLUME_DEVICE=\"@\"\nVOLUME_DEVICE=\"@/with blank\"\nLOG_DEVICE=\"@\"\n", 0, "", 16384,
       {"@", "@/with blank"}, {"@"}, {}},
      {"unknown unit", "VOLUME_DEVICE=\"@\"\nLOG_DEVICE=\"@\"\nZERO_SEGMENT_SIZE = 1 TB\n", -1, "(v.conf:3) unknown unit.",
       0, {}, {}, {}},
      {"number expected", "VOLUME_DEVICE=\"@\"\nZERO_SEGMENT_SIZE = MB\n", -1,
       "(#:2) 'MB' misplaced (a number expected).", 0, {}, {}, {}},
      {"no volume device", "LOG_DEVICE = \"@\"\nLOG_DEVICE = \"@\"\n", -1, "(v.conf) 'VOLUME_DEVICE' not specified.", 0,
       {}, {}, {}},
      {"no log device", "VOLUME_DEVICE = \"@\"\n", -1, "(v.conf) 'LOG_DEVICE' not specified.", 0, {}, {}, {}},
      {"unknown keyword", "VOLUME_DEVICE=\"@\"\n/* c */ SPEED = 3\n", -1, "(v.conf:2) unknown keyword 'SPEED'.", 0, {}, {},
       {}},
      {"equals expected", "VOLUME_DEVICE \"@\"\n", -1, "(#:1) '=' expected in place of '@'.", 0, {}, {}, {}},
      {"symbol expected", "12 = 3\n", -1, "(#:1) '12' misplaced (a symbol expected).", 0, {}, {}, {}},
      {"end of file", "VOLUME_DEVICE =", -1, "(#:1) unexpected end-of-file.", 0, {}, {}, {}},
      {"missing directory", "VOLUME_DEVICE=\"@/none\"\nLOG_DEVICE=\"@\"\n", -1, "v.conf: cannot access '@/none'.", 0, {},
       {}, {}},
  };
  // The base name has to stay v.conf, since many expected messages spell it out; only those with
  // "#" carry the full path.
  std::string file = dir + "/v.conf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vtx_write_file(file, fill(c.text, dir, file));
    // Cleared for each row, because rows that parse expect an empty message.
    char msg[SY_MSG_SIZE] = "";
    C_VOLUME_CONF conf;
    int rc = vconf_init(msg, &conf, file.c_str());
    EXPECT_EQ(rc, c.rc) << msg;
    EXPECT_EQ(std::string(msg), fill(c.message, dir, file));
    if (rc != 0) continue;
    EXPECT_EQ(conf.zero_segment_kb, c.zero_kb);
    // The ASSERT_EQ on the count leaves only this lambda, which keeps the loop from reading past
    // either list while the row still reaches vconf_finalize. Comparing by index also checks the
    // order of the devices.
    auto same = [&](char** got, int n, const std::vector<const char*>& want) {
      ASSERT_EQ(n, (int)want.size());
      for (int i = 0; i < n; i++) EXPECT_EQ(std::string(got[i]), fill(want[i], dir, file));
    };
    same(conf.volume_devices, conf.volume_device_count, c.volume);
    same(conf.log_devices, conf.log_device_count, c.log);
    same(conf.temp_devices, conf.temp_device_count, c.temp);
    vconf_finalize(&conf);
  }
}

TEST(VolumeConf, MissingFileAndNoPath) {
  char msg[SY_MSG_SIZE] = "";
  C_VOLUME_CONF conf;
  EXPECT_EQ(vconf_init(msg, &conf, nullptr), -1);
  EXPECT_STREQ(msg, "volume conf file not given.");
  // A file that cannot be opened gives -5, distinct from the -1 of a null path or a parse error.
  EXPECT_EQ(vconf_init(msg, &conf, "/nonexistent/v.conf"), -5);
  EXPECT_STREQ(msg, "cannot open file '/nonexistent/v.conf'.");
}

TEST(VolumeConf, TooManyDevices) {
  TqvScratchDir scratch("vconf");
  const std::string dir = scratch.path();
  std::string text;
  for (int i = 0; i < 65; i++) text += "LOG_DEVICE = \"" + dir + "\"\n";
  vtx_write_file(dir + "/v.conf", text);
  char msg[SY_MSG_SIZE] = "";
  C_VOLUME_CONF conf;
  EXPECT_EQ(vconf_init(msg, &conf, (dir + "/v.conf").c_str()), -1);
  EXPECT_STREQ(msg, "(v.conf:65) too many log devices.");
}

// Two spellings of one folder are the same device.
TEST(VolumeConf, SharedDevicesAreFoundByTheirRealPaths) {
  TqvScratchDir scratch("vconf");
  const std::string dir = scratch.path();
  ASSERT_EQ(mkdir((dir + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/b").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir + "/a").c_str(), (dir + "/link").c_str()), 0);
  vtx_write_file(dir + "/1.conf", "VOLUME_DEVICE=\"" + dir + "/a\"\nLOG_DEVICE=\"" + dir + "/a\"\n");
  // The log path goes through b, back up to the scratch folder and over the link to a, so it names
  // the log folder of 1.conf though the texts differ.
  vtx_write_file(dir + "/2.conf", "VOLUME_DEVICE=\"" + dir + "/b\"\nLOG_DEVICE=\"" + dir + "/b/../link\"\n");
  vtx_write_file(dir + "/3.conf", "VOLUME_DEVICE=\"" + dir + "/b\"\nLOG_DEVICE=\"" + dir + "/b\"\n");
  char msg[SY_MSG_SIZE] = "";
  C_VOLUME_CONF c1, c2, c3;
  ASSERT_EQ(vconf_init(msg, &c1, (dir + "/1.conf").c_str()), 0) << msg;
  ASSERT_EQ(vconf_init(msg, &c2, (dir + "/2.conf").c_str()), 0) << msg;
  ASSERT_EQ(vconf_init(msg, &c3, (dir + "/3.conf").c_str()), 0) << msg;
  // -1 means a device in common, 0 none. The second configuration shares a with the first and b
  // with the third, while the first and third have nothing in common.
  EXPECT_EQ(vconf_devices_shared(&c1, &c2), -1);
  EXPECT_EQ(vconf_devices_shared(&c1, &c3), 0);
  EXPECT_EQ(vconf_devices_shared(&c2, &c3), -1);
  vconf_finalize(&c1);
  vconf_finalize(&c2);
  vconf_finalize(&c3);
}

}  // namespace
