// The value check of record writes at its limits, and the bounded copy of
// messages into callers' error buffers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "client/api/vrxc-dispatch.h"
#include "client/api/vrxc-errors.h"

namespace {

TEST(ValueCheck, LimitsAndTheFirstBadFieldInRecordTerms) {
  char a[] = "a";
  const struct {
    int field;
    char* value;
    int length;
    int result;
    const char* message;
  } cases[] = {
      {2, nullptr, 5, -1, "invalid value at 2th field (0, 5)."},
      {1, nullptr, 0, 0, ""},
      {0, a, VRXC_MAX_VALUE_LENGTH, 0, ""},
      {0, a, VRXC_MAX_VALUE_LENGTH + 1, -1, "too large value at field 0"},
      {1, a, -3, -1, "too large value at field 1"},
  };
  for (const auto& c : cases) {
    // Two records of three fields: the bad value sits in the second record,
    // and the message names its index within the record.
    char* values[6] = {a, a, a, a, a, a};
    int lengths[6] = {1, 1, 1, 1, 1, 1};
    values[3 + c.field] = c.value;
    lengths[3 + c.field] = c.length;
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    EXPECT_EQ(vrxc_check_values(err, values, lengths, 3, 2), c.result) << c.field << " " << c.length;
    EXPECT_EQ(std::string(err).rfind(c.message, 0), 0u) << err;
    // Record count 0 checks nothing.
    EXPECT_EQ(vrxc_check_values(err, values, lengths, 3, 0), 0);
  }
}

TEST(Messages, CopiesAreCutToTheBufferRoom) {
  std::string text(1000, 'm');
  char* err = (char*)malloc(VRXC_ERROR_BUFFER_SIZE);
  vrxc_copy_message(err, text.c_str());
  EXPECT_EQ(strlen(err), (size_t)VRXC_ERROR_BUFFER_SIZE - 1);
  vrxc_set_message(err, "%s", text.c_str());
  EXPECT_EQ(strlen(err), (size_t)VRXC_ERROR_BUFFER_SIZE - 1);
  strcpy(err, "illegal link format 'x'.");
  vrxc_prefix_error(err, "VRXC_Initialize()");
  EXPECT_STREQ(err, "VRXC_Initialize() illegal link format 'x'.");
  vrxc_copy_message(err, text.c_str());
  vrxc_prefix_error(err, "VRXC_Initialize()");
  EXPECT_EQ(strlen(err), 127u);
  free(err);
  EXPECT_EQ(vrxc_set_message(nullptr, "nothing"), -1);
}

}  // namespace
