/*
 * Checks the configuration tokenizer: how text splits into tokens, which kind, line and offset
 * they carry, and how reading ends. The helper tokens walks a text with read_conf_token until a
 * nonzero result, and joined turns the list into one string that a case can compare. Further tests
 * drive the peek and line value calls directly, where the order matters because they share one
 * read position in the T_CONF_SRC.
 */
#include "src-ts/ts-conf-token.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "sys/sy-msg.h"
#include "tests/src-ts/ts-conf_fixture.h"

namespace {

struct Tok {
  std::string text;
  int kind;
  int line;
  int offset;
};

// Every token of a text, and the result that ended the walk.
std::vector<Tok> tokens(const std::string& text, int* last = nullptr) {
  T_CONF_SRC src;
  conf_src_from_text(&src, text.data(), text.size());
  std::vector<Tok> out;
  // The line number lives outside the loop because read_conf_token counts on from the value passed
  // in; resetting it per token would lose the newlines already passed.
  int line = 1;
  for (;;) {
    char buf[CONF_TOKEN_SIZE];
    int len = 0, kind = 0, offset = -1;
    int rc = read_conf_token(&src, buf, &len, &kind, &line, &offset);
    // Any nonzero result ends the walk, whether the end of the text or a token that is too long,
    // so last is what tells them apart.
    if (rc != 0) {
      if (last) *last = rc;
      break;
    }
    // The reported length leaves out the terminating zero.
    EXPECT_EQ(len, (int)strlen(buf));
    out.push_back({buf, kind, line, offset});
  }
  conf_src_close(&src);
  return out;
}

// Writes each token as text and kind, so KEY=12 becomes <KEY:4><=:5><12:1>.
std::string joined(const std::vector<Tok>& ts) {
  std::string s;
  for (const Tok& t : ts) s += "<" + t.text + ":" + std::to_string(t.kind) + ">";
  return s;
}

// The cases show kind 1 for integers, 2 for hex numbers, 3 for strings, 4 for words, 5 for
// punctuation and 6 for decimals. Text that stops fitting a kind starts a new token, so 0xg gives
// 0 and then xg. Comments and stray signs such as # or + vanish, and an unknown escape like \q
// keeps its backslash.
TEST(ConfTokenTest, KindsOfTokens) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"KEY=12", "<KEY:4><=:5><12:1>"},
      {"0x40 0XfF 1.5 7. 0xg", "<0x40:2><0XfF:2><1.5:6><7.:6><0:1><xg:4>"},
      {"host.example.com-2", "<host.example.com:4><-:5><2:1>"},
      {"_a1 \xea\xb0\x80\xeb\x82\x98 x", "<_a1:4><\xea\xb0\x80\xeb\x82\x98:4><x:4>"},
      {"( ) , - : < = > [ ] { } .", "<(:5><):5><,:5><-:5><::5><<:5><=:5><>:5><[:5><]:5><{:5><}:5><.:5>"},
      {"//a/b / /", "<//:5><a:4></:5><b:4></:5></:5>"},
      {"#!*+'|~ A", "<A:4>"},
      {"\"a\\\"b\\'c\\td\\\\e\\qf\"", "<a\"b'c\td\\e\\qf:3>"},
      {"; comment = 1\nB /* x\n y */ C", "<B:4><C:4>"},
      {"10.0.0.5", "<10.0:6><.:5><0.5:6>"},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(tokens(c.text)), c.tokens) << c.text;
}

// A token that runs up to the end of the text must be returned first, with CONF_TK_END coming from
// the next call; otherwise a file without a final newline would lose its last value.
TEST(ConfTokenTest, LastTokenAtTheEndOfTheTextIsReturned) {
  struct Case {
    const char* text;
    const char* tokens;
    int last;
  } cases[] = {
      {"A = 5", "<A:4><=:5><5:1>", CONF_TK_END},
      {"A = YES", "<A:4><=:5><YES:4>", CONF_TK_END},
      {"A = 0x1f", "<A:4><=:5><0x1f:2>", CONF_TK_END},
      {"A = 2.5", "<A:4><=:5><2.5:6>", CONF_TK_END},
      {"A /", "<A:4></:5>", CONF_TK_END},
      // Unterminated strings and comments still end the text.
      {"A \"open", "<A:4>", CONF_TK_END},
      {"A /* open", "<A:4>", CONF_TK_END},
  };
  for (const Case& c : cases) {
    int last = 0;
    EXPECT_EQ(joined(tokens(c.text, &last)), c.tokens) << c.text;
    EXPECT_EQ(last, c.last) << c.text;
  }
}

TEST(ConfTokenTest, LinesAndOffsets) {
  std::vector<Tok> ts = tokens("A\r\n; c\n/* 1\n2 */ B \"x\ny\" C");
  ASSERT_EQ(ts.size(), 4u);
  EXPECT_EQ(ts[0].line, 1);
  EXPECT_EQ(ts[0].offset, 0);
  EXPECT_EQ(ts[1].text, "B");
  EXPECT_EQ(ts[1].line, 4);
  EXPECT_EQ(ts[1].offset, 17);
  // Newlines inside a string are not counted.
  EXPECT_EQ(ts[2].text, "x\ny");
  EXPECT_EQ(ts[3].line, 4);
}

