// The statement lexer: tokens of texts as a table (kinds, texts, lines and
// columns), comments, strings and raw words, the end of input inside an
// open string or comment, stepping back, positions and copies, and a file
// source read through the same rules.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-lexer.h"
#include "tests/tqv-test-scratch.h"

namespace {

// One token in a form that compares by value. The text is a std::string of its own, so tokens can
// be collected while a single VrxToken is reused for the next read. A failure goes into the same
// list, with the return code as kind and 0:0 as position.
struct Tok {
  int kind;
  std::string text;
  int line, column;
  bool operator==(const Tok& o) const {
    return kind == o.kind && text == o.text && line == o.line && column == o.column;
  }
};
// gtest finds this operator when a comparison fails and prints both lists readably instead of as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.kind << " '" << t.text << "' " << t.line << ":" << t.column << "}";
}

constexpr int N = VRX_TOKEN_NUMBER, H = VRX_TOKEN_HEX, S = VRX_TOKEN_STRING, W = VRX_TOKEN_WORD,
              Y = VRX_TOKEN_SYMBOL, R = VRX_TOKEN_RAW;

// One lexer serves a whole test and may be opened on several sources in turn. The assertion in
// SetUp keeps a test body from running on a lexer that failed to start.
class Lexer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vrx_lexer_init(err_, &lx_), 0); }
  void TearDown() override { vrx_lexer_free(&lx_); }
  // Every token of the text until the end (or a failure, as {rc}).
  std::vector<Tok> tokens(const std::string& text, int raw = 0) {
    vrx_lexer_open_string(&lx_, text.data(), (int64_t)text.size());
    std::vector<Tok> out;
    VrxToken t;
    int rc;
    while ((rc = vrx_lexer_next_token(err_, &lx_, raw, &t)) == 0) out.push_back({t.kind, std::string(t.text, t.length), t.line, t.column});
    // Result 1 is the plain end of input and adds nothing. Another nonzero result becomes a last
    // entry at 0:0, so a failure cannot pass for a shorter list of tokens.
    if (rc != 1) out.push_back({rc, "", 0, 0});
    return out;
  }
  T_VRX_LEXER lx_;
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
};

