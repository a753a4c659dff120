// The daemon's small configuration reader: the token rules, the value
// ranges and the volume cap, and a file that cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "client/daemon/daemon-small-conf.h"

namespace {

int parse(const std::string& text, DaemonSmallConf* c) { return daemon_parse_small_conf(c, text.data(), text.size()); }

TEST(SmallConf, ReadsKeysAcrossCommentsCaseAndStrayBytes) {
  DaemonSmallConf c;
  ASSERT_EQ(parse("; heading\r\n"
                  "daemon_port_no = 7001   ; the port\r\n"
                  "/* a comment\n over lines */ Max_Concurrent_Access=12\n"
                  "VOLUME = \"Docs;not a comment\" VOLUME = \"\xB9\xAE\xBC\xAD\"\n"
                  "\t~ VOLUME = \"last\"",
                  &c),
            0);
  EXPECT_EQ(c.port, 7001);
  EXPECT_EQ(c.max_concurrent_access, 12);
  ASSERT_EQ(c.volumes.size(), 3u);
  EXPECT_EQ(c.volumes[0], "Docs;not a comment") << "strings are taken as they are";
  EXPECT_EQ(c.volumes[1], "\xB9\xAE\xBC\xAD");
  EXPECT_EQ(c.volumes[2], "last");
  EXPECT_EQ(parse("", &c), 0);
  EXPECT_TRUE(c.volumes.empty());
}

TEST(SmallConf, FormatErrorsLeaveTheRecordEmpty) {
  const char* bad[] = {
      "VOLUME = \"a\"\nPORT = 1\n",          // an unknown key
      "VOLUME \"a\"\n",                      // no "="
      "VOLUME = 7\n",                        // a number for a string
      "DAEMON_PORT_NO = \"7\"\n",            // a string for a number
      "DAEMON_PORT_NO = 0x1F\n",             // a hexadecimal number
      "DAEMON_PORT_NO = 0\n",                // below the range
      "DAEMON_PORT_NO = 65536\n",            // above it
      "DAEMON_PORT_NO = 99999999999999999\n",  // beyond a long
      "MAX_CONCURRENT_ACCESS = 100001\n",
      "VOLUME = \"a\"\nVOLUME =",            // the end after "="
      "VOLUME = \"unterminated\n",           // the end inside a string
      "= \"a\"\n",                           // no key
      "7 = \"a\"\n",
  };
  for (const char* text : bad) {
    DaemonSmallConf c;
    EXPECT_EQ(parse(text, &c), -16) << text;
    EXPECT_TRUE(c.volumes.empty()) << text;
    EXPECT_EQ(c.port, 0) << text;
  }
  DaemonSmallConf edge;
  EXPECT_EQ(parse("DAEMON_PORT_NO = 65535 MAX_CONCURRENT_ACCESS = 0", &edge), 0);
  EXPECT_EQ(edge.port, 65535);
}

TEST(SmallConf, AVolumeBeyondTheCapIsRefused) {
  std::string text;
  for (int i = 0; i < DAEMON_SMALL_CONF_VOLUMES; i++) text += "VOLUME = \"v" + std::to_string(i) + "\"\n";
  DaemonSmallConf c;
  ASSERT_EQ(parse(text, &c), 0);
  EXPECT_EQ(c.volumes.size(), static_cast<size_t>(DAEMON_SMALL_CONF_VOLUMES));
  text += "VOLUME = \"one too many\"\n";
  EXPECT_EQ(parse(text, &c), -16);
  EXPECT_TRUE(c.volumes.empty());
}

TEST(SmallConf, AFileThatCannotBeReadIsMinusOne) {
  DaemonSmallConf c;
  EXPECT_EQ(daemon_read_small_conf(&c, "/nonexistent/daemon.rc"), -1);
  EXPECT_EQ(daemon_read_small_conf(&c, "/"), -1) << "a folder";
}

}  // namespace
