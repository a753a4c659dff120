// The statement output helpers: counts with thousands separators, total
// lines, and boxed tables with cells longer than any fixed row buffer.
#include <gtest/gtest.h>

#include <string>

#include "client/statements/run/vrx-context.h"

namespace {

TEST(Output, CountsAndTotals) {
  const struct {
    int n;
    const char* text;
  } counts[] = {{0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {123456, "123,456"},
                {1234567, "1,234,567"}, {2147483647, "2,147,483,647"}};
  for (const auto& c : counts) {
    // The longest expected text, "2,147,483,647", takes 13 characters and a terminator, so 16
    // bytes hold every count tested here.
    char buf[16];
    EXPECT_STREQ(vrx_format_count(buf, c.n), c.text);
  }
  VrxOutput out = {};
  ASSERT_EQ(vrx_out_total(&out, 1, "record", false), 0);
  // Totals are appended to the same output, which the comparison below relies on. The noun turns
  // plural above 1, so 0 gives "0 table", and the last argument chooses "es" over "s", as in
  // "indexes".
  ASSERT_EQ(vrx_out_total(&out, 1234, "record", false), 0);
  ASSERT_EQ(vrx_out_total(&out, 0, "table", false), 0);
  ASSERT_EQ(vrx_out_total(&out, 2, "index", true), 0);
  EXPECT_STREQ(out.text, "Total 1 record.\nTotal 1,234 records.\nTotal 0 table.\nTotal 2 indexes.\n");
  vrx_out_free(&out);
}

TEST(Output, BoxedTables) {
  const char* headers[] = {"Name", "Records"};
  const bool right[] = {false, true};
  std::string long_cell(3000, 'd');
  const char* cells[] = {"DOC", "12", long_cell.c_str(), "1,234"};
  VrxOutput out = {};
  ASSERT_EQ(vrx_out_boxed_table(&out, headers, 2, cells, 2, right), 0);
  // A column is as wide as its longest text plus a blank on either side: 3000 + 2 dashes, then 7 +
  // 2 for "Records".
  std::string rule = "+" + std::string(3002, '-') + "+---------+\n";
  // Padding fills up to 3000: 2996 blanks after "Name", 2997 after "DOC".
  std::string want = rule + "| Name" + std::string(2996, ' ') + " | Records |\n" + rule + "| DOC" +
                     std::string(2997, ' ') + " |      12 |\n" + "| " + long_cell + " |   1,234 |\n" + rule;
  EXPECT_EQ(std::string(out.text, (size_t)out.length), want);
  // No rows: nothing at all.
  VrxOutput none = {};
  ASSERT_EQ(vrx_out_boxed_table(&none, headers, 2, cells, 0, right), 0);
  EXPECT_EQ(none.length, 0);
  vrx_out_free(&out);
  vrx_out_free(&none);
}

}  // namespace