TEST_F(Lexer, TokensOfTexts) {
  const struct {
    const char* text;
    std::vector<Tok> want;
  } cases[] = {
      {"", {}},
      {"  /* only a comment */ \n\t ", {}},
      {"x<=1", {{W, "x", 1, 1}, {Y, "<=", 1, 2}, {N, "1", 1, 4}}},
      {"a<<b", {{W, "a", 1, 1}, {Y, "<<", 1, 2}, {W, "b", 1, 4}}},
      {"a<>b", {{W, "a", 1, 1}, {Y, "<", 1, 2}, {Y, ">", 1, 3}, {W, "b", 1, 4}}},
      {"a>=b>>c", {{W, "a", 1, 1}, {Y, ">=", 1, 2}, {W, "b", 1, 4}, {Y, ">>", 1, 5}, {W, "c", 1, 7}}},
      {"'it\\'s' x", {{S, "it's", 1, 1}, {W, "x", 1, 9}}},
      {"^caret text\" y", {{S, "caret text", 1, 1}, {W, "y", 1, 14}}},
      {"\"dq\"", {{S, "dq", 1, 1}}},
      {"#1F;", {{H, "1F", 1, 1}, {Y, ";", 1, 4}}},
      {"# x", {{H, "", 1, 1}, {W, "x", 1, 3}}},
      {"/* a\nb */ word", {{W, "word", 2, 6}}},
      {"/* a * b / c */", {{W, "c", 1, 12}, {Y, "*", 1, 14}}},
      {"/* x / y */ z", {{W, "z", 1, 13}}},
      {"1.5", {{N, "1", 1, 1}, {Y, ".", 1, 2}, {N, "5", 1, 3}}},
      {"12ab _x9", {{N, "12", 1, 1}, {W, "ab", 1, 3}, {W, "_x9", 1, 6}}},
      {"\\dir\\file.txt;", {{R, "\\dir\\file.txt", 1, 1}, {Y, ";", 1, 14}}},
      {"a//b", {{W, "a", 1, 1}, {Y, "//", 1, 2}, {W, "b", 1, 4}}},
      {"a/b", {{W, "a", 1, 1}, {Y, "/", 1, 2}, {W, "b", 1, 3}}},
      {"x\n  y", {{W, "x", 1, 1}, {W, "y", 2, 3}}},
      // Korean double-byte text (CP949 bytes) forms a word.
      {"\xb0\xcb\xbb\xf6 = 1", {{W, "\xb0\xcb\xbb\xf6", 1, 1}, {Y, "=", 1, 6}, {N, "1", 1, 8}}},
      // An open string or comment ends the input without a token.
      {"x 'open", {{W, "x", 1, 1}}},
      {"x /* open", {{W, "x", 1, 1}}},
      {"x /", {{W, "x", 1, 1}}},
      {"#1F", {}},
      {"a@b", {{W, "a", 1, 1}, {Y, "@", 1, 2}, {W, "b", 1, 3}}},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the source text
  // names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(tokens(c.text), c.want) << c.text;
}

// In raw mode a blank ends a word, so "a b.txt" is split there. A comma also ends the word, but it
// is kept as the first character of the next one, hence ",x" at column 16. Even the ";" comes back
// with the raw kind.
TEST_F(Lexer, RawModeTakesPathsWhole) {
  EXPECT_EQ(tokens("C:\\docs\\a b.txt,x;", 1),
            (std::vector<Tok>{{R, "C:\\docs\\a", 1, 1}, {R, "b.txt", 1, 11}, {R, ",x", 1, 16}, {R, ";", 1, 18}}));
}

TEST_F(Lexer, UnreadGivesTheSameTokenAgainAndPeeksDoNotMove) {
  std::string text = "  /* c */ select\n name ;";
  vrx_lexer_open_string(&lx_, text.data(), (int64_t)text.size());
  VrxToken t;
  ASSERT_EQ(vrx_lexer_next_token(err_, &lx_, 0, &t), 0);
  EXPECT_STREQ(t.text, "select");
  // The peek skips the line break and matches "name" without regard to case. The lexer must still
  // stand before "name" after all three peeks, which the next read checks.
  EXPECT_TRUE(vrx_lexer_peek_word(&lx_, "NAME"));
  EXPECT_TRUE(vrx_lexer_peek_kind(&lx_, VRX_TOKEN_WORD));
  char buf[8];
  int kind = 0;
  EXPECT_EQ(vrx_lexer_peek_token(err_, &lx_, buf, sizeof buf, &kind), 0);
  EXPECT_STREQ(buf, "name");
  ASSERT_EQ(vrx_lexer_next_token(err_, &lx_, 0, &t), 0);
  EXPECT_STREQ(t.text, "name");
  // Saved because the next read overwrites t. After stepping back, the same text must return with
  // the same line and column, not only the same letters.
  int line = t.line, column = t.column;
  vrx_lexer_unread_token(&lx_);
  ASSERT_EQ(vrx_lexer_next_token(err_, &lx_, 0, &t), 0);
  EXPECT_STREQ(t.text, "name");
  EXPECT_EQ(t.line, line);
  EXPECT_EQ(t.column, column);
  ASSERT_EQ(vrx_lexer_next_token(err_, &lx_, 0, &t), 0);
  EXPECT_STREQ(t.text, ";");
  // At the end of input a peek returns 1 and empties the buffer, which still held "name" from the
  // peek before.
  EXPECT_EQ(vrx_lexer_peek_token(err_, &lx_, buf, sizeof buf, &kind), 1);
  EXPECT_STREQ(buf, "");
}

TEST_F(Lexer, PositionsAndCopies) {
  std::string text = "use volume file ;create table DOC(KEY STRING);";
  vrx_lexer_open_string(&lx_, text.data(), (int64_t)text.size());
  VrxToken t;
  // The four tokens are use, volume, file and ";". They take 17 bytes, so the offset is 17, the
  // index of the next unread byte, and the column is 17, that of the last byte read.
  for (int i = 0; i < 4; i++) ASSERT_EQ(vrx_lexer_next_token(err_, &lx_, 0, &t), 0);
  int64_t offset = 0;
  int line = 0, column = 0;
  vrx_lexer_get_position(&lx_, &offset, &line, &column);
  EXPECT_EQ(offset, 17);
  EXPECT_EQ(column, 17);
  char copy[64];
  // The end index is inclusive: 0 to 16 copies the 17 bytes of the first statement. For the same
  // reason text.size() is one byte too far and is refused below.
  ASSERT_EQ(vrx_lexer_copy_text(&lx_, copy, 0, offset - 1), 0);
  EXPECT_STREQ(copy, "use volume file ;");
  EXPECT_EQ(vrx_lexer_copy_text(&lx_, copy, 0, (int64_t)text.size()), -1);
  // A new lexer over the same text goes on from the saved position.
  vrx_lexer_open_string(&lx_, text.data(), (int64_t)text.size());
  // Offset, line and column are restored together. The offset decides where reading goes on, and
  // the other two keep the count going, so "create" is reported at column 18 and not at 1.
  vrx_lexer_set_position(&lx_, offset, line, column);
  ASSERT_EQ(vrx_lexer_next_token(err_, &lx_, 0, &t), 0);
  EXPECT_STREQ(t.text, "create");
  EXPECT_EQ(t.column, 18);
}

TEST_F(Lexer, WordsUntilADelimiter) {
  std::string text = "  /home/user/a;b \n next";
  vrx_lexer_open_string(&lx_, text.data(), (int64_t)text.size());
  VrxToken t;
  // Leading blanks are skipped and the slashes stay in the word. The delimiter is left unread, so
  // the ordinary read that follows gets the ";".
  ASSERT_EQ(vrx_lexer_read_word_until(err_, &lx_, ";", 1, &t), 0);
  EXPECT_STREQ(t.text, "/home/user/a");
  ASSERT_EQ(vrx_lexer_next_token(err_, &lx_, 0, &t), 0);
  EXPECT_STREQ(t.text, ";");
  ASSERT_EQ(vrx_lexer_read_word_until(err_, &lx_, ";", 1, &t), 0);
  EXPECT_STREQ(t.text, "b");
  // After "b" the call returns 1, although the text still holds "next" on its second line.
  EXPECT_EQ(vrx_lexer_read_word_until(err_, &lx_, ";", 1, &t), 1);
}

TEST_F(Lexer, AFileSourceReadsAsItsText) {
  TqvScratchDir dir;
  ASSERT_TRUE(dir.make("vrx-lexer"));
  std::string path = dir / "schema.sql";
  // Longer than one read of the file, so that steps back and copies cross
  // the reader's buffer.
  std::string text;
  for (int i = 0; i < 600; i++) text += "create table T" + std::to_string(i) + " ;\n";
  // The temporary stream is destroyed at the end of this statement, which writes out and closes
  // the file before the lexer opens it. Binary mode keeps each line end one byte, so that columns
  // and offsets match the string.
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(vrx_lexer_open_file(err_, &lx_, path.c_str()), 0) << err_;
  EXPECT_STREQ(vrx_lexer_source_name(&lx_), "schema.sql");
  std::vector<Tok> got;
  VrxToken t;
  while (vrx_lexer_next_token(err_, &lx_, 0, &t) == 0) {
    got.push_back({t.kind, t.text, t.line, t.column});
    // Each line has four tokens, so the 1000th is the ";" of the 250th line, about 4900 bytes into
    // the file. The token read again is not added to the list, which keeps it comparable with the
    // one from the string.
    if (got.size() == 1000) {
      vrx_lexer_unread_token(&lx_);
      ASSERT_EQ(vrx_lexer_next_token(err_, &lx_, 0, &t), 0);
      EXPECT_EQ(std::string(t.text), got.back().text);
    }
  }
  std::vector<Tok> want = tokens(text);
  EXPECT_EQ(got, want);
  char copy[64];
  ASSERT_EQ(vrx_lexer_copy_text(&lx_, copy, 4096, 4100), 0);
  // With the end index inclusive, 4096 to 4100 is five bytes.
  EXPECT_EQ(std::string(copy), text.substr(4096, 5));
  vrx_lexer_close(&lx_);
  EXPECT_EQ(vrx_lexer_open_file(err_, &lx_, "/nonexistent/folder/schema.sql"), -5);
  // The message gives the whole path, while the source name above is only its last part.
  EXPECT_STREQ(err_, "cannot open file '/nonexistent/folder/schema.sql'.");
}

// The whole word is compared, so a token cut short at some buffer size would show. The quotes are
// not part of the text, but the column is that of the opening one.
TEST_F(Lexer, LongTokensGrowTheirBuffer) {
  std::string word(100000, 'w');
  std::string text = "'" + word + "'";
  EXPECT_EQ(tokens(text), (std::vector<Tok>{{S, word, 1, 1}}));
}

}  // namespace
