#include "sys/sy-msg.h"

#include <gtest/gtest.h>

#include <string>

TEST(SyMsg, WritesOneBoundedLineAndReturnsFailure) {
  char msg[SY_MSG_SIZE];
  EXPECT_EQ(sy_msg(msg, "cannot open file '%s' (%d).", "a.vdf", 2), -1);
  EXPECT_STREQ(msg, "cannot open file 'a.vdf' (2).");
  std::string longer(5000, 'x');
  sy_msg(msg, "%s", longer.c_str());
  EXPECT_EQ(std::string(msg).size(), (size_t)SY_MSG_SIZE - 1);
  EXPECT_EQ(sy_msg(nullptr, "ignored"), -1);
}
