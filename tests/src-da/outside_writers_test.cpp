// The converter library on documents another program wrote: LibreOffice,
// run headless once for the whole suite, writes DOC, DOCX, ODT, XLS, XLSX,
// ODS, PPT, PPTX and ODP from a Korean text with a table and a text box,
// and every word of that text must be in the converter's text exactly once
// (a text box lost or read twice fails here). LibreOffice's own HWP import
// reads HWP 3 files of the project's test writer, of plain paragraphs and
// of every kind of object, so that the writer (and with it the layout our
// reader expects) is checked by a reader that is not ours.
//
// One soffice process converts everything, through a Basic macro in a
// private profile made for the run (-env:UserInstallation), so that runs
// side by side never share one; the profile marks this version as seen
// before, which spares the graphics self-test a first start runs (most of
// a conversion's processor time). A missing LibreOffice fails the tests:
// tools/deps.sh installs it.
#include <gtest/gtest.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "src-da/cv-charset.h"
#include "src-da/cv-convert.h"
#include "sys/sy-spawn.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/tqv-test-scratch.h"

extern char** environ;

namespace {

const char* const kSoffice = "/usr/bin/soffice";

// The text put in, a word at most once in all of it.
const char* const kParagraph = "한국어 문서를 검색하는 시험입니다";
const char* const kBox = "상자 안에 적힌 글씨";
const char* const kCells[] = {"첫째칸", "둘째칸", "셋째칸", "넷째칸"};
const char* const kLast = "마지막 문단에서 끝납니다";

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text + " ") {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return words;
}

std::vector<std::string> input_words() {
  std::vector<std::string> all;
  for (const char* part : {kParagraph, kBox, kCells[0], kCells[1], kCells[2], kCells[3], kLast}) {
    for (const std::string& w : words_of(part)) all.push_back(w);
  }
  return all;
}

const char kNamespaces[] =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

std::string p(const std::string& text) { return "<text:p>" + text + "</text:p>"; }

std::string box(const char* x, const char* y) {
  return std::string("<draw:frame svg:width=\"6cm\" svg:height=\"2cm\" svg:x=\"") + x + "\" svg:y=\"" + y +
         "\"><draw:text-box>" + p(kBox) + "</draw:text-box></draw:frame>";
}

std::string cell(const std::string& text) {
  return "<table:table-cell office:value-type=\"string\">" + p(text) + "</table:table-cell>";
}

std::string rows(const std::vector<std::string>& cells) {
  std::string r;
  for (size_t i = 0; i + 1 < cells.size(); i += 2) {
    r += "<table:table-row>" + cell(cells[i]) + cell(cells[i + 1]) + "</table:table-row>";
  }
  return r;
}

std::string flat(const char* mimetype, const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document ") + kNamespaces +
         " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument." + mimetype +
         "\"><office:body>" + body + "</office:body></office:document>";
}

// A text: the paragraph with a text box anchored to it, a table of two by
// two, the last paragraph.
std::string text_document() {
  std::string frame = "<draw:frame svg:width=\"6cm\" svg:height=\"2cm\" svg:x=\"9cm\" svg:y=\"0cm\" "
                      "text:anchor-type=\"paragraph\"><draw:text-box>" + p(kBox) + "</draw:text-box></draw:frame>";
  return flat("text", "<office:text>" + p(std::string(kParagraph) + frame) +
                          "<table:table table:name=\"Table1\"><table:table-column table:number-columns-repeated=\"2\"/>" +
                          rows({kCells[0], kCells[1], kCells[2], kCells[3]}) + "</table:table>" + p(kLast) +
                          "</office:text>");
}

// A sheet: the paragraphs and the table in cells, the text box a shape.
std::string spreadsheet() {
  return flat("spreadsheet", "<office:spreadsheet><table:table table:name=\"Sheet1\"><table:shapes>" +
                                 box("5cm", "3cm") + "</table:shapes>" +
                                 rows({kParagraph, kCells[0], kCells[1], kCells[2], kCells[3], kLast}) +
                                 "</table:table></office:spreadsheet>");
}

