// The volume statements' grammar: each form with the node it leaves and
// each refusal with its exact message.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-parser.h"
#include "tests/client/vrx_parser_fixture.h"

namespace {

using VolumeGrammar = ParserText;

TEST_F(VolumeGrammar, FormsAndTheirNodes) {
  // N marks a numeric argument and T a text. CREATE VOLUME leaves a mode (1 for IF NOT EXISTS, 2
  // for BY FORCE, otherwise 0), the name and the size in megabytes: 2 GB gives 2048, 1 tb gives
  // 1048576, and no size gives 0. COPY VOLUME leaves source, host, port and target before its
  // options; a local source has an empty host and port 0, and the buffer size is in bytes, 4096
  // unless given.
  const struct {
    const char* text;
    int code;
    std::vector<Slot> args;
  } cases[] = {
      {"create volume file ;", VRX_CREATE_VOLUME, {N(0), T("file"), N(0)}},
      {"create volume if not exists V initial size = 2 GB;", VRX_CREATE_VOLUME, {N(1), T("V"), N(2048)}},
      {"create volume V initial size = 1 tb;", VRX_CREATE_VOLUME, {N(0), T("V"), N(1048576)}},
      {"create volume V initial size = 300 mb;", VRX_CREATE_VOLUME, {N(0), T("V"), N(300)}},
      {"create volume by force V;", VRX_CREATE_VOLUME, {N(2), T("V"), N(0)}},
      {"copy volume //10.0.0.5:6176/src to dst buffer_size = 64 kb recv_rate = 100;", VRX_COPY_VOLUME,
       {T("src"), T("10.0.0.5"), N(6176), T("dst"), N(0), N(1), N(1), N(0), N(65536), N(100), N(0)}},
      {"copy volume /a to b incrementally using change log logging = off;", VRX_COPY_VOLUME,
       {T("a"), T(""), N(0), T("b"), N(1), N(0), N(1), N(1), N(4096), N(0), N(0)}},
      {"copy volume //h:7000/a to a dirty_read = disallow update_rate = 9;", VRX_COPY_VOLUME,
       {T("a"), T("h"), N(7000), T("a"), N(0), N(1), N(0), N(0), N(4096), N(0), N(9)}},
      {"compare volume A B;", VRX_COMPARE_VOLUME, {T("A"), T("B"), N(-1), T(""), N(1)}},
      {"compare volume A B segment 3 age limit 5;", VRX_COMPARE_VOLUME, {T("A"), T("B"), N(3), T("AGE"), N(5)}},
      {"swap volume A B;", VRX_SWAP_VOLUME, {T("A"), T("B"), N(0)}},
      {"swap volume A B to \"ORIGINAL\";", VRX_SWAP_VOLUME, {T("A"), T("B"), N(1)}},
      {"attach volume mail, /home/user/.local/share/tqv/mail.rc;", VRX_ATTACH_VOLUME,
       {T("mail"), T("/home/user/.local/share/tqv/mail.rc")}},
      {"create change log for volume file;", VRX_CREATE_CHANGE_LOG, {T("file")}},
      {"show volumes;", VRX_SHOW_VOLUMES, {}},
      {"list volumes;", VRX_SHOW_VOLUMES, {}},
  };
  for (const auto& c : cases) {
    // Names the statement in failures raised inside expect_slots, which is not handed the text.
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parse(c.text), 0) << err_;
    expect_slots(c.code, c.args);
  }
  ASSERT_EQ(parse("use volume file ;"), 0);
  // USE VOLUME leaves its name in the node's text field, not among the arguments.
  EXPECT_STREQ(node_.text, "file");
  ASSERT_EQ(parse("recover volume;"), 0);
  // The recover statements carry their mode in variant, where BY FORCE is 2, the same number
  // CREATE VOLUME uses for it.
  EXPECT_EQ(node_.variant, 0);
  ASSERT_EQ(parse("recover volume by force;"), 0);
  EXPECT_EQ(node_.variant, 2);
  ASSERT_EQ(parse("unrecover volume by force;"), 0);
  EXPECT_EQ(node_.code, VRX_UNRECOVER_VOLUME);
  EXPECT_EQ(node_.variant, 2);
}

TEST_F(VolumeGrammar, Refusals) {
  std::string long_host(600, 'h');
  // Some rows pair with accepted forms above. Copying a to a is refused here, yet //h:7000/a to a
  // passes because the source is on another host. INCREMENTALLY has to come before the options, so
  // after LOGGING = OFF the parser expects the end. A volume size of 3000 tb would be
  // 3,145,728,000 megabytes. In ATTACH VOLUME a semicolon directly behind the name is read as part
  // of the identifier, while one after a blank is reported as a missing comma.
  const struct {
    std::string text;
    int result;
    const char* message;
  } cases[] = {
      {"create volume V initial size = 10 kb;", -1, "(1:36) unknown unit 'kb'."},
      {"create volume V initial size = 3000 tb;", -1, "(1:38) initial size too large."},
      {"create volume V initial size = 2;", -16, "(1:33) ';' misplaced (a symbol expected)."},
      {"create volume if exists V;", -1, "(1:18) 'NOT' expected in place of 'exists'."},
      {"copy volume a to a;", -1, "(1:18) volume name duplicated."},
      {"copy volume a to b buffer_size = 1 mb;", -1, "(1:30) BUFFER_SIZE for remote use only."},
      {"copy volume a to b recv_volume_bit_rate = 5;", -1, "(1:39) RECV_RATE for remote use only."},
      {"copy volume a to b logging = maybe;", -1, "(1:34) ON|OFF expected."},
      {"copy volume a to b dirty_read = sometimes;", -1, "(1:41) ALLOW|DISALLOW expected."},
      {"copy volume a to b logging = off incrementally;", -1, "(1:34) ';' expected in place of 'incrementally'."},
      {"copy volume //host:12 a to b;", -1, "(1:21) '/' expected."},
      {"copy volume //host", -16, "(1:18) unexpected end of input."},
      {"swap volume A A;", -1, "(1:15) volume name duplicated."},
      {"compare volume A A;", -1, "(1:18) volume name duplicated."},
      {"recover volume", -16, "(1:14) unexpected end of input."},
      {"use volume ;", -16, "(1:12) ';' misplaced (a symbol expected)."},
      {"use volume a b;", -1, "(1:14) ';' expected in place of 'b'."},
      {"attach volume mail ;", -1, "(1:20) ',' expected in place of ';'."},
      {"attach volume mail;", -1, "(1:19) ';' not allowed for an identifier."},
  };
  for (const auto& c : cases) {
    // The result is compared exactly, because the same "unexpected end of input" message comes
    // with -16 here and with -1 for some table statements.
    EXPECT_EQ(parse(c.text), c.result) << c.text;
    if (c.message != nullptr) {
      EXPECT_STREQ(err_, c.message) << c.text;
    }
  }
  // A source host is refused when it does not fit its 511 characters.
  EXPECT_EQ(parse("copy volume //" + long_host + ":1/a to b;"), -1);
  EXPECT_NE(strstr(err_, "host name too long."), nullptr) << err_;
  // The longest host that fits is accepted, and the length check after it shows that it is stored
  // whole and without the port.
  EXPECT_EQ(parse("copy volume //" + std::string(511, 'h') + ":1/a to b;"), 0) << err_;
  EXPECT_EQ(strlen((const char*)node_.args[1]), 511u);
}

}  // namespace
