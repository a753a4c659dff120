// The link builders of result rows: the cut of their lists, and that no
// outside text reaches the markup unescaped.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "webserver/pages/page-highlight.h"
#include "webserver/pages/page-links.h"
#include "websupport/ws-scramble.h"

namespace {

// ObscureText hands back a buffer that the caller must free, so the text is copied into a string
// first.
std::string hex(const std::string& text) {
  char* h = ObscureText(text.c_str());
  std::string out = h;
  free(h);
  return out;
}

// Puts both texts in as they are given, so a test passes them already in their escaped form.
std::string mail(const std::string& addr, const std::string& name) {
  return "<a class=\"tab03\" href=\"mailto:" + addr + "\">" + name + "</a>";
}

// Entries are parted by #@# and a name from its address by ###. The limit counts the shown names:
// 15 + 15 stays under 40, the third 15 makes 45 and becomes the dots. A first name of 60 is cut to
// 40 when it stands alone, but gives way to a shorter entry that follows. An entry without ### is
// its own name, and its own address only if it holds an @.
TEST(Links, MailListCut) {
  const std::string a(15, 'a'), b(15, 'b'), c(15, 'c'), longName(60, 'n');
  struct Case {
    std::string list;
    int limit;
    std::string want;
  } cases[] = {
      {"Kim###kim@ex.com", 0, mail("kim@ex.com", "Kim")},
      {"lee@ex.com#@#plain", 0, mail("lee@ex.com", "lee@ex.com") + ", " + mail("", "plain")},
      {a + "#@#" + b + "#@#" + c, 40, mail("", a) + ", " + mail("", b) + ",  ..."},
      {longName, 40, mail("", std::string(40, 'n') + "....")},
      {longName + "#@#" + b, 40, mail("", b) + " ..."},
      {"#@##@#", 40, ""},
  };
  for (const Case& k : cases) EXPECT_EQ(makeMailLinks(k.list, "tab03", k.limit), k.want) << k.list;
}

TEST(Links, OutsideTextsAreEscaped) {
  // A sender's name and address made to break out of the attribute.
  std::string m = makeMailLinks("x\" onmouseover=\"alert(1)###y\"@ex.com' onclick='z", "tab03", 0);
  // The two halves are escaped differently: the address is percent-encoded for the URL, the name
  // turned into character references for the cell.
  EXPECT_EQ(m, mail("y%22@ex.com%27%20onclick%3D%27z", "x&quot; onmouseover=&quot;alert(1)"));

  std::string name = "it's <b>.txt";
  std::string f = makeFileLinks(name + "|b.txt", "tab03", "|", "/home/kim", 0);
  // The openers are calls the page script binds: the obscured path in a
  // data- attribute, no script in the markup.
  EXPECT_EQ(f, "<a class=\"tab03\" href=\"#\" data-call=\"OpenItem\" data-arg1=\"" + hex("/home/kim/" + name) +
                   "\">it&#39;s &lt;b&gt;.txt</a>, <a class=\"tab03\" href=\"#\" data-call=\"OpenItem\" data-arg1=\"" +
                   hex("/home/kim/b.txt") + "\">b.txt</a>");

  // A mail's box path is joined to the name by a backslash, where a file's folder takes a slash.
  // The bare name travels obscured as the third argument.
  std::string at = makeAttachLinks(name, "tab03", "|", 0, 40, "/m/box\\12");
  EXPECT_EQ(at, "<a class=\"tab03\" href=\"#\" data-call=\"OpenItem_M\" data-arg1=\"" +
                    hex("/m/box\\12\\" + name) + "\" data-arg2=\"ATTACH\" data-arg3=\"" + hex(name) +
                    "\">it&#39;s &lt;b&gt;.txt</a>");

  EXPECT_EQ(joinList("<i>|b", "|", 0), "&lt;i&gt;, b");
  std::string old = makeAttachOpenLinks("/m\\1", name + "|");
  EXPECT_EQ(old, "<a href=\"#\" data-call=\"OpenItemATT\" data-arg1=\"" + hex("/m\\1\\" + name) +
                     "\">it&#39;s &lt;b&gt;.txt</a>&nbsp;");
  // An argument that is no hex is escaped for its attribute.
  EXPECT_EQ(callAttributes("SearchByDateUI", {"2007\"><b>", "01"}),
            " href=\"#\" data-call=\"SearchByDateUI\" data-arg1=\"2007&quot;&gt;&lt;b&gt;\" data-arg2=\"01\"");
  // The leading space makes this look for an event attribute, not for the letters "on" inside a
  // word.
  for (const std::string& html : {f, at, old}) {
    EXPECT_EQ(html.find("javascript:"), std::string::npos) << html;
    EXPECT_EQ(html.find(" on"), std::string::npos) << html;
  }
  // Angle brackets and double quotes are dropped from an address, so "q"x@y comes out as qx@y.
  EXPECT_EQ(makeMailtoList(0, "<a@b.c>;\"q\"x@y"),
            "\n <a href = \"mailto:a@b.c\"> a@b.c </a> \n\n <a href = \"mailto:qx@y\"> qx@y </a> \n");
  // Starts filled to show that the builder replaces the text and does not append to it.
  std::string cgi = "stale";
  makeOpenCgiLinks(0, "k", "a'b|", cgi);
  EXPECT_EQ(cgi, "<a href =\"hwzc_open.cgi?ot=0&amp;ky=k%5ca%27b\" target = \"blank\">a&#39;b</a> ,  ");
}

TEST(Links, FileListsAndJoinsStopAtTheLimit) {
  // A name that just reaches the limit is already too long, and with nothing before it only the
  // dots remain.
  EXPECT_EQ(makeFileLinks(std::string(40, 'x') + "|b", "tab03", "|", "/d", 40), "...");
  // 3 + 4 reaches the limit of 7, so defg is left out and the dots stand for it and the rest.
  EXPECT_EQ(joinList("abc|defg|hij", "|", 7), "abc, ...");
  EXPECT_EQ(joinList("||", "|", 40), "");
  EXPECT_EQ(joinList("abc|def", "|", 0), "abc, def");
  EXPECT_EQ(doubleChar("a\\b", '\\'), "a\\\\b");
  EXPECT_EQ(countBars("a|b||"), 3);
  // No work area bounds a list: a long list comes out whole.
  std::string many;
  for (int i = 0; i < 200; i++) many += "name" + std::to_string(i) + "@ex.com#@#";
  std::string all = makeMailLinks(many, "tab03", 0);
  EXPECT_NE(all.find("name199@ex.com</a>"), std::string::npos);
}

const std::string O = "@@TQVHL_OP@@", C = "@@TQVHL_CL@@";

TEST(Highlight, MarkersAndTexts) {
  EXPECT_EQ(markersToHtml("plain"), "plain");
  EXPECT_EQ(markersToHtml("a" + O + "b" + C), "a<b>b</b>");
  // The scan goes left to right without looking again at replaced text: the first two letters
  // become b and the last a stays.
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");

  EXPECT_EQ(tooltipText(std::string(30, 't'), 40, 0), "");
  // 13 + 1 + 12 visible characters make 26, under 40. The two markers of 12 would bring it to 50,
  // so they must not count.
  EXPECT_EQ(tooltipText(std::string(13, 't') + O + "w" + C + std::string(12, 't'), 40, 0), "");
  // A tip is the plain name: its quotes kept (the template escapes them),
  // the highlight markers gone.
  std::string title = std::string(30, 't') + "'" + O + "w\"" + C + std::string(29, 'u');
  EXPECT_EQ(tooltipText(title, 40, 0), std::string(30, 't') + "'w\"" + std::string(29, 'u'));
  EXPECT_EQ(tooltipText(std::string(41, 'a') + "\\\"", 40, '\\'), std::string(41, 'a') + "\\\\\"");

  // A hit inside a longer word is not marked. The lines below show that case is ignored and that
  // the text keeps its own spelling.
  EXPECT_EQ(markWord("abc", "b"), "abc");
  EXPECT_EQ(markWord("a word", "word"), "a " + O + "word" + C);
  EXPECT_EQ(markWord("a WORD", "Word"), "a " + O + "WORD" + C);
  EXPECT_EQ(markWord("a word", "WORD"), "a " + O + "word" + C);

  char buf[8];
  EXPECT_EQ(doubleBackslashes("a\\b", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "a\\\\b");
  // Six characters with three backslashes need nine and the closing zero, more than the eight of
  // buf. The call above needs only five.
  EXPECT_EQ(doubleBackslashes("a\\b\\c\\", buf, sizeof buf), -1);
}

}  // namespace