// A slide: the paragraphs in frames of their own, the text box, a table.
std::string presentation() {
  auto frame = [](const char* y, const std::string& inner) {
    return std::string("<draw:frame svg:width=\"10cm\" svg:height=\"2cm\" svg:x=\"2cm\" svg:y=\"") + y + "\">" +
           inner + "</draw:frame>";
  };
  return flat("presentation",
              "<office:presentation><draw:page draw:name=\"page1\">" +
                  frame("1cm", "<draw:text-box>" + p(kParagraph) + "</draw:text-box>") + box("14cm", "1cm") +
                  frame("5cm", "<table:table><table:table-column/><table:table-column/>" +
                                   rows({kCells[0], kCells[1], kCells[2], kCells[3]}) + "</table:table>") +
                  frame("10cm", "<draw:text-box>" + p(kLast) + "</draw:text-box>") +
                  "</draw:page></office:presentation>");
}

// The macro: each line of the job list is "input TAB output TAB filter TAB
// options"; every document is loaded hidden, stored with the filter and
// closed, and a line "ok <output>" or "failed <output>: <error>" logged.
const char kMacro[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Convert" script:language="StarBasic">
Sub All(sJobs As String)
  Dim iIn As Integer, iLog As Integer, sLine As String, a, oDoc As Object
  Dim aLoad(0) As New com.sun.star.beans.PropertyValue
  Dim aStore(1) As New com.sun.star.beans.PropertyValue
  aLoad(0).Name = "Hidden" : aLoad(0).Value = True
  aStore(0).Name = "FilterName" : aStore(1).Name = "FilterOptions"
  iIn = FreeFile
  Open sJobs For Input As #iIn
  iLog = FreeFile
  Open sJobs &amp; ".log" For Output As #iLog
  On Error GoTo Failed
  Do While Not EOF(iIn)
    Line Input #iIn, sLine
    a = Split(sLine, Chr(9))
    If UBound(a) = 3 Then
      oDoc = StarDesktop.loadComponentFromURL(ConvertToURL(a(0)), "_blank", 0, aLoad())
      aStore(0).Value = a(2) : aStore(1).Value = a(3)
      oDoc.storeToURL(ConvertToURL(a(1)), aStore())
      oDoc.close(True)
      Print #iLog, "ok " &amp; a(1)
    End If
Next_:
  Loop
  Close #iIn
  Close #iLog
  StarDesktop.terminate()
  Exit Sub
Failed:
  Print #iLog, "failed " &amp; a(1) &amp; ": " &amp; Error$
  Resume Next_
End Sub
</script:module>
)";

const char kLibraries[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE library:libraries PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "libraries.dtd">
<library:libraries xmlns:library="http://openoffice.org/2000/library" xmlns:xlink="http://www.w3.org/1999/xlink">
 <library:library library:name="Standard" library:link="false"/>
</library:libraries>
)";

std::string library(const char* element) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE library:library PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "library.dtd">
<library:library xmlns:library="http://openoffice.org/2000/library" library:name="Standard" library:readonly="false" library:passwordprotected="false">)") +
         element + "</library:library>\n";
}

// The profile marked as set up (so that its first start keeps the macro
// library instead of copying the default profile over it) and this
// version as the last one run (so that it skips the graphics self-test of
// an upgrade).
const char kRegistry[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>99.9</value></prop></item>
</oor:items>
)";

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

struct Output {
  const char* file;
  const char* filter;
  const char* options;
};

// name of the input -> the outputs made from it.
const std::map<std::string, std::vector<Output>> kJobs = {
    {"text.fodt", {{"text.doc", "MS Word 97", ""}, {"text.docx", "MS Word 2007 XML", ""}, {"text.odt", "writer8", ""}}},
    {"sheet.fods",
     {{"sheet.xls", "MS Excel 97", ""}, {"sheet.xlsx", "Calc MS Excel 2007 XML", ""}, {"sheet.ods", "calc8", ""}}},
    {"slides.fodp",
     {{"slides.ppt", "MS PowerPoint 97", ""},
      {"slides.pptx", "Impress MS PowerPoint 2007 XML", ""},
      {"slides.odp", "impress8", ""}}},
    {"plain.hwp", {{"plain.hwp.txt", "Text (encoded)", "UTF8"}}},
    {"deflated.hwp", {{"deflated.hwp.txt", "Text (encoded)", "UTF8"}}},
    // As flat XML, which keeps the text of frames and notes.
    {"objects.hwp", {{"objects.fodt", "OpenDocument Text Flat XML", ""}}},
};

