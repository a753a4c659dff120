// The scanner's tokens, the compiler's instruction lists and the diagnostics
// of templates that do not compile.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/webserver/qsp-fixture.h"
#include "webserver/qsp-lex.h"

namespace {

// The tokens of `src` as "TEXT(a) IDENT(x) 268 ..."; keywords and operators
// by code.
std::string tokens(const std::string& src, std::string* diag = nullptr) {
  QspProgram prog;
  // Used when the caller passes no `diag`: messages collect here and are dropped on return, so a
  // lexical error then shows only as a token list that ends too early.
  std::string kept;
  QspLexer lex(src, prog, QspDiag{-1, diag != nullptr ? diag : &kept});
  std::string r;
  // The bound keeps a lexer that never reaches QT_END from hanging the test: after 1000 tokens the
  // result ends in " (no end)", which matches no expected list.
  for (int guard = 0; guard < 1000; guard++) {
    QspTok t = lex.next();
    if (!r.empty()) r += ' ';
    switch (t.code) {
      case QT_END: return r + "END";
      // `value` is an index for four of the token kinds: template text and string literals share
      // prog.texts, plain and "@" names share prog.names. Only a number carries its value
      // directly.
      case QT_TEXT: r += "TEXT(" + prog.texts[(size_t)t.value] + ")"; break;
      case QT_STRING: r += "STRING(" + prog.texts[(size_t)t.value] + ")"; break;
      case QT_IDENT: r += "IDENT(" + prog.names[(size_t)t.value] + ")"; break;
      case QT_SVAR: r += "SVAR(" + prog.names[(size_t)t.value] + ")"; break;
      case QT_NUMBER: r += "NUM(" + std::to_string(t.value) + ")"; break;
      default: r += std::to_string(t.code); break;
    }
  }
  return r + " (no end)";
}

// A text token precedes the first block and follows each closed one, even when empty, so "<%=x%>"
// would give TEXT() IDENT(x) 268 TEXT() END. The 268 is the "%>" closing a "<%=" item; closing a
// "<%" block yields no token of its own. Keywords are case-sensitive and the longest word wins, so
// "ifx" and "If" are names, while "0x" without a hex digit splits into NUM(0) and IDENT(x). In a
// statement block a "//" comment runs to the newline and swallows any "%>" before it.
TEST(QspLex, TemplatesCutIntoTokens) {
  const struct {
    const char* src;
    const char* toks;
  } cases[] = {
      {"a<%=x%>b<%=y%>c", "TEXT(a) IDENT(x) 268 TEXT(b) IDENT(y) 268 TEXT(c) END"},
      {"<% x = 1; %><% y = 2; %>",
       "TEXT() IDENT(x) 296 NUM(1) 297 TEXT() IDENT(y) 296 NUM(2) 297 TEXT() END"},
      {"<% if ifx If endwhile end endif else while write %>",
       "TEXT() 270 IDENT(ifx) IDENT(If) IDENT(endwhile) 274 272 271 273 269 TEXT() END"},
      // Statement keywords are names inside an expression.
      {"<%= if TRUE true false %>", "TEXT() IDENT(if) IDENT(TRUE) 262 263 268 TEXT() END"},
      {"<%= encodeUrl encodeHtml encodePre encodeJscript %>",
       "TEXT() 264 265 266 267 268 TEXT() END"},
      {"<%= 0x1f 0x10 0x 007 %>", "TEXT() NUM(31) NUM(16) NUM(0) IDENT(x) NUM(7) 268 TEXT() END"},
      {"<%= @a.rows @b.cols @\xb0\xa1 \xb0\xa1 %>",
       "TEXT() SVAR(a) 275 SVAR(b) 276 SVAR(\xb0\xa1) IDENT(\xb0\xa1) 268 TEXT() END"},
      {"<% ++ -- ; && || == != <= >= < > + - * / % | & ^ ! = ( ) [ ] %>",
       "TEXT() 277 278 297 279 280 281 282 283 284 285 286 287 288 289 290 291 292 293 294 295 296 "
       "298 299 300 301 TEXT() END"},
      // "++" and "--" are statements only; in an expression they are two signs.
      {"<%= ++ %>", "TEXT() 287 287 268 TEXT() END"},
      {"<% // a %> comment\nx %>t", "TEXT() IDENT(x) TEXT(t) END"},
      {"<%= a //b %>", "TEXT() IDENT(a) 290 290 IDENT(b) 268 TEXT() END"},
      {"<%= \"a\\qb\" \"a\\\"b\" \"x\" \"x\" %>",
       "TEXT() STRING(aqb) STRING(a\"b) STRING(x) STRING(x) 268 TEXT() END"},
      // A template that ends inside a block hands over one empty text.
      {"a<% x", "TEXT(a) IDENT(x) TEXT() END"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.src), c.toks) << c.src;

  // A repeated name is stored once, in order of first use: n, n, m leaves two entries. The token
  // lists above cannot show this, because they print the name and not its index.
  QspProgram prog;
  QspLexer lex("<%= n + n + m %>", prog, QspDiag{-1, nullptr});
  // The body is empty because next() fills prog.names as it scans.
  while (lex.next().code != QT_END) {
  }
  EXPECT_EQ(prog.names, (std::vector<std::string>{"n", "m"}));
}

// A lexical error names its line and column and ends the tokens.
TEST(QspLex, LexicalErrorsGiveLineAndColumn) {
  const struct {
    const char* src;
    const char* diag;
  } cases[] = {
      {"<%= a; %>", "lex: bad input (;): near line 1, column 6.\n"},
      {"x\n\n<% y = 1; # %>", "lex: bad input (#): near line 3, column 11.\n"},
      {"<%= @1 %>", "lex: bad input (@): near line 1, column 5.\n"},
      {"<%= @ %>", "lex: bad input (@): near line 1, column 5.\n"},
      {"<%= a.b %>", "lex: bad input (.): near line 1, column 6.\n"},
      {"<%= \"a\\\nb\" %>", "lex: invalid backspace-escaping sequence: near line 1, column 7.\n"},
      {"<%=\n  \"abc\n%>", "lex: unterminated string literal: near line 2, column 3.\n"},
      {"<%= 2147483648 %>", "lex: number out of range: near line 1, column 5.\n"},
      {"<%= 0x80000000 %>", "lex: number out of range: near line 1, column 5.\n"},
      {"<%= a \r b %>", "lex: bad input (0x0d): near line 1, column 7.\n"},
  };
  for (const auto& c : cases) {
    std::string diag;
    std::string toks = tokens(c.src, &diag);
    EXPECT_EQ(diag, c.diag) << c.src;
    // QT_END must still arrive after an error, since a caller looping on next() stops only there.
    // A run into the guard would end in "nd)" and fail here.
    EXPECT_EQ(toks.substr(toks.size() - 3), "END") << c.src;
  }
}

// Returns the instruction lines of a template that must compile. qspRender also runs the program,
// but `ran` is not checked, so cases may use names such as a and b that have no value.
std::string listing(const char* src) {
  QspResult r = qspRender(src);
  EXPECT_EQ(r.compiled, 0) << src << "\n" << r.diag;
  std::string body = r.listing;
  // Without the frame lines.
  body = body.substr(body.find('\n') + 1);
  // If a frame line were missing, npos would leave that end uncut and the comparison in the caller
  // would fail.
  return body.substr(0, body.rfind("=========== end"));
}

TEST(QspCompile, ConstructsEmitTheirInstructions) {
  // WRTI takes an index into the texts: 0 to 3 are a, b, c and d. When the condition is false,
  // BFLS 7 goes to the else part; when it is true, "b" is written and BRAN 8 skips "c". Both ways
  // meet at 8.
  EXPECT_EQ(listing("a<% if (@n > 1) %>b<% else %>c<% endif %>d"),
            "0000 WRTI 0\n0001 PSHV n\n0002 PSHD 1\n0003 GT  \n0004 BFLS 7\n0005 WRTI 1\n"
            "0006 BRAN 8\n0007 WRTI 2\n0008 WRTI 3\n0009 NOP \n");
  // An assignment or "++" pushes the name itself (PSHD i), while reading the variable pushes its
  // value (PSHV i). BRAN 4 goes back to the start of the condition, not to the assignment, and
  // BFLS 12 leaves the loop.
  EXPECT_EQ(listing("<% i = 0; while (i < 3) %>x<% i++; end %>"),
            "0000 WRTI 0\n0001 PSHD i\n0002 PSHD 0\n0003 STOR\n0004 PSHV i\n0005 PSHD 3\n"
            "0006 LT  \n0007 BFLS 12\n0008 WRTI 1\n0009 PSHD i\n0010 INCR\n0011 BRAN 4\n"
            "0012 WRTI 2\n0013 NOP \n");
  EXPECT_EQ(listing(""), "0000 WRTI 0\n0001 NOP \n");
  EXPECT_EQ(listing("<% while (0) end %>"),
            "0000 WRTI 0\n0001 PSHD 0\n0002 BFLS 4\n0003 BRAN 1\n0004 WRTI 1\n0005 NOP \n");
  EXPECT_EQ(listing("<%= 1 + 2 * 3 %>"),
            "0000 WRTI 0\n0001 PSHD 1\n0002 PSHD 2\n0003 PSHD 3\n0004 MUL \n0005 ADD \n"
            "0006 WRT \n0007 WRTI 1\n0008 NOP \n");
  // "!" binds tighter than "==": NOT comes before b is pushed, so this is (!a) == b.
  EXPECT_EQ(listing("<%= !a == b %>"),
            "0000 WRTI 0\n0001 PSHV a\n0002 NOT \n0003 PSHV b\n0004 EQ  \n0005 WRT \n"
            "0006 WRTI 1\n0007 NOP \n");
  // An element takes three pushes, name, row and column, before PSHA. The filter works on the
  // value left by it, ahead of WRT. The quotes and newline after the last "%>" are plain page
  // text, number 2; number 1 is the empty text between the two items.
  EXPECT_EQ(listing("<%= encodeJscript(@items[0][1]) %><%= @items.cols %>\"\n\""),
            "0000 WRTI 0\n0001 PSHD items\n0002 PSHD 0\n0003 PSHD 1\n0004 PSHA\n0005 FJSC\n"
            "0006 WRT \n0007 WRTI 1\n0008 PSHD items\n0009 NCOL\n0010 WRT \n0011 WRTI 2\n"
            "0012 NOP \n");
  // String literals are numbered along with the page texts, so the literal is 1 and the closing
  // empty text is 2. write() ends in the same WRT as a "<%=" item.
  EXPECT_EQ(listing("<% x = \"a\\nb\"; write(true); %>"),
            "0000 WRTI 0\n0001 PSHD x\n0002 PSHI 1\n0003 STOR\n0004 PSHD true\n0005 WRT \n"
            "0006 WRTI 2\n0007 NOP \n");
  // Nested statements resolve to their own targets.
  EXPECT_EQ(listing("<% while (a) if (b) %>x<% else while (c) end endif end %>"),
            "0000 WRTI 0\n0001 PSHV a\n0002 BFLS 11\n0003 PSHV b\n0004 BFLS 7\n0005 WRTI 1\n"
            "0006 BRAN 10\n0007 PSHV c\n0008 BFLS 10\n0009 BRAN 7\n0010 BRAN 1\n0011 WRTI 2\n"
            "0012 NOP \n");
}

// A name the page defines must be written with "@", and an "@" name must be defined by the page;
// both are checked while compiling. A plain name unknown to the page does compile, and fails only
// when the run reads it.
TEST(QspCompile, BadTemplatesFailWithTheirDiagnostics) {
  const struct {
    const char* src;
    int result;
    const char* diag;
  } cases[] = {
      {"<%= @count %>", 1, "error near line 1.\ncount: not a server-defined variable\n"},
      {"\n<% n = 0; %>", 1, "error near line 2.\nn: not a local variable\n"},
      {"<%= items[0][0] %>", 1, "error near line 1.\nitems: not a local variable\n"},
      {"<% x = 1 %>", 1, "parse error: near line 1.\n"},
      {"<%= -1 %>", 1, "parse error: near line 1.\n"},
      {"<% if (a) %>text", 1, "parse error: near line 1.\n"},
      {"<% if a %>x<% endif %>", 1, "parse error: near line 1.\n"},
      {"<%= @items[0] %>", 1, "parse error: near line 1.\n"},
      {"<%= 1 %><% end %>", 1, "parse error: near line 1.\n"},
      {"<% x = 1; %>\n\n<% else %>", 1, "parse error: near line 3.\n"},
      // A lexical error inside an item leaves it incomplete.
      {"<%= a; %>", 1, "lex: bad input (;): near line 1, column 6.\nparse error: near line 1.\n"},
      {"<% x = 1 # %>", 1, "lex: bad input (#): near line 1, column 10.\nparse error: near line 1.\n"},
      {"a<% if (1) %>b<% x = \"c\\\n\"; endif %>", 1,
       "lex: invalid backspace-escaping sequence: near line 1, column 24.\nparse error: near line 1.\n"},
  };
  for (const auto& c : cases) {
    QspResult r = qspRender(c.src);
    EXPECT_EQ(r.compiled, c.result) << c.src;
    EXPECT_EQ(r.diag, c.diag) << c.src;
    // qspRender runs a program only when the result is 0, so not even text ahead of the error,
    // like the "a" in the last case, is written.
    EXPECT_EQ(r.out, "") << c.src;
  }
}

// A lexical error between two whole items ends the page there: what came
// before is compiled and shown, the rest of the template is left out.
TEST(QspCompile, ALexicalErrorBetweenItemsKeepsThePageBeforeIt) {
  const struct {
    const char* src;
    const char* out;
    const char* diag;
  } cases[] = {
      {"<% x = 1; # %>rest", "", "lex: bad input (#): near line 1, column 11.\n"},
      {"a<%= 1 + 2 %>b<% $ %>c", "a3b", "lex: bad input ($): near line 1, column 18.\n"},
      {"top\n<% if (1) %>in<% endif ~ %>out", "top\nin", "lex: bad input (~): near line 2, column 24.\n"},
      {"<% x = 2; %><%= x %><%= 2147483648 %>", "2", "lex: number out of range: near line 1, column 25.\n"},
  };
  for (const auto& c : cases) {
    QspResult r = qspRender(c.src);
    // The result is 0 although a message was given, so only `diag` tells that the page was cut
    // short. In the second case "a3b" is written and the "c" after the bad block is lost.
    EXPECT_EQ(r.compiled, 0) << c.src;
    EXPECT_EQ(r.diag, c.diag) << c.src;
    EXPECT_EQ(r.out, c.out) << c.src;
  }
}

TEST(QspCompile, DeepNestingIsRefusedNotOverflowed) {
  // One level below QSP_MAX_NESTING must still compile. The refused templates below lie far beyond
  // the limit, so the exact depth where refusal starts is not pinned here.
  const std::string fits = std::string(QSP_MAX_NESTING - 1, '(') + "1" +
                           std::string(QSP_MAX_NESTING - 1, ')');
  QspResult r = qspRender("<%= " + fits + " %>");
  EXPECT_EQ(r.compiled, 0) << r.diag;
  EXPECT_EQ(r.out, "1");

  // These templates are never closed. Result 2 instead of a plain parse error therefore shows that
  // the depth stops the parser before it reaches the missing ends.
  std::string ifs = "<% ", filters = "<%= ";
  for (int i = 0; i < 50000; i++) {
    ifs += "if (1) ";
    filters += "encodeUrl(";
  }
  for (const std::string& deep :
       {"<%= " + std::string(100000, '(') + "1 %>", ifs + "%>",
        filters + "1 %>"}) {
    r = qspRender(deep);
    EXPECT_EQ(r.compiled, 2) << r.diag.substr(0, 200);
    EXPECT_EQ(r.diag, "parser stack overflow: near line 1.\n");
  }

  // Prefix "!" nests no parser state: any number of them compile.
  r = qspRender("<%= " + std::string(50001, '!') + "1 %>");
  EXPECT_EQ(r.compiled, 0) << r.diag;
  // The count is odd, so the true value of 1 ends as false; dropping a single "!" would print
  // "true".
  EXPECT_EQ(r.out, "false");
}

}  // namespace
