// Templates with the page they produce: every statement, operator, value
// type, array form and filter of the page-script language, run against the
// standard test page (qsp-fixture.h).
#include <gtest/gtest.h>

#include "tests/webserver/qsp-fixture.h"

namespace {

struct Case {
  const char* src;
  const char* out;
};

const Case kCases[] = {
    // Template text, expression items, write, comments, escapes.
    {"plain <b>text</b>\r\n", "plain <b>text</b>\r\n"},
    {"", ""},
    {"a<%= 1 %>b", "a1b"},
    {"<% write(\"w\"); write(7); %>", "w7"},
    {"\\<% not code \\%>", "\\<% not code \\%>"},
    {"<% // note %>\nx = 1; %><%= x %>", "1"},
    {"<%= \"q\\\"\\\\\\n\\t\\qz\" %>", "q\"\\\n\tqz"},
    {"<%= 0x1f %>,<%= 0x10 %>,<%= 007 %>", "31,16,7"},
    // Assignment, ++ and --; locals keep their type.
    {"<% x = \"5\"; x++; %><%= x %>", "6"},
    {"<% x = 0; x--; x--; %><%= x %>", "-2"},
    {"<% x = true; y = x; %><%= y %>", "true"},
    {"<% x = \"a\"; y = x; x = \"b\"; %><%= y %><%= x %>", "ab"},
    // if, else, nesting, while.
    {"a<% if (@n > 1) %>b<% else %>c<% endif %>d", "abd"},
    {"a<% if (@n > 5) %>b<% else %>c<% endif %>d", "acd"},
    {"<% if (\"0\") %>yes<% endif %>", "yes"},
    {"<% if (\"\") %>yes<% endif %>", ""},
    {"<% if (0) %>a<% else %><% if (1) %>b<% endif %><% endif %>", "b"},
    {"<% i = 0; while (i < 3) %>x<% i++; end %>", "xxx"},
    {"<% while (0) end %>done", "done"},
    {"<% i = 0; while (i < 2) j = 0; while (j < 2) %><%= i %><%= j %>,<% j++; end i++; end %>",
     "00,01,10,11,"},
    {"<% if (1) i = 0; while (i < 2) %>w<% i++; end else %>e<% endif %>", "ww"},
    // Arithmetic, with C's precedence and left association.
    {"<%= 1 + 2 * 3 %>", "7"},
    {"<%= (1 + 2) * 3 %>", "9"},
    {"<%= 10 - 4 - 3 %>", "3"},
    {"<%= 7 / 2 %>,<%= (0 - 7) / 2 %>,<%= (0 - 7) % 2 %>,<%= 7 % 3 %>", "3,-3,-1,1"},
    {"<%= 6 | 9 %>,<%= 6 ^ 3 %>,<%= 6 & 3 %>", "15,5,2"},
    {"<%= 1 | 2 ^ 3 & 1 %>", "3"},
    // ADD joins texts when either side is one.
    {"<%= \"1\" + 2 %>,<%= 1 + true %>,<%= \"a\" + true %>", "12,2,atrue"},
    {"<%= @n + @n %>,<%= @z + @n %>", "4,02"},
    {"<%= \"7x\" - 2 %>,<%= \"abc\" * 3 %>", "5,0"},
    // Logic and comparison.
    {"<%= 1 || 0 %>,<%= 0 || 0 %>,<%= 1 && 0 %>,<%= \"a\" && 2 %>", "true,false,false,true"},
    {"<%= !0 %>,<%= !\"\" %>,<%= !!5 %>,<%= !@t %>", "true,true,true,false"},
    {"<%= !1 == 0 %>", "true"},
    {"<%= 1 < 2 %>,<%= 2 > 1 %>,<%= 2 <= 2 %>,<%= 1 >= 2 %>", "true,true,true,false"},
    {"<%= \"10\" < 9 %>,<%= \"10\" < \"9\" %>,<%= \"ab\" < \"abc\" %>", "false,true,true"},
    {"<%= \"\xb0\" > \"a\" %>", "true"},
    {"<%= \"a\" == true %>,<%= \"\" == false %>,<%= \"abc\" == 0 %>,<%= \"abc\" != 0 %>",
     "true,true,true,false"},
    {"<%= \"5\" == 5 %>,<%= \"ab\" == \"ab\" %>,<%= true == 1 %>,<%= 2 != 3 %>", "true,true,true,true"},
    // Server values of every type.
    {"<%= @n %>,<%= @s %>,<%= @t %>,<%= @z %>", "2,a<b,true,0"},
    {"<% if (@z) %>z is true<% endif %>", "z is true"},
    // Arrays.
    {"<%= @items[1][2] %>,<%= @items[0][0] %>", "r1c2,r0c0"},
    {"<%= @items.rows %>x<%= @items.cols %>,<%= @neg.rows %>", "2x3,-1"},
    {"<% i = 0; while (i < @items.rows) %><%= @items[i][\"1\"] %>;<% i++; end %>", "r0c1;r1c1;"},
    // Filters.
    {"<%= encodeUrl(\"a b/c-d\") %>", "a+b%2fc%2dd"},
    {"<%= encodeHtml(@s + \"&'\\\"\") %>", "a&lt;b&amp;&#39;&quot;"},
    {"<%= encodePre(\"a\\r\\nb\\nc\\r<\") %>", "a<br>\nb<br>\nc<br>\n&lt;"},
    {"<%= encodeJscript(\"it's </script>\") %>", "it\\x27s \\x3c\\x2fscript\\x3e"},
    {"<% x = encodeHtml(\"<\"); %><%= x + x %>", "&lt;&lt;"},
    {"<%= encodeUrl(12) %>,<%= encodeHtml(true) %>", "12,true"},
};

TEST(QspRun, TemplatesWriteTheirPages) {
  for (bool fused : {true, false}) {
    for (const Case& c : kCases) {
      QspResult r = qspRender(c.src, QspPage::standard(), fused);
      EXPECT_EQ(r.compiled, 0) << c.src << "\n" << r.diag;
      EXPECT_TRUE(r.ran) << c.src << "\n" << r.diag;
      EXPECT_EQ(r.out, c.out) << c.src << (fused ? "" : " (unfused)");
      EXPECT_EQ(r.diag, "") << c.src;
    }
  }
}

// Runs that stop: the page keeps what was written before the failing
// instruction, then the handler's line and "aborted at pc=N".
struct Failure {
  const char* src;
  const char* out;
  const char* diag;
};

const Failure kFailures[] = {
    {"abc<%= 1 / 0 %>", "abc", "DIV: divide by zero\naborted at pc=3\n"},
    {"<%= 1 % 0 %>", "", "MOD: mod by zero\naborted at pc=3\n"},
    {"<%= true < 1 %>", "", "LT: cannot compare with bool\naborted at pc=3\n"},
    {"<%= 1 > false %>", "", "GT: cannot compare with bool\naborted at pc=3\n"},
    {"<%= @t <= 1 %>", "", "LE: cannot compare with bool\naborted at pc=3\n"},
    {"<%= @t >= 1 %>", "", "GE: cannot compare with bool\naborted at pc=3\n"},
    {"<%= 1 < 2 < 3 %>", "", "LT: cannot compare with bool\naborted at pc=5\n"},
    {"<% x++; %>", "", "INCR: 'x' is not a local variable\naborted at pc=2\n"},
    {"<% x--; %>", "", "DECR: 'x' is not a local variable\naborted at pc=2\n"},
    {"<%= y %>", "", "PSHV: var 'y' is undefined\naborted at pc=1\n"},
    {"<%= @items %>", "", "PSHV: var 'items' is undefined\naborted at pc=1\n"},
    {"<%= @items[2][0] %>", "",
     "VMArrayData::get: bad index\nPSHA: failed to get array items' s element\naborted at pc=4\n"},
    {"<%= @items[0][-1 + 0] %>", "", nullptr},  // no unary minus: a compile error
    {"<%= @n[0][0] %>", "", "PSHA: array 'n' is undefined\naborted at pc=4\n"},
    {"<%= @n.rows %>", "", "array 'n' is undefined\naborted at pc=2\n"},
    {"<% @n = 1; %>", "", "STOR: 'n' is read-only\naborted at pc=3\n"},
    {"<%= 1 || @items[9][9] %>", "",
     "VMArrayData::get: bad index\nPSHA: failed to get array items' s element\naborted at pc=5\n"},
};

TEST(QspRun, FailingInstructionsStopTheRun) {
  for (bool fused : {true, false}) {
    for (const Failure& f : kFailures) {
      QspResult r = qspRender(f.src, QspPage::standard(), fused);
      if (f.diag == nullptr) {
        EXPECT_NE(r.compiled, 0) << f.src;
        continue;
      }
      ASSERT_EQ(r.compiled, 0) << f.src << "\n" << r.diag;
      EXPECT_FALSE(r.ran) << f.src;
      EXPECT_EQ(r.out, f.out) << f.src;
      EXPECT_EQ(r.diag, f.diag) << f.src << (fused ? "" : " (unfused)");
    }
  }
}

// Integer arithmetic never wraps: a result past 32 signed bits stops the run.
TEST(QspRun, IntegerOverflowFailsInsteadOfWrapping) {
  const Failure cases[] = {
      {"<%= 2147483647 + 1 %>", "", "ADD: integer overflow\naborted at pc=3\n"},
      {"<%= 0 - 2147483647 - 2 %>", "", "SUB: integer overflow\naborted at pc=5\n"},
      {"<%= 65536 * 65536 %>", "", "MUL: integer overflow\naborted at pc=3\n"},
      {"<%= (0 - 2147483647 - 1) / (0 - 1) %>", "", "DIV: integer overflow\naborted at pc=9\n"},
      {"<% x = 2147483647; x++; %>", "", "INCR: integer overflow\naborted at pc=5\n"},
      {"<% x = 0 - 2147483647 - 1; x--; %>", "", "DECR: integer overflow\naborted at pc=9\n"},
  };
  for (const Failure& f : cases) {
    QspResult r = qspRender(f.src);
    ASSERT_EQ(r.compiled, 0) << f.src << "\n" << r.diag;
    EXPECT_FALSE(r.ran) << f.src;
    EXPECT_EQ(r.diag, f.diag) << f.src;
  }
  // The edges themselves are fine, and the remainder by -1 is defined.
  QspResult r = qspRender(
      "<%= 2147483646 + 1 %>,<%= 0 - 2147483647 - 1 %>,<%= (0 - 2147483647 - 1) % (0 - 1) %>,"
      "<%= \"99999999999\" * 1 %>,<%= \"-99999999999\" - 0 %>");
  EXPECT_TRUE(r.ran) << r.diag;
  EXPECT_EQ(r.out, "2147483647,-2147483648,0,2147483647,-2147483648");
}

// A loop without end, and an ever-growing text, stop at the run's bounds
// with a message, keeping what was written.
TEST(QspRun, RunsStopAtTheirBounds) {
  QspPage page = QspPage::standard();
  page.limits.maxSteps = 1000;
  QspResult loop = qspRender("<% while (1) %>x<% end %>", page);
  EXPECT_FALSE(loop.ran);
  EXPECT_NE(loop.diag.find("execute: more than 1000 instructions\naborted at pc="), std::string::npos)
      << loop.diag;
  EXPECT_GT(loop.out.size(), 100u);
  EXPECT_EQ(loop.out.find_first_not_of('x'), std::string::npos);

  page = QspPage::standard();
  page.limits.maxText = 1000;
  QspResult grow = qspRender("<% x = \"ab\"; while (1) x = x + x; end %>", page);
  EXPECT_FALSE(grow.ran);
  EXPECT_NE(grow.diag.find("ADD: text longer than 1000 bytes"), std::string::npos) << grow.diag;

  page = QspPage::standard();
  page.limits.maxText = 10;
  QspResult filtered = qspRender("<%= encodeHtml(\"<<<\") %>", page);
  EXPECT_FALSE(filtered.ran);
  EXPECT_NE(filtered.diag.find("FHTM: text longer than 10 bytes"), std::string::npos) << filtered.diag;

  page = QspPage::standard();
  page.limits.maxOutput = 10;
  for (bool fused : {true, false}) {
    for (const char* src : {"<% while (1) %>abcd<% end %>", "<% while (1) %><%= @s + 1 %><% end %>",
                            "<% while (1) %><%= encodeHtml(@items[0][0]) %><% end %>"}) {
      QspResult big = qspRender(src, page, fused);
      EXPECT_FALSE(big.ran);
      EXPECT_EQ(big.out.size(), 8u) << src;
      EXPECT_NE(big.diag.find("WRT: page longer than 10 bytes"), std::string::npos) << big.diag;
    }
  }
}

// The instruction budget counts every instruction, also a write the
// encoder takes together with its filter, so whatever the budget, a run
// with fused steps stops at the same instruction, with the same page, as
// one run instruction by instruction.
TEST(QspRun, BudgetEndsFusedAndPlainRunsAtTheSameInstruction) {
  const char* loops[] = {
      "<% i = 0; while (i < @items.rows) %>[<%= encodeHtml(@items[i][2]) %>]<% end %>",
      "<% while (1) %><%= encodeUrl(@s) %>.<%= @s %><% end %>",
  };
  for (const char* src : loops) {
    for (uint64_t budget = 1; budget < 80; budget++) {
      QspPage page = QspPage::standard();
      page.limits.maxSteps = budget;
      QspResult fused = qspRender(src, page, true);
      QspResult plain = qspRender(src, page, false);
      ASSERT_FALSE(fused.ran) << src;
      EXPECT_EQ(fused.diag, plain.diag) << src << " budget " << budget;
      EXPECT_EQ(fused.out, plain.out) << src << " budget " << budget;
    }
  }
}

}  // namespace