class OutsideWriters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access(kSoffice, X_OK) != 0) return;
    if (!scratch_.make("libreoffice")) return;
    dir_ = scratch_.path();
    write_file(dir_ + "/text.fodt", text_document());
    write_file(dir_ + "/sheet.fods", spreadsheet());
    write_file(dir_ + "/slides.fodp", presentation());
    write_file(dir_ + "/plain.hwp", hwp3(false));
    write_file(dir_ + "/deflated.hwp", hwp3(true));
    write_file(dir_ + "/objects.hwp", fixtures::hwp3_inline_objects());
    std::string basic = dir_ + "/profile/user/basic";
    for (const std::string& d : {dir_ + "/profile", dir_ + "/profile/user", basic, basic + "/Standard", dir_ + "/home"}) {
      mkdir(d.c_str(), 0700);
    }
    write_file(dir_ + "/profile/user/registrymodifications.xcu", kRegistry);
    write_file(basic + "/script.xlc", kLibraries);
    write_file(basic + "/dialog.xlc", kLibraries);
    write_file(basic + "/Standard/script.xlb", library(" <library:element library:name=\"Convert\"/>\n"));
    write_file(basic + "/Standard/dialog.xlb", library(""));
    write_file(basic + "/Standard/Convert.xba", kMacro);
    std::string jobs;
    for (const auto& job : kJobs) {
      for (const Output& o : job.second) {
        jobs += dir_ + "/" + job.first + "\t" + dir_ + "/" + o.file + "\t" + o.filter + "\t" + o.options + "\n";
      }
    }
    write_file(dir_ + "/jobs", jobs);
    std::string profile = "-env:UserInstallation=file://" + dir_ + "/profile";
    std::string macro = "macro:///Standard.Convert.All(\"" + dir_ + "/jobs\")";
    std::string home = "HOME=" + dir_ + "/home";
    const char* path = getenv("PATH");
    std::string path_env = std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
    char* argv[] = {const_cast<char*>(kSoffice), profile.data(), const_cast<char*>("--headless"),
                    const_cast<char*>("--norestore"), macro.data(), nullptr};
    char* envp[] = {home.data(), path_env.data(), const_cast<char*>("LANG=C.UTF-8"), nullptr};
    const T_SPAWN_FD fds[] = {{1, SY_SPAWN_DEVNULL}, {2, SY_SPAWN_DEVNULL}};
    T_SPAWN_PLAN plan = {};
    plan.fds = fds;
    plan.n_fds = 2;
    plan.close_from = SY_SPAWN_KEEP_ALL;
    pid_t pid = -1;
    if (sy_spawn(&pid, kSoffice, argv, envp, &plan) == 0) {
      int st = 0;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
    log_ = fixtures::read_file(dir_ + "/jobs.log");
  }
  static void TearDownTestSuite() { scratch_.remove(); }

  // An HWP 3 file of the project's writer: Hangul and ASCII paragraphs, a
  // tab after a word, a hyphen inside one (both readers join its halves).
  static std::string hwp3(bool compressed) {
    return fixtures::hwp3_paragraphs("한국어 문서\t 검색 시험\n둘째 문단의 낱\xC2\xAD말과 ASCII words\n셋째 줄", "제목",
                                     "홍길동", compressed);
  }

  // The bytes LibreOffice wrote as file, or a failure naming why not.
  static ::testing::AssertionResult written(const char* file, std::string* bytes) {
    if (access(kSoffice, X_OK) != 0) {
      return ::testing::AssertionFailure() << "LibreOffice is not installed (" << kSoffice
                                           << "); tools/deps.sh installs it";
    }
    *bytes = fixtures::read_file(dir_ + "/" + file);
    if (bytes->empty()) return ::testing::AssertionFailure() << file << " was not written; log:\n" << log_;
    return ::testing::AssertionSuccess();
  }

  // The converter's text of bytes, as UTF-8.
  static std::string text_of(const std::string& bytes, int* status) {
    std::string cp949, utf8;
    *status = cv_convert(CV_WANT_TEXT, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), cp949);
    cv_decode("CP949", cp949.data(), cp949.size(), utf8);
    return utf8;
  }

  static inline TqvScratchDir scratch_;
  static std::string dir_;
  static std::string log_;
};

