// A parser on texts of the test, with its error buffer, and the comparison
// of a parsed statement's code and leading slots with a table's row.
#ifndef TESTS_CLIENT_VRX_PARSER_FIXTURE_H
#define TESTS_CLIENT_VRX_PARSER_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-parser.h"

// A slot of a parsed statement as a test compares it: a text, or a number.
struct Slot {
  bool is_text;
  const char* text;
  intptr_t number;
};
inline Slot T(const char* t) { return {true, t, 0}; }
inline Slot N(intptr_t n) { return {false, nullptr, n}; }

class ParserText : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vrx_parser_init(err_, &p_), 0); }
  void TearDown() override { vrx_parser_free(&p_); }
  // The text becomes the source; the error buffer is emptied.
  void open(const std::string& text) {
    text_ = text;
    vrx_parser_open_string(&p_, text_.data(), (int64_t)text_.size());
    err_[0] = 0;
  }
  // Parses the text's first statement into node_.
  int parse(const std::string& text) {
    open(text);
    return vrx_parse_statement(err_, &p_, &node_);
  }
  // The statement parsed last has the code and begins with the slots.
  void expect_slots(int code, const std::vector<Slot>& slots) {
    EXPECT_EQ(node_.code, code);
    for (size_t i = 0; i < slots.size(); i++) {
      SCOPED_TRACE(i);
      if (slots[i].is_text) {
        EXPECT_STREQ((const char*)node_.args[i], slots[i].text);
      } else {
        EXPECT_EQ(node_.args[i], slots[i].number);
      }
    }
  }
  T_VRX_PARSER p_;
  T_VRX_STATEMENT node_;
  std::string text_;
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
};

#endif
