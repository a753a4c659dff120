// A parser on texts of the test, with its error buffer.
#ifndef TESTS_CLIENT_VRX_PARSER_FIXTURE_H
#define TESTS_CLIENT_VRX_PARSER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-parser.h"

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
  T_VRX_PARSER p_;
  T_VRX_STATEMENT node_;
  std::string text_;
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
};

#endif