std::string OutsideWriters::dir_;
std::string OutsideWriters::log_;

TEST_F(OutsideWriters, EveryWordOfOfficeDocumentsOnce) {
  const char* const kFiles[] = {"text.doc",   "text.docx",  "text.odt",   "sheet.xls", "sheet.xlsx",
                                "sheet.ods",  "slides.ppt", "slides.pptx", "slides.odp"};
  for (const char* file : kFiles) {
    std::string bytes;
    ASSERT_TRUE(written(file, &bytes));
    int status = -1;
    std::string text = text_of(bytes, &status);
    ASSERT_EQ(status, 0) << file;
    std::map<std::string, int> counts;
    for (const std::string& w : words_of(text)) counts[w]++;
    for (const std::string& w : input_words()) EXPECT_EQ(counts[w], 1) << file << ": " << w << " in\n" << text;
    // Nothing of the writers' markup: header and footer codes of a
    // workbook ("&C", "&\"Font\"", "&P"), tag names of a presentation.
    EXPECT_EQ(text.find('&'), std::string::npos) << file << ":\n" << text;
    EXPECT_EQ(text.find("___PPT"), std::string::npos) << file << ":\n" << text;
  }
}

// LibreOffice's reading of our HWP 3 file and ours give the same words.
TEST_F(OutsideWriters, LibreOfficeReadsOurHwp3File) {
  for (bool compressed : {false, true}) {
    std::string theirs;
    ASSERT_TRUE(written(compressed ? "deflated.hwp.txt" : "plain.hwp.txt", &theirs));
    if (theirs.compare(0, 3, "\xEF\xBB\xBF") == 0) theirs.erase(0, 3);  // its byte-order mark
    int status = -1;
    std::string ours = text_of(hwp3(compressed), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(words_of(theirs), words_of(ours)) << "theirs:\n" << theirs << "\nours:\n" << ours;
  }
}

// The text of a flat ODF document's body, markup left out: no blanks,
// nothing of a note's citation mark (its number is LibreOffice's).
std::string body_text(const std::string& fodt) {
  size_t at = fodt.find("<office:body>");
  std::string text;
  while (at != std::string::npos && at < fodt.size()) {
    if (fodt[at] == '<') {
      if (fodt.compare(at, 19, "<text:note-citation") == 0) {
        at = fodt.find("</text:note-citation>", at);
        if (at == std::string::npos) break;
      }
      at = fodt.find('>', at);
      if (at != std::string::npos) at++;
      continue;
    }
    if (!isspace(static_cast<unsigned char>(fodt[at]))) text += fodt[at];
    at++;
  }
  return text;
}

std::string without_blanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// LibreOffice's import finds every object of our HWP 3 file where we put it
// (a tab, a table and a picture anchored as characters, a field's start
// and end, a footnote, a text box): it reads the words on both sides of
// each, the note's and the text box's own words, and every paragraph after
// them, in our order. An object it read at another size would lose all
// that follows it. It shows a table anchored as a character as an empty
// frame and a field's result only for the kinds of field it knows, so the
// cell's word and the field's are ours alone.
TEST_F(OutsideWriters, LibreOfficeFindsTheObjectsOfOurHwp3File) {
  std::string theirs;
  ASSERT_TRUE(written("objects.fodt", &theirs));
  int status = -1;
  std::string ours = without_blanks(text_of(fixtures::hwp3_inline_objects(), &status));
  ASSERT_EQ(status, 0);
  for (const char* shown_by_us_only : {"셀", "mail"}) {
    size_t at = ours.find(shown_by_us_only);
    ASSERT_NE(at, std::string::npos) << shown_by_us_only;
    ours.erase(at, strlen(shown_by_us_only));
  }
  EXPECT_EQ(body_text(theirs), ours) << "theirs:\n" << theirs;
}

}  // namespace