// The longest token has 1023 characters, with quotes not counted. One more gives CONF_TK_TOO_LONG
// and no shortened token.
TEST(ConfTokenTest, OverLongTokensAreRefusedNotOverflowed) {
  struct Case {
    std::string text;
    bool fits;
  } cases[] = {
      {std::string(1023, 'a'), true},
      {std::string(1024, 'a'), false},
      {"\"" + std::string(1023, 'b') + "\"", true},
      {"\"" + std::string(5000, 'b') + "\"", false},
      {std::string(2000, '7'), false},
  };
  for (const Case& c : cases) {
    int last = 0;
    std::vector<Tok> ts = tokens(c.text, &last);
    if (c.fits) {
      ASSERT_EQ(ts.size(), 1u);
      EXPECT_EQ(ts[0].text.size(), 1023u);
    } else {
      EXPECT_TRUE(ts.empty());
      EXPECT_EQ(last, CONF_TK_TOO_LONG);
    }
  }
  T_CONF_SRC src;
  // The line value reader fills the same kind of buffer, so it has to refuse an overlong value
  // too.
  std::string line = "  " + std::string(1500, 'p') + "\n";
  conf_src_from_text(&src, line.data(), line.size());
  char buf[CONF_TOKEN_SIZE];
  int len = 0, l = 1;
  EXPECT_EQ(conf_read_line_value(&src, '\n', buf, &len, &l), CONF_TK_TOO_LONG);
}

TEST(ConfTokenTest, PeekAndLineValues) {
  std::string text = " \t/a b/c:d\r\nnext";
  T_CONF_SRC src;
  conf_src_from_text(&src, text.data(), text.size());
  // Peeking must not move the read position: both peeks see the same slash, and the value read
  // next still begins with it.
  EXPECT_EQ(conf_next_token_is(&src, "/"), 1);
  EXPECT_EQ(conf_next_token_kind_is(&src, CONF_TK_PUNCT), 1);
  char buf[CONF_TOKEN_SIZE];
  int len = 0, line = 1;
  EXPECT_EQ(conf_read_line_value(&src, '\n', buf, &len, &line), 0);
  EXPECT_STREQ(buf, "/a");  // a blank ends an unquoted value
  EXPECT_EQ(conf_read_line_value(&src, ':', buf, &len, &line), 0);
  EXPECT_STREQ(buf, "b/c");  // the stop character stays
  EXPECT_EQ(conf_next_token_is(&src, ":"), 1);
  int kind = 0, off = 0;
  // The colon was left in place by the read before, so it has to be taken as a token before the
  // value behind it can be read.
  read_conf_token(&src, buf, &len, &kind, &line, &off);
  EXPECT_EQ(conf_read_line_value(&src, '\n', buf, &len, &line), 0);
  EXPECT_STREQ(buf, "d");
  EXPECT_EQ(line, 1);  // the CR ended it; the LF is still ahead
  EXPECT_EQ(conf_at_end(&src), 0);
  // Reading the word next passes the LF, which raises the line to 2 and leaves nothing more to
  // read.
  read_conf_token(&src, buf, &len, &kind, &line, &off);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(conf_at_end(&src), 1);
  conf_src_close(&src);
}

// The volume files written at set-up are read with the same tokenizer.
TEST(ConfTokenTest, SetUpVolumeFilesTokenize) {
  struct Case {
    const char* file;
    const char* device;
  } cases[] = {{"file.rc", "/srv/tqv index/volumef"}, {"mail.rc", "/srv/tqv index/volumem"}, {"hist.rc", "/srv/tqv index/volumeh"}};
  for (const Case& c : cases) {
    char msg[SY_MSG_SIZE];
    T_CONF_SRC src;
    std::string path = ConfTest::data_dir() + "/" + c.file;
    ASSERT_EQ(conf_src_open_file(msg, &src, path.c_str()), 0) << msg;
    // The text is copied by pointer and size before the source is closed, so the walk below does
    // not depend on the open source.
    std::string text(src.data, src.size);
    conf_src_close(&src);
    std::vector<Tok> ts = tokens(text);
    // Three settings of key, equals sign and value make nine tokens, so setting i starts at index
    // 3 * i and stands on line i + 1.
    ASSERT_EQ(ts.size(), 9u) << c.file;
    const char* keys[] = {"volume_device", "log_device", "temp_device"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ts[3 * i].text, keys[i]);
      EXPECT_EQ(ts[3 * i + 1].text, "=");
      // The device path contains a blank, so it has to be written in quotes to come back as one
      // token.
      EXPECT_EQ(ts[3 * i + 2].kind, CONF_TK_STRING);
      EXPECT_EQ(ts[3 * i + 2].text, c.device);
      EXPECT_EQ(ts[3 * i + 2].line, i + 1);
    }
  }
  char msg[SY_MSG_SIZE];
  T_CONF_SRC src;
  // A file that cannot be opened gives -1 and a message with its path.
  EXPECT_EQ(conf_src_open_file(msg, &src, "/no/such/volume.rc"), -1);
  EXPECT_STREQ(msg, "cannot open file '/no/such/volume.rc'.");
}

}  // namespace
