// Chain lists read into their parts: the head forms, the table parts with
// volumes, nesting from the innermost table out, every refusal with its
// message, nothing of the text lost behind a bracketed expression, the
// cap on nested tables and the bounded user text of the messages.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "src-ts2/qx-chain-parse.h"
#include "sys/sy-msg.h"

namespace {

std::string field(const char* s) { return s == nullptr ? "-" : "'" + std::string(s) + "'"; }

// Innermost part first: table select where keys op, parts joined by " > ".
std::string render(const T_CHAIN_NODE* n) {
  std::string out;
  EXPECT_TRUE(n == nullptr || n->rest == nullptr) << "the innermost part was not parsed";
  for (; n != nullptr; n = n->next) {
    if (!out.empty()) out += " > ";
    out += field(n->table) + " " + field(n->select_list) + " " + field(n->where) + " " + field(n->keys) + " " +
           std::to_string(n->op);
  }
  return out;
}

class ChainParse : public ::testing::Test {
 protected:
  void SetUp() override { cneva_parser_init(&p_, msg_); }
  void TearDown() override { cneva_parser_free(&p_); }
  // The rendered list, or "!" and the message.
  std::string parse(const char* text) {
    msg_[0] = 0;
    if (cneva_parse_list(&p_, text) < 0) {
      EXPECT_EQ(p_.head, nullptr);
      return "!" + std::string(msg_);
    }
    return render(p_.head);
  }
  char msg_[SY_MSG_SIZE] = "";
  C_CHAIN_PARSER p_;
};

TEST_F(ChainParse, ListsFromTheInnermostTableOut) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"title = 'x'", "- - 'title = 'x'' - 0"},
      {"  ", "- - '' - 0"},
      {"(author) IN people.{(name)|country = 'KR'}",
       "'people' 'name' 'country = 'KR'' - 0 > - - - '(author)' 0"},
      {"A_MAIL_KEY in MAIL.{KEY|<SUBJECT = 'x'>}", "'MAIL' 'KEY' 'SUBJECT = 'x'' - 0 > - - - 'A_MAIL_KEY' 0"},
      {"<(grade >= 3)> AND (author) IN people.{(name)|country = 'KR'}",
       "'people' 'name' 'country = 'KR'' - 0 > - - '(grade >= 3)' '(author)' 1"},
      {"<grade = 3> or (a, b) IN arch.t.{(x, y)|z = 1}", "'arch.t' 'x, y' 'z = 1' - 0 > - - 'grade = 3' '(a, b)' 2"},
      {"<g = 1> (a) IN t.{(x)|z = 1}", "'t' 'x' 'z = 1' - 0 > - - 'g = 1' '(a)' 0"},
      {"<g = 1>", "- - 'g = 1' - 0"},
      {"<g = 1> ;  ", "- - 'g = 1' - 0"},
      {"(author) IN people.{(name)|}", "'people' 'name' '' - 0 > - - - '(author)' 0"},
      // A connective is a whole word: ANDREW is a key, not AND and REW.
      {"<g = 1> ANDREW IN t.{x|y = 2}", "'t' 'x' 'y = 2' - 0 > - - 'g = 1' 'ANDREW' 0"},
      // The ">" ends the expression unless it stands in parentheses or quotes.
      {"<(a > 1) OR b = '>'> AND k IN t.{x|y}", "'t' 'x' 'y' - 0 > - - '(a > 1) OR b = '>'' 'k' 1"},
      {"(k) IN t1.{(a)|<w = 1> AND (b) IN t2.{(c)|v = 2}}",
       "'t2' 'c' 'v = 2' - 0 > 't1' 'a' 'w = 1' '(b)' 1 > - - - '(k)' 0"},
      // Without the word IN after the keys the text is a plain expression.
      {"(author) people.{(name)|x = 'y'}", "- - '(author) people.{(name)|x = 'y'}' - 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST_F(ChainParse, RefusalsWithTheirMessages) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"<grade >= 3> AND (author) IN people.{(name)|x = 'y'}", "!keyword 'IN' needed in chain expression"},
      {"<title = 'x'> AND (author) people.{(name)|x = 'y'}", "!keyword 'IN' needed in chain expression"},
      {"(author) IN people{(name)|x}", "!'.' is needed after table name"},
      {"(author) IN people.(name)|x}", "!'.' is needed after table name"},
      {"(author) IN arch.people.(name)|x}", "!'{' is needed after '.'"},
      {"(author) IN people.{(name)|x = 1", "!closing '}' is needed"},
      {"(author) IN people.{(name|x = 1}", "!closing ')' is needed"},
      {"(author) IN people.{name}", "!condition part not exist"},
      {"(author) IN people.{(name) x = 1}", "!'|' is needed"},
      {"(author) IN people.{( , )|x = 1}", "!select list of table 'people' is empty"},
      {"(author) IN .{(name)|x = 1}", "!table name needed in chain expression"},
      {"<a = (1> AND k IN t.{x|y}", "!illegal parenthesis usage"},
      {"<a = 'x> AND k IN t.{x|y}", "!illegal string value"},
      {"<a = 1 AND k IN t.{x|y}", "!closing '>' is needed"},
      {"<a = 1> AND", "!chain expression needed after 'AND'"},
      {"<a = 1> OR ;", "!chain expression needed after 'OR'"},
      {"<a = 1>; b = 2", "!text after ';' in chain expression: ' b = 2'"},
      {"k IN t.{x|<a = 1>; b = 2}", "!text after ';' in chain expression: ' b = 2'"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST_F(ChainParse, NestedTablesAreCapped) {
  auto nested = [](int tables) {
    std::string text = "k IN t0.{x|";
    for (int i = 1; i < tables; i++) text += "k IN t" + std::to_string(i) + ".{x|";
    text += "v = 1";
    text += std::string((size_t)tables, '}');
    return text;
  };
  // The current table's part and CHAIN_MAX_PARTS - 1 table parts.
  std::string ok = parse(nested(CHAIN_MAX_PARTS - 1).c_str());
  ASSERT_NE(ok[0], '!') << ok;
  int parts = 0;
  for (const T_CHAIN_NODE* n = p_.head; n != nullptr; n = n->next) parts++;
  EXPECT_EQ(parts, CHAIN_MAX_PARTS);
  EXPECT_EQ(parse(nested(CHAIN_MAX_PARTS).c_str()),
            "!chain expression nested deeper than " + std::to_string(CHAIN_MAX_PARTS) + " tables");
  // Far deeper than the cap: refused the same way, nothing recursed.
  EXPECT_EQ(parse(nested(5000).c_str()),
            "!chain expression nested deeper than " + std::to_string(CHAIN_MAX_PARTS) + " tables");
}

TEST_F(ChainParse, MessagesQuoteAtMostSixtyThreeCharacters) {
  std::string tail(5000, 'q');
  std::string text = "<a = 1>; " + tail;
  std::string got = parse(text.c_str());
  ASSERT_EQ(got.rfind("!text after ';' in chain expression: '", 0), 0u) << got;
  EXPECT_LE(strlen(msg_), strlen("text after ';' in chain expression: ''") + 63);
  std::string name(3000, 'n');
  std::string empty = "k IN " + name + ".{()|x = 1}";
  got = parse(empty.c_str());
  ASSERT_EQ(got.rfind("!select list of table '", 0), 0u) << got;
  EXPECT_LE(strlen(msg_), strlen("select list of table '' is empty") + 63);
}

TEST(ChainShape, WhatLooksLikeAChain) {
  struct {
    const char* text;
    int chain;
    int list;
  } cases[] = {
      {"author IN people.{name|x}", 1, 1},
      {"  (a, b) in t.{(x, y)|z}", 1, 1},
      {"title = 'x'", 0, 0},
      {"title = 'IN x'", 0, 0},
      {"<a = 1>", 0, 1},
      {"author IN", 0, 0},
      {"(a, b IN t.{x|y}", 0, 0},
      {"author INDEX x", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cneva_looks_like_chain(c.text), c.chain) << c.text;
    EXPECT_EQ(cneva_is_chain_list(c.text), c.list) << c.text;
  }
  EXPECT_EQ(cneva_looks_like_chain(nullptr), 0);
}

}  // namespace
