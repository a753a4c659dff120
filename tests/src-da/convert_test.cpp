// The converter library: recognition by content, the code page 949 and
// summary writers, and each reader on documents the test makes itself.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src-da/cv-charset.h"
#include "src-da/cv-convert.h"
#include "src-da/cv-error.h"
#include "src-da/cv-format.h"
#include "src-da/cv-read.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/tqv-test-scratch.h"

namespace {

using fixtures::cp949;

// Sixteen bytes of UTF-8: three for each of the five syllables and one for the space. In code page
// 949 the same text takes eleven, two for a syllable, and the cutting tests below count on both
// sizes.
const std::string kKorean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEA\xB2\x80\xEC\x83\x89";  // 한국어 검색
const std::string kTitle = "\xEC\xA0\x9C\xEB\xAA\xA9";                                      // 제목
const std::string kAuthor = "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99";                          // 홍길동

// Borrows the string's own storage, so the pointer holds only while that string lives unchanged.
// The length has to travel beside it, because many of the documents carry NUL bytes.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Leaves the path argument of cv_convert at its default, so a reader that has to open the document
// by its file name cannot work through here; the CHM test calls cv_convert itself. Several tests
// pass one string to call after call and compare it whole, which holds because a successful
// conversion replaces what the string held.
int convert(int want, const std::string& doc, std::string& out) {
  return cv_convert(want, bytes(doc), doc.size(), out);
}

// Overwrites bytes of the filler and does not insert, so the result keeps its size as long as the
// signature ends inside it. Size 100 with a single NUL at 50 gives fifty letters, the NUL and
// forty-nine letters: one NUL within the head is enough to stop the bytes from being text.
std::string header_at(size_t size, size_t at, const std::string& sig) {
  std::string s(size, 'x');
  s.replace(at, sig.size(), sig);
  return s;
}

// Builds a tar header without the ustar mark of later tars, so the checksum is what can vouch for
// it. The numbers go in as octal digits at their fixed offsets: mode at 100, size at 124, checksum
// at 148.
std::string v7_tar_header() {
  std::string h(512, '\0');
  h.replace(0, 5, "a.txt");
  h.replace(100, 7, "0000644");
  h.replace(124, 11, "00000000000");
  unsigned sum = 0;
  // The checksum field counts as eight spaces while the sum is made, since its own value is not
  // known yet. Here the name gives 495, the mode 350, the size 528 and the spaces 256: 1629, or
  // 003135 in octal. The cast keeps bytes above 127 from being added as negative numbers where
  // char is signed.
  for (int i = 0; i < 512; i++) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
  char field[8];
  // Six digits are enough for any header: 512 bytes of at most 255 sum to 130560, which is 377000
  // in octal. The eighth byte of the field keeps the NUL of the fill.
  snprintf(field, sizeof field, "%06o", sum);
  h.replace(148, 7, std::string(field, 6) + '\0');
  return h;
}

// Documents with NUL bytes in them are built with an explicit length, because a bare literal ends
// at its first NUL; the ITSF entry thus comes down to five bytes. The last entry puts its NUL at
// offset 5000, past the head that is examined, and so still counts as text, while the NUL at
// offset 50 of a short document does not pass.
TEST(ConverterDetect, RecognisesEachSignatureByContent) {
  struct Case {
    std::string bytes;
    int format;
  } cases[] = {
      {"%PDF-1.4\n", CV_FMT_PDF},
      {std::string(100, ' ') + "%PDF-1.7", CV_FMT_PDF},
      {fixtures::docx("a", "t", "u"), CV_FMT_DOCX},
      {fixtures::xlsx("a", "s", "t", "u"), CV_FMT_XLSX},
      {fixtures::pptx({"a"}, "t", "u"), CV_FMT_PPTX},
      {fixtures::odt("a", "t", "u"), CV_FMT_ODT},
      {fixtures::hwpx("a", "t", "u"), CV_FMT_HWPX},
      {fixtures::zip_archive({{"a.txt", "hello"}}), CV_FMT_ZIP},
      {fixtures::tar_archive({{"a.txt", "hello"}}), CV_FMT_TAR},
      {v7_tar_header() + std::string(512, '\0'), CV_FMT_TAR},
      {fixtures::gzip("hello", "a.txt"), CV_FMT_GZIP},
      {std::string("HWP Document File V3.00 \x1A\x01\x02\x03\x04\x05", 30) + "body", CV_FMT_HWP3},
      {"{\\rtf1\\ansi hello}", CV_FMT_RTF},
      {"ITSF\x03\0\0\0", CV_FMT_CHM},
      {"AC1018 rest", CV_FMT_DWG},
      {"  0\nSECTION\n  2\nHEADER\n", CV_FMT_DXF},
      {std::string("AutoCAD Binary DXF\r\n\x1A\0", 22), CV_FMT_DXF},
      {"(DWF V06.00)PK", CV_FMT_DWF},
      {"MIME-Version: 1.0\nContent-Type: multipart/related; boundary=x\n", CV_FMT_MHT},
      {"<!DOCTYPE html><p>x", CV_FMT_HTML},
      {"\n  <HTML><body>x", CV_FMT_HTML},
      {"just words, no markup", CV_FMT_TEXT},
      {header_at(100, 50, std::string("\0", 1)), CV_FMT_UNKNOWN},
      // UTF-16 with its mark is text despite its NUL bytes; a mark before
      // NUL units (UTF-32's) or a surrogate out of its pair is not.
      {fixtures::utf16("text " + kKorean, false), CV_FMT_TEXT},
      {fixtures::utf16("text " + kKorean, true), CV_FMT_TEXT},
      {fixtures::utf16("\xF0\x9F\x98\x80 pair", false), CV_FMT_TEXT},
      {std::string("\xFF\xFE\0\0a\0\0\0", 8), CV_FMT_UNKNOWN},
      {std::string("\xFF\xFE" "a\0\x00\xDC" "b\0", 8), CV_FMT_UNKNOWN},
      {std::string("\xFE\xFF\xD8\x00\0a", 6), CV_FMT_UNKNOWN},
      {"", CV_FMT_UNKNOWN},
      // A zip that is broken past its signature is still a zip to try.
      {"PK\x03\x04garbage", CV_FMT_ZIP},
      // The extension-free name never matters; a 4 KiB NUL-free head does.
      {std::string(5000, 'a') + std::string("\0", 1), CV_FMT_TEXT},
  };
  for (const Case& c : cases) {
    // The failure message shows at most forty bytes, since an entry can be a whole package or five
    // thousand letters.
    EXPECT_EQ(cv_detect(bytes(c.bytes), c.bytes.size()), c.format) << c.bytes.substr(0, 40);
  }
}

// DOCX, XLSX, PPTX, HWPX and ODT are ZIP files underneath and still answer 0: they are read as
// documents, not as archives with members. The test that refuses to list a DOCX rests on the same
// distinction.
TEST(ConverterDetect, ArchiveRangesAreTheOnesCallersRelyOn) {
  EXPECT_EQ(cv_archive_kind(CV_FMT_ZIP), 1);
  EXPECT_EQ(cv_archive_kind(CV_FMT_TAR), 2);
  EXPECT_EQ(cv_archive_kind(CV_FMT_GZIP), 3);
  for (int f : {CV_FMT_TEXT, CV_FMT_HTML, CV_FMT_PDF, CV_FMT_DOCX, CV_FMT_XLSX, CV_FMT_PPTX, CV_FMT_HWP5,
                CV_FMT_HWPX, CV_FMT_ODT, CV_FMT_DOC, CV_FMT_RTF, CV_FMT_DWG, CV_FMT_UNKNOWN}) {
    EXPECT_EQ(cv_archive_kind(f), 0) << f;
  }
}

TEST(ConverterCharset, WritesCodePage949AndFoldsWhatItLacks) {
  // Some literals are split, as in "\x80" "b", because b is itself a hex digit and would be taken
  // into the escape. In the entry with FF and C3, the FF can start no sequence and the C3 wants a
  // continuation byte that b is not, so both go and the b must survive.
  struct Case {
    std::string utf8;
    std::string expected;
  } cases[] = {
      {kKorean, cp949(kKorean)},
      // A syllable only code page 949 has, beyond EUC-KR.
      {"\xEB\x98\xA0", "\x8C\x63"},
      {"caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m", "cafe Angstrom"},
      {"\xC5\xBD\x61\xC5\xBE", "Zaz"},
      // No form and no base letter: dropped, the rest kept.
      {"a\xF0\x9F\x98\x80" "b", "ab"},
      // Bad UTF-8 bytes are dropped one by one.
      {"a\xFF\xC3" "b", "ab"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The limit of 1000 bytes lies far above every entry here, so what is lost is lost to the
    // conversion and not to the cut, which has its own test.
    cv_write_cp949(c.utf8.data(), c.utf8.size(), out, 1000);
    EXPECT_EQ(out, c.expected) << c.utf8;
  }
}

TEST(ConverterCharset, CutsOnlyBetweenCharacters) {
  std::string out;
  // Five bytes hold two syllables of two bytes; the third would need six. The result stops at
  // four, one byte short of the limit, so that no half character is left at the end.
  cv_write_cp949(kKorean.data(), kKorean.size(), out, 5);
  EXPECT_EQ(out, cp949(kKorean).substr(0, 4));
  // The one-byte letter in front shifts the syllables to odd offsets: characters start at 0, 1, 3,
  // 5, 7 and 8. A limit of 4 falls inside the second syllable and goes back to 3, 5 is already a
  // boundary, and a limit past the end gives the whole length. Lead and trail bytes share most of
  // their range, so a boundary cannot be told from one byte alone.
  std::string text = cp949("a" + kKorean);
  EXPECT_EQ(cv_cp949_cut(text.data(), text.size(), 4), 3u);
  EXPECT_EQ(cv_cp949_cut(text.data(), text.size(), 5), 5u);
  EXPECT_EQ(cv_cp949_cut(text.data(), text.size(), 100), text.size());
}

// The C library takes CP949's A2 E8 before it refuses it: a text ending in
// it leaves nothing to step past, and the decoder stops at its end.
TEST(ConverterCharset, ARefusedPairTakenAtTheEndStopsTheDecoding) {
  const std::string in = cp949("a") + "\xA2\xE8";
  std::string out;
  // True comes back although bytes were refused: the result says that the decoding could be done,
  // not that the input was without fault. Callers cannot learn from it whether something was
  // dropped.
  EXPECT_TRUE(cv_decode("CP949", in.data(), in.size(), out));
  EXPECT_EQ(out, "a");
}

// Inside a text the same pair takes no more than itself: the character
// after it stays whole, and a plainly bad byte is still dropped alone.
TEST(ConverterCharset, ARefusedSequenceCostsNoNeighbour) {
  // The syllable after the refused pair is B0 A1. If the decoder stepped over one byte too many it
  // would lose the B0 and read the A1 together with what follows, so the syllable itself shows the
  // miscount. The last entry mixes both kinds: two bytes go for the pair, then one for the FF.
  struct Case {
    std::string in, out;
  } cases[] = {
      {cp949("a") + "\xA2\xE8" + cp949("가b"), "a가b"},
      {"\xA2\xE8\xA2\xE8" + cp949("가"), "가"},
      {cp949("a") + "\xFF" + cp949("가"), "a가"},
      {cp949("a") + "\xA2\xE8" + "\xFF" + cp949("가"), "a가"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(cv_decode("CP949", c.in.data(), c.in.size(), out));
    EXPECT_EQ(out, c.out);
  }
}

// The same five syllables and space in five encodings have to come out as one UTF-8 string, and
// the byte order marks must not show in it. Two entries have no mark and differ by their bytes
// alone: the code page 949 form starts with C7 D1, which is no valid UTF-8 sequence.
TEST(ConverterCharset, GuessesTheEncodingOfPlainText) {
  struct Case {
    std::string in;
  } cases[] = {
      {"\xEF\xBB\xBF" + kKorean},
      {kKorean},
      {cp949(kKorean)},
      {std::string("\xFF\xFE\x5C\xD5\x6D\xAD\xB4\xC5 \0\x80\xAC\xC9\xC0", 14)},
      {std::string("\xFE\xFF\xD5\x5C\xAD\x6D\xC5\xB4\0 \xAC\x80\xC0\xC9", 14)},
  };
  for (const Case& c : cases) {
    std::string out;
    cv_decode_guess(c.in.data(), c.in.size(), out);
    EXPECT_EQ(out, kKorean);
  }
}

TEST(ConverterSummary, WritesExactLabelsAndNeutralisesValueEnds) {
  CvSummary s;
  s.format = "PDF";
  // The bracket, the carriage return and the line feed each turn into one space, hence the two
  // spaces before the c. A summary value ends at its bracket and its line, so a title that kept
  // them could pass for the end of the value or for a further label.
  s.title = "a]b\r\nc";
  s.author = kAuthor;
  s.comments = "x";
  std::string out;
  cv_write_summary(s, out);
  // Four fields were set and four lines come out: an empty field leaves no line at all, not an
  // empty pair of brackets.
  EXPECT_EQ(out, "Format   : [PDF]\r\nTitle    : [a b  c]\r\nAuthor   : [" + cp949(kAuthor) +
                     "]\r\nComments : [x]\r\n");
  std::string all;
  // Positional initialisation ties this test to the order in which CvSummary declares its fields
  // as well as to the order of the lines. A field added in the middle would shift the letters
  // after it; each value is a different letter, so a swap shows at once.
  CvSummary full{"f", "p", "t", "a", "l", "s", "k", "r", "m", "c"};
  cv_write_summary(full, all);
  EXPECT_EQ(all,
            "Format   : [f]\r\nProgram  : [p]\r\nTitle    : [t]\r\nAuthor   : [a]\r\nLast     : [l]\r\n"
            "Subject  : [s]\r\nKeywords : [k]\r\nRevision : [r]\r\nTemplate : [m]\r\nComments : [c]\r\n");
}

TEST(ConverterSummary, MemberNamesAreOneALine) {
  std::string out;
  // A line feed inside a name becomes a space, so that one member cannot pass for two, and an
  // empty name still takes up its line. The position of a line therefore matches the position of
  // the member. Lines end in a bare LF here, while the summary uses CR LF.
  cv_write_members({"a\nb", kKorean, ""}, out);
  EXPECT_EQ(out, "a b\n" + cp949(kKorean) + "\n\n");
}

TEST(ConverterErrors, RendersEveryCode) {
  struct Case {
    int code;
    int signal;
    const char* text;
  } cases[] = {
      {0, 0, ""},
      {2, 0, "No such file or directory"},
      {9, 0, "Unknown File Format"},
      {10, 0, "Bad File Format"},
      {11, 0, "Password Exists"},
      {12, 0, "Not enough memory"},
      {13, 0, "Permission denied"},
      {14, 0, "No Format Filter"},
      {CV_TIME_LIMIT, 0, "Cannot filter (time limit)"},
      {CV_CPU_LIMIT, 0, "Cannot filter (cpu limit)"},
      {CV_CRASHED, 11, "Cannot filter (crashed, signal 11)"},
      {777, 0, "Unknown Filter Error (777)"},
  };
  for (const Case& c : cases) {
    // The buffer starts with words in it so that code 0 proves something: it has to clear the
    // text, not leave it as it was.
    char text[64] = "previous";
    filter_error_text(text, sizeof text, c.code, c.signal);
    EXPECT_STREQ(text, c.text) << c.code;
  }
  // A code of -1 is the one case here that leaves the buffer untouched, so a caller who has
  // already written a message of its own can still pass through this function.
  char kept[16] = "own message";
  filter_error_text(kept, sizeof kept, -1);
  EXPECT_STREQ(kept, "own message");
  // The crash message is far longer than eight bytes. It is cut to seven characters and the
  // closing NUL, never written past the given size.
  char tiny[8];
  filter_error_text(tiny, sizeof tiny, CV_CRASHED, 11);
  EXPECT_EQ(strlen(tiny), 7u);
}

// Each office format: its text holds the words put in, its summary the
// title and author.
TEST(ConverterReaders, PackagesGiveTheirTextAndProperties) {
  struct Case {
    const char* name;
    std::string doc;
  } cases[] = {
      {"docx", fixtures::docx(kKorean, kTitle, kAuthor)},
      {"xlsx", fixtures::xlsx(kKorean, "Sheet1", kTitle, kAuthor)},
      {"pptx", fixtures::pptx({"one", kKorean}, kTitle, kAuthor)},
      {"odt", fixtures::odt(kKorean, kTitle, kAuthor)},
      {"hwpx", fixtures::hwpx(kKorean, kTitle, kAuthor)},
  };
  for (const Case& c : cases) {
    // Fresh strings for each document, and ASSERT for the status: after a refused conversion there
    // would be no text worth comparing, so the test ends there.
    std::string text, summary;
    ASSERT_EQ(convert(CV_WANT_TEXT, c.doc, text), 0) << c.name;
    // The words are searched for, not compared whole, because some documents hold more than them:
    // the workbook adds its sheet name and the presentation its first slide.
    EXPECT_NE(text.find(cp949(kKorean)), std::string::npos) << c.name << ": " << text;
    ASSERT_EQ(convert(CV_WANT_SUMMARY, c.doc, summary), 0) << c.name;
    EXPECT_NE(summary.find("Title    : [" + cp949(kTitle) + "]\r\n"), std::string::npos) << c.name << summary;
    EXPECT_NE(summary.find("Author   : [" + cp949(kAuthor) + "]\r\n"), std::string::npos) << c.name << summary;
    // With a start position of 0, rfind can match only at the very beginning, so this asks whether
    // the summary opens with the Format line.
    EXPECT_EQ(summary.rfind("Format   : [", 0), 0u) << c.name;
  }
}

TEST(ConverterReaders, SlidesComeInSlideNumberOrderAndSheetsByName) {
  std::string text;
  ASSERT_EQ(convert(CV_WANT_TEXT, fixtures::pptx({"first", "second", "third"}, "", ""), text), 0);
  EXPECT_EQ(text, "first\nsecond\nthird\n");
  // The string still holds the three slides and must come back with the workbook alone. The sheet
  // name stands as a line of its own before the cells of the sheet.
  ASSERT_EQ(convert(CV_WANT_TEXT, fixtures::xlsx("cell", "Budget", "", ""), text), 0);
  EXPECT_EQ(text, "Budget\ncell\n");
}

// Content in alternative forms (mc:AlternateContent: Word's text boxes,
// newer shapes) counts once: the first Choice, or the Fallback when there
// is none; a paragraph nested in another (a text box in a run) is a line
// of its own. Workbooks give the text of their drawings' shapes.
TEST(ConverterReaders, OfficeAlternativesCountOnce) {
  // The content types part is an empty element, so the kind of each package has to be known from
  // its other parts, such as word/document.xml.
  const std::string types = "<?xml version=\"1.0\"?><Types/>";
  const std::string mc = " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  // An empty choice or second leaves its Choice element out, while the Fallback is written each
  // time. With both empty the block holds a Fallback alone, the one situation in which that text
  // counts.
  auto alternatives = [&](const std::string& choice, const std::string& second, const std::string& fallback) {
    std::string x = "<mc:AlternateContent" + mc + ">";
    if (!choice.empty()) x += "<mc:Choice Requires=\"wps\">" + choice + "</mc:Choice>";
    if (!second.empty()) x += "<mc:Choice Requires=\"v\">" + second + "</mc:Choice>";
    return x + "<mc:Fallback>" + fallback + "</mc:Fallback></mc:AlternateContent>";
  };
  auto box = [](const std::string& words) {
    return "<w:txbxContent><w:p><w:r><w:t>" + words + "</w:t></w:r></w:p></w:txbxContent>";
  };
  // A complete set of alternatives that is itself placed inside a Choice further down. The word
  // must come out once through both levels; counting every branch would give it three times: the
  // inner Choice, the inner Fallback and the outer Fallback.
  std::string inner = alternatives(box("안쪽"), "", box("안쪽"));
  // Three paragraphs. The first has a text box between two runs and becomes three lines, the box
  // in the middle; the second has only a Fallback; the third holds the nested set. The prefix w is
  // bound to a one-letter namespace, so the reader has to go by element names and not by the
  // official namespace address.
  std::string document =
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>앞</w:t></w:r><w:r>" +
      alternatives("<w:drawing>" + box("상자 글") + "</w:drawing>", "<w:pict>" + box("상자 글") + "</w:pict>",
                   "<w:pict>" + box("상자 글") + "</w:pict>") +
      "</w:r><w:r><w:t>뒤</w:t></w:r></w:p><w:p><w:r>" + alternatives("", "", box("대체만")) +
      "</w:r></w:p><w:p><w:r>" + alternatives("<w:drawing>" + inner + "</w:drawing>", "", box("안쪽")) +
      "</w:r></w:p></w:body></w:document>";
  std::string shape = "<xdr:sp><xdr:txBody><a:p><a:r><a:t>도형 글</a:t></a:r></a:p></xdr:txBody></xdr:sp>";
  std::string drawing = "<?xml version=\"1.0\"?><xdr:wsDr xmlns:xdr=\"x\" xmlns:a=\"a\"><xdr:twoCellAnchor>" +
                        alternatives(shape, "", shape) + "</xdr:twoCellAnchor></xdr:wsDr>";
  // The shape with alternatives follows an ordinary one, so the expected text also shows that
  // slide shapes keep their order in the file.
  std::string slide = "<?xml version=\"1.0\"?><p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:sp><p:txBody><a:p><a:r><a:t>"
                      "제목</a:t></a:r></a:p></p:txBody></p:sp>" +
                      alternatives("<p:sp><p:txBody><a:p><a:r><a:t>새 도형</a:t></a:r></a:p></p:txBody></p:sp>", "",
                                   "<p:sp><p:txBody><a:p><a:r><a:t>새 도형</a:t></a:r></a:p></p:txBody></p:sp>") +
                      "</p:sld>";
  struct Case {
    const char* name;
    std::string doc;
    std::string text;
  } cases[] = {
      {"docx", fixtures::zip_package({{"[Content_Types].xml", types}, {"word/document.xml", document}}),
       "앞\n상자 글\n뒤\n대체만\n안쪽\n"},
      {"xlsx",
       fixtures::zip_package({{"[Content_Types].xml", types},
                              {"xl/sharedStrings.xml", "<sst><si><t>셀</t></si></sst>"},
                              {"xl/drawings/drawing1.xml", drawing}}),
       "셀\n도형 글\n"},
      {"pptx", fixtures::zip_package({{"[Content_Types].xml", types}, {"ppt/slides/slide1.xml", slide}}),
       "제목\n새 도형\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    ASSERT_EQ(convert(CV_WANT_TEXT, c.doc, text), 0) << c.name;
    EXPECT_EQ(text, cp949(c.text)) << c.name;
  }
}

// HWP 5: paragraph text with its controls skipped, plain or deflated;
// the summary from its own property stream; a password or a distribution
// document never read past what is in the clear.
TEST(ConverterReaders, Hwp5TextSummaryAndProtection) {
  for (bool compressed : {false, true}) {
    // The same document plain and deflated has to give identical text and summary, so compression
    // must be undone before a record is looked at.
    std::string doc = fixtures::hwp5(kKorean, kTitle, kAuthor, compressed);
    ASSERT_EQ(cv_detect(bytes(doc), doc.size()), CV_FMT_HWP5);
    std::string text, summary;
    ASSERT_EQ(convert(CV_WANT_TEXT, doc, text), 0);
    EXPECT_EQ(text, cp949(kKorean) + "\n") << compressed;
    ASSERT_EQ(convert(CV_WANT_SUMMARY, doc, summary), 0);
    EXPECT_EQ(summary, "Format   : [HWP 5.x Document]\r\nTitle    : [" + cp949(kTitle) + "]\r\nAuthor   : [" +
                           cp949(kAuthor) + "]\r\n");
  }
  std::string text;
  // The fifth argument makes the document protected: 2 gives one that needs a password, and the
  // conversion answers with a status of its own, not with a damaged format.
  EXPECT_EQ(convert(CV_WANT_TEXT, fixtures::hwp5(kKorean, kTitle, kAuthor, true, 2), text), CV_PASSWORD);
  // The body says "secret" and must not appear. The answer is the string given as the last
  // argument, with status 0: for a document of this kind the readable part is a success, though it
  // is not the whole text.
  ASSERT_EQ(convert(CV_WANT_TEXT, fixtures::hwp5("secret", kTitle, kAuthor, true, 4, kTitle), text), 0);
  EXPECT_EQ(text, cp949(kTitle) + "\n");
}

// Every inline object of a Hangul document stands between the words either
// side of it as a word break (a tab as a tab), and an object's own text
// follows on lines of its own: no two words ever run together.
TEST(ConverterReaders, InlineObjectsBreakWordsInHangulDocuments) {
  // The expected texts differ by format on purpose. HWPX breaks the line where the table stands
  // and gives the cell there; HWP 5 finishes the paragraph first and puts the cell after it; HWP 3
  // breaks the line like HWPX but without the space. A change to one reader should not be measured
  // by the lines of another.
  struct Case {
    const char* name;
    std::string doc;
    std::string text;
  } cases[] = {
      {"hwpx", fixtures::hwpx_inline_objects(),
       "L\tL\tL\n표 \n셀\n표끝\n전 후\ng mail end\n각주 \n주석\n다음\n굵게\n"},
      {"hwp5", fixtures::hwp5_inline_objects(false), "L\tL\tL\n표 표끝\n셀\n전 후\ng mail end\n각주 다음\n주석\n"},
      {"hwp5 deflated", fixtures::hwp5_inline_objects(true),
       "L\tL\tL\n표 표끝\n셀\n전 후\ng mail end\n각주 다음\n주석\n"},
      {"hwp3", fixtures::hwp3_inline_objects(),
       "L\tL\tL\n표\n셀\n표끝\n전\n후\ng mail end\n각주\n주석\n다음\n상자\n글상자\n밖\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    ASSERT_EQ(convert(CV_WANT_TEXT, c.doc, text), 0) << c.name;
    EXPECT_EQ(text, cp949(c.text)) << c.name;
  }
}

// HWP 5 records whose sizes pass the end of their stream (the 12-bit size,
// and the extended 32-bit one) are damage, not an empty document.
TEST(ConverterReaders, Hwp5RecordSizesThatLieAreABadFormat) {
  // Made without compression, so the record header can be found and changed in the file as it
  // stands.
  std::string good = fixtures::hwp5(kKorean, kTitle, kAuthor, false);
  const std::string header("\x42\x00\x60\x01", 4);  // the paragraph header, 22 bytes
  size_t at = good.find(header);
  ASSERT_NE(at, std::string::npos);
  // The header is a little-endian number with the size in its top twelve bits: 0x01600042 gives
  // 0x016, or 22. The first lie, 0xFFE00042, claims 4094 bytes. The second has 0xFFF there, which
  // sends the reader to the next four bytes for the size: 0xFFFFFFF0, sixteen short of 2^32, where
  // a 32-bit sum of position and size would wrap round and look small.
  for (const std::string& lie : {std::string("\x42\x00\xE0\xFF", 4), std::string("\x42\x00\xF0\xFF\xF0\xFF\xFF\xFF", 8)}) {
    std::string doc = good;
    // Puts in as many bytes as it takes out, so the stream keeps its length and the offsets of the
    // compound file stay right. The longer lie runs over the first four bytes of the paragraph
    // header's data.
    doc.replace(at, lie.size(), lie);
    std::string text;
    EXPECT_EQ(convert(CV_WANT_TEXT, doc, text), CV_BAD_FORMAT) << text;
  }
}

// HWP 3: Johab text past the controls, a table's cell on its own line,
// plain or deflated; the summary block; a password; damage keeps what
// came before it.
TEST(ConverterReaders, Hwp3TextSummaryAndDamage) {
  for (bool compressed : {false, true}) {
    std::string doc = fixtures::hwp3(kKorean, kTitle, kAuthor, compressed);
    ASSERT_EQ(cv_detect(bytes(doc), doc.size()), CV_FMT_HWP3);
    std::string text, summary;
    ASSERT_EQ(convert(CV_WANT_TEXT, doc, text), 0);
    EXPECT_EQ(text, "\t" + cp949(kKorean) + "\ncell\n") << compressed;
    ASSERT_EQ(convert(CV_WANT_SUMMARY, doc, summary), 0);
    EXPECT_EQ(summary, "Format   : [HWP 3.x Document]\r\nTitle    : [" + cp949(kTitle) + "]\r\nAuthor   : [" +
                           cp949(kAuthor) + "]\r\n");
  }
  std::string text;
  // The last argument asks for a password on a document that is deflated as well; the status has
  // to be the password, not a failure to inflate.
  EXPECT_EQ(convert(CV_WANT_TEXT, fixtures::hwp3(kKorean, kTitle, kAuthor, true, true), text), CV_PASSWORD);
  std::string doc = fixtures::hwp3(kKorean, kTitle, kAuthor, false);
  // Looks backwards for the 16-bit value 10, starting 200 bytes before the end so that later
  // matches are passed over. The document is then cut forty bytes further on, after the first
  // paragraph and before the cell's text.
  size_t table = doc.rfind(std::string("\x0A\0", 2), doc.size() - 200);
  ASSERT_NE(table, std::string::npos);
  // Damage after some text was read is a success with that text. The first thousand bytes alone,
  // cut before any text, are a bad format instead: what decides is whether something could be
  // given.
  ASSERT_EQ(convert(CV_WANT_TEXT, doc.substr(0, table + 40), text), 0);
  EXPECT_EQ(text, "\t" + cp949(kKorean) + "\n");
  EXPECT_EQ(convert(CV_WANT_TEXT, doc.substr(0, 1000), text), CV_BAD_FORMAT);
}

// CHM: the pages in directory order through the HTML converter, each in
// its declared charset, else the file language's code page; only by path.
TEST(ConverterReaders, ChmPagesInTheirCharsets) {
  TqvScratchDir dir;
  ASSERT_TRUE(dir.make("chm"));
  // The first file is Korean by its language number and mixes both ways of finding a charset: the
  // .htm page declares none and takes the file's, the .html page declares UTF-8 and keeps it. The
  // #SYSTEM entry and the style sheet must leave no line, and a page's title stays out of the
  // text.
  struct Case {
    unsigned lcid;
    fixtures::Members pages;
    std::string text;
  } cases[] = {
      {0x0412,
       {{"/#SYSTEM", "special"},
        {"/a.htm", "<html><head><title>" + cp949(kTitle) + "</title></head><body>" + cp949(kKorean) + "</body></html>"},
        {"/b.html", "<html><head><meta charset=\"utf-8\"></head><body><p>utf " + kAuthor + "</p></body></html>"},
        {"/c.css", "body { not text }"}},
       cp949(kKorean) + "\nutf " + cp949(kAuthor) + "\n"},
      // Russian: code page 1251, whose letters code page 949 has too.
      {0x0419, {{"/r.htm", "<html><body>\xCF\xF0\xE8\xE2\xE5\xF2</body></html>"}},
       cp949("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82") + "\n"},
  };
  for (const Case& c : cases) {
    std::string chm = fixtures::chm(c.pages, c.lcid);
    ASSERT_EQ(cv_detect(bytes(chm), chm.size()), CV_FMT_CHM);
    std::string path = dir / "help.chm";
    // chmlib opens a file by its name, so the bytes have to be on disk, and closed so that they
    // are written out, before the conversion starts. Mode "wb" empties the file left by the
    // previous round.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(chm.data(), 1, chm.size(), f);
    fclose(f);
    std::string text;
    ASSERT_EQ(cv_convert(CV_WANT_TEXT, bytes(chm), chm.size(), text, path.c_str()), 0) << c.lcid;
    EXPECT_EQ(text, c.text) << c.lcid;
    // Only the first file has a page with a title, so the summary and the checks on the path are
    // made there.
    if (c.lcid == 0x0412) {
      std::string summary;
      ASSERT_EQ(cv_convert(CV_WANT_SUMMARY, bytes(chm), chm.size(), summary, path.c_str()), 0);
      EXPECT_EQ(summary, "Format   : [Compiled HTML Help]\r\nTitle    : [" + cp949(kTitle) + "]\r\n");
      // Without a path, or inside an archive, chmlib cannot open it.
      EXPECT_EQ(convert(CV_WANT_TEXT, chm, text), CV_NO_FILTER);
      // The path given here still names the bare CHM on disk. If it were handed on to the member
      // of the archive, the pages would turn up in the text; the one line expected shows that a
      // member is read without a path.
      std::string zip = fixtures::zip_archive({{"help.chm", chm}, {"b.txt", "beside"}});
      ASSERT_EQ(cv_convert(CV_WANT_TEXT, bytes(zip), zip.size(), text, path.c_str()), 0);
      EXPECT_EQ(text, "beside\n");
    }
  }
}

// DWF and DWFx: the package's properties and the text its XML parts
// hold; no drawing stream is read, and DWF before 6.0 has no filter.
TEST(ConverterReaders, DrawingPackages) {
  std::string dwf = fixtures::dwf(kKorean, kTitle, kAuthor);
  ASSERT_EQ(cv_detect(bytes(dwf), dwf.size()), CV_FMT_DWF);
  std::string text, summary;
  ASSERT_EQ(convert(CV_WANT_TEXT, dwf, text), 0);
  EXPECT_EQ(text, cp949(kKorean) + "\n");
  ASSERT_EQ(convert(CV_WANT_SUMMARY, dwf, summary), 0);
  EXPECT_EQ(summary, "Format   : [Design Web Format]\r\nProgram  : [Drafter]\r\nTitle    : [" + cp949(kTitle) +
                         "]\r\nAuthor   : [" + cp949(kAuthor) + "]\r\n");
  // Version 5 instead of the default. Its text is refused, yet the summary still succeeds with the
  // Format line, because naming a format takes no more than recognising it.
  std::string old = fixtures::dwf(kKorean, kTitle, kAuthor, 5);
  EXPECT_EQ(convert(CV_WANT_TEXT, old, text), CV_NO_FILTER);
  ASSERT_EQ(convert(CV_WANT_SUMMARY, old, summary), 0);
  EXPECT_EQ(summary, "Format   : [Design Web Format]\r\n");

  // DWFx has a format code and a Format line of its own. No Program line is expected here, unlike
  // for the DWF above: a property that is not found is simply left out.
  std::string dwfx = fixtures::dwfx(kKorean, kTitle, kAuthor);
  ASSERT_EQ(cv_detect(bytes(dwfx), dwfx.size()), CV_FMT_DWFX);
  ASSERT_EQ(convert(CV_WANT_TEXT, dwfx, text), 0);
  EXPECT_EQ(text, cp949(kKorean) + "\n");
  ASSERT_EQ(convert(CV_WANT_SUMMARY, dwfx, summary), 0);
  EXPECT_EQ(summary, "Format   : [Design Web Format (DWFx)]\r\nTitle    : [" + cp949(kTitle) + "]\r\nAuthor   : [" +
                         cp949(kAuthor) + "]\r\n");
}

// Word 97: the 8-bit and UTF-16 pieces in order, fields by their result.
TEST(ConverterReaders, WordPiecesFieldsAndSummary) {
  // The E9 of the 8-bit piece is an accented e, which code page 949 lacks, so it comes out as a
  // plain e: the folding of the charset tests, here through a whole document. The word "shown" is
  // the result of a field that the fixture adds; the field's instruction must not appear.
  std::string doc = fixtures::doc("caf\xE9 ", kKorean, kTitle, kAuthor);
  ASSERT_EQ(cv_detect(bytes(doc), doc.size()), CV_FMT_DOC);
  std::string text, summary;
  ASSERT_EQ(convert(CV_WANT_TEXT, doc, text), 0);
  EXPECT_EQ(text, "cafe " + cp949(kKorean) + "shown\n");
  ASSERT_EQ(convert(CV_WANT_SUMMARY, doc, summary), 0);
  EXPECT_EQ(summary, "Format   : [Word Document]\r\nTitle    : [" + cp949(kTitle) + "]\r\nAuthor   : [" +
                         cp949(kAuthor) + "]\r\n");
  EXPECT_EQ(convert(CV_WANT_TEXT, fixtures::doc("a", "b", "", "", true), text), CV_PASSWORD);
}

// Excel 97: sheet names, shared strings across CONTINUE, cell labels.
TEST(ConverterReaders, ExcelStringsAcrossRecords) {
  std::string xls = fixtures::xls("Sheet1", kKorean, kTitle, kAuthor);
  ASSERT_EQ(cv_detect(bytes(xls), xls.size()), CV_FMT_XLS);
  std::string text, summary;
  ASSERT_EQ(convert(CV_WANT_TEXT, xls, text), 0);
  // The order is part of what is checked: the sheet's name, then the shared strings, then the
  // label stored in a cell. The words "first" and "label" come from the fixture.
  EXPECT_EQ(text, "Sheet1\nfirst\n" + cp949(kKorean) + "\nlabel\n");
  ASSERT_EQ(convert(CV_WANT_SUMMARY, xls, summary), 0);
  EXPECT_NE(summary.find("Title    : [" + cp949(kTitle) + "]"), std::string::npos) << summary;
  EXPECT_EQ(convert(CV_WANT_TEXT, fixtures::xls("S", "x", "", "", true), text), CV_PASSWORD);
}

// PowerPoint 97: text atoms anywhere, strings only inside slides.
TEST(ConverterReaders, PowerPointTextAtoms) {
  std::string ppt = fixtures::ppt(kKorean, kTitle, kAuthor);
  ASSERT_EQ(cv_detect(bytes(ppt), ppt.size()), CV_FMT_PPT);
  std::string text, summary;
  ASSERT_EQ(convert(CV_WANT_TEXT, ppt, text), 0);
  // The lines "bytes" and "slide name" are the fixture's own: an atom with 8-bit text, and a
  // string that counts because it lies inside a slide.
  EXPECT_EQ(text, cp949(kKorean) + "\nbytes\nslide name\n");
  ASSERT_EQ(convert(CV_WANT_SUMMARY, ppt, summary), 0);
  EXPECT_NE(summary.find("Author   : [" + cp949(kAuthor) + "]"), std::string::npos) << summary;
}

// DXF: the text entities in the header's code page; MTEXT's codes undone.
TEST(ConverterReaders, DxfTextEntities) {
  // A group is a pair of lines, the code and then its value. The MTEXT spreads over codes 3 and 1,
  // which are joined before its codes are undone: the font switch and braces vanish, \P becomes
  // the line break between "first" and "second", and \U+D55C the syllable. The layer name, the
  // dimension's bare <> and the text on a LINE leave nothing.
  std::string old = "  0\nSECTION\n  2\nHEADER\n  9\n$DWGCODEPAGE\n  3\nANSI_949\n  0\nENDSEC\n"
                    "  0\nSECTION\n  2\nENTITIES\n  0\nTEXT\n  8\nlayer\n  1\n" + cp949(kKorean) +
                    "\n  0\nMTEXT\n  3\n{\\fArial|b0;first}\\P\n  1\nsecond \\U+D55C\n"
                    "  0\nDIMENSION\n  1\n<>\n  0\nLINE\n  1\nnot text\n  0\nENDSEC\n  0\nEOF\n";
  std::string text;
  ASSERT_EQ(convert(CV_WANT_TEXT, old, text), 0);
  EXPECT_EQ(text, cp949(kKorean) + "\nfirst\nsecond " + cp949("\xED\x95\x9C") + "\n");
}

// Binary DXF, with two-byte codes (R13 on) and with one-byte codes and
// the 255 escape (R12): numbers and chunks of every width passed over.
TEST(ConverterReaders, DxfBinaryGroups) {
  for (bool wide : {true, false}) {
    std::string b("AutoCAD Binary DXF\r\n\x1A\0", 22);
    // Writes one group in either layout, low byte first. Code 290 is 0x122: 22 01 in the wide
    // form, FF 22 01 in the narrow one, while a code below 255 takes a single byte there.
    auto group = [&](int code, const std::string& value) {
      if (wide) {
        b += static_cast<char>(code & 0xFF);
        b += static_cast<char>(code >> 8);
      } else if (code < 255) {
        b += static_cast<char>(code);
      } else {
        b += '\xFF';
        b += static_cast<char>(code & 0xFF);
        b += static_cast<char>(code >> 8);
      }
      b += value;
    };
    // The closing NUL is made as a string of one character, because a literal "\0" would be taken
    // as empty and the value would run into the next code.
    auto str = [&](int code, const std::string& v) { group(code, v + std::string(1, '\0')); };
    str(0, "SECTION");
    str(2, "HEADER");
    str(9, "$DWGCODEPAGE");
    str(3, "ANSI_949");
    str(0, "ENDSEC");
    str(0, "SECTION");
    str(2, "ENTITIES");
    str(0, "TEXT");
    str(8, "layer");
    // These groups stand between the start of the TEXT entity and its words, one for each width:
    // eight bytes, two, four, one, a chunk led by its own length of 3, and four again. There are
    // no separators, so one width read wrongly would put the reader off step and lose the words
    // that follow.
    group(10, std::string(8, '\x01'));
    group(70, std::string(2, '\0'));
    group(90, std::string(4, '\0'));
    group(290, std::string(1, '\x01'));
    group(310, std::string("\x03" "\0\0\0", 4));
    group(1071, std::string(4, '\0'));
    str(1, cp949(kKorean));
    // Kept for the second half of the round: the stream as it stands right after the TEXT's words,
    // with that entity still open.
    std::string upto = b;
    str(0, "MTEXT");
    str(1, "{\\fArial;drawn}");
    str(0, "ENDSEC");
    str(0, "EOF");
    std::string text;
    ASSERT_EQ(cv_detect(bytes(b), b.size()), CV_FMT_DXF);
    ASSERT_EQ(convert(CV_WANT_TEXT, b, text), 0) << wide;
    EXPECT_EQ(text, cp949(kKorean) + "\ndrawn\n") << wide;
    // A code of no known range ends the reading with what came before.
    b = upto;
    // Without a known width for code 85 there is no telling where the next group starts, so "tail"
    // must not appear. The TEXT before it was not yet closed by another entity and still has to be
    // given, with status 0.
    group(85, "");
    str(0, "TEXT");
    str(1, "tail");
    ASSERT_EQ(convert(CV_WANT_TEXT, b, text), 0);
    EXPECT_EQ(text, cp949(kKorean) + "\n") << wide;
  }
}

// The DXF summary: the drawing properties' XRECORD, in the header's code page.
TEST(ConverterReaders, DxfDrawingProperties) {
  // The first XRECORD can be known by its handle, 2A, to which the DWGPROPS entry of the
  // dictionary points, and by its cookie. The second XRECORD has a value under code 2 as well and
  // must not replace the title. Code 6 is empty and gives no line; the lines come in the summary's
  // order, not the file's, where the subject stands before the author.
  std::string dxf = "  0\nSECTION\n  2\nHEADER\n  9\n$DWGCODEPAGE\n  3\nANSI_949\n  0\nENDSEC\n"
                    "  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  3\nDWGPROPS\n350\n2A\n"
                    "  0\nXRECORD\n  5\n2A\n100\nAcDbXrecord\n280\n     1\n  1\nDWGPROPS COOKIE\n"
                    "  2\n" + cp949(kTitle) + "\n  3\nthe subject\n  4\n" + cp949(kAuthor) +
                    "\n  6\n\n  7\nkey words\n  8\nlast one\n  9\n3\n300\n=\n 40\n0.5\n  1\n\n"
                    "  0\nXRECORD\n  2\nnot the properties\n  0\nENDSEC\n  0\nEOF\n";
  std::string summary;
  ASSERT_EQ(convert(CV_WANT_SUMMARY, dxf, summary), 0);
  EXPECT_EQ(summary, "Format   : [AutoCAD DXF]\r\nTitle    : [" + cp949(kTitle) + "]\r\nAuthor   : [" +
                         cp949(kAuthor) + "]\r\nLast     : [last one]\r\nSubject  : [the subject]\r\n"
                         "Keywords : [key words]\r\nRevision : [3]\r\n");
}

// MHT: each part decoded of its transfer encoding, HTML in its charset.
TEST(ConverterReaders, MhtPartsInTheirCharsets) {
  std::string html_euc = "<html><head><title>" + cp949(kTitle) + "</title></head><body>" + cp949(kKorean) +
                         "</body></html>";
  std::string mht = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n"
                    "--b\r\nContent-Type: text/html; charset=\"euc-kr\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Base64 by hand, three bytes to four characters. The first three, "<ht", are 3C 68 74 and split
  // into 15, 6, 33 and 52, which is PGh0. At the end, one byte left over gives two characters and
  // two equals signs, two bytes give three and one. The casts stop Korean bytes from being widened
  // as negative numbers.
  for (size_t i = 0; i < html_euc.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(html_euc[i]) << 16;
    if (i + 1 < html_euc.size()) v |= static_cast<unsigned char>(html_euc[i + 1]) << 8;
    if (i + 2 < html_euc.size()) v |= static_cast<unsigned char>(html_euc[i + 2]);
    mht += b64[(v >> 18) & 63];
    mht += b64[(v >> 12) & 63];
    mht += i + 1 < html_euc.size() ? b64[(v >> 6) & 63] : '=';
    mht += i + 2 < html_euc.size() ? b64[v & 63] : '=';
  }
  mht += "\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain " + kTitle + "\r\n--b--\r\n";
  std::string text, summary;
  ASSERT_EQ(convert(CV_WANT_TEXT, mht, text), 0);
  // Both parts have to be there, whatever stands between them: one came as base64 in code page
  // 949, the other as it is in UTF-8, and the output has them in one encoding.
  EXPECT_NE(text.find(cp949(kKorean)), std::string::npos) << text;
  EXPECT_NE(text.find("plain " + cp949(kTitle)), std::string::npos) << text;
  ASSERT_EQ(convert(CV_WANT_SUMMARY, mht, summary), 0);
  EXPECT_EQ(summary, "Format   : [MHTML Web Archive]\r\nTitle    : [" + cp949(kTitle) + "]\r\n");
}

// Two of the three pages declare no charset, one in UTF-8 and one in code page 949, so their bytes
// have to decide. The three must give the same Korean words, and the script's content must not
// count as text.
TEST(ConverterReaders, HtmlInEitherEncodingGivesTextAndTitle) {
  std::string utf8 = "<html><head><title>" + kTitle + "</title><script>hidden()</script></head><body><p>" +
                     kKorean + "</p></body></html>";
  std::string euc = "<html><head><meta charset=\"euc-kr\"><title>" + cp949(kTitle) + "</title></head><body>" +
                    cp949(kKorean) + "</body></html>";
  std::string undeclared = "<html><body>" + cp949(kKorean) + "</body></html>";
  for (const std::string& page : {utf8, euc, undeclared}) {
    std::string text;
    ASSERT_EQ(convert(CV_WANT_TEXT, page, text), 0);
    EXPECT_NE(text.find(cp949(kKorean)), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos);
  }
  std::string summary;
  ASSERT_EQ(convert(CV_WANT_SUMMARY, euc, summary), 0);
  EXPECT_EQ(summary, "Format   : [HTML]\r\nTitle    : [" + cp949(kTitle) + "]\r\n");
}

TEST(ConverterReaders, RtfCodePagesUnicodeAndSkippedGroups) {
  std::string hex;
  // Bytes from 0x80 up are written as \'xx, the rest as they are. Taking them as unsigned char
  // matters: a negative char would be printed by %02x as eight digits and would not fit the
  // escape.
  for (unsigned char c : cp949(kKorean)) {
    char b[8];
    snprintf(b, sizeof b, "\\'%02x", c);
    hex += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(b);
  }
  std::string rtf = "{\\rtf1\\ansi\\ansicpg949{\\fonttbl{\\f0\\fcharset129 Batang;}{\\f1\\fcharset0 Arial;}}"
                    "{\\colortbl;\\red0\\green0\\blue0;}{\\info{\\title " + hex + "}{\\author Kim}}"
                    "{\\*\\generator secret;}{\\pict\\pngblip 89504e47 hidden}"
                    "\\f0 " + hex + "\\par\\f1 \\uc1\\u54620?\\u44397?\\par"
                    "{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt shown}}\\bin4 {{}}tail}";
  std::string text;
  ASSERT_EQ(convert(CV_WANT_TEXT, rtf, text), 0);
  EXPECT_EQ(text, cp949(kKorean) + "\n" + cp949("\xED\x95\x9C\xEA\xB5\xAD") + "\nshowntail\n");
  std::string summary;
  ASSERT_EQ(convert(CV_WANT_SUMMARY, rtf, summary), 0);
  EXPECT_EQ(summary, "Format   : [Rich Text Format]\r\nTitle    : [" + cp949(kKorean) + "]\r\nAuthor   : [Kim]\r\n");
}

TEST(ConverterReaders, RtfHostileNestingAndBinaryEndSafely) {
  // A hundred thousand open groups would use up the stack of a reader that calls itself for each
  // of them. The next two documents end inside a construct: a \bin count far beyond the two bytes
  // left, and a hex escape with one of its two digits.
  std::string deep = "{\\rtf1 start" + std::string(100000, '{') + "x";
  std::string bin = "{\\rtf1 before\\bin999999999 ab";
  std::string cut = "{\\rtf1 a\\'4";
  for (const std::string& rtf : {deep, bin, cut}) {
    std::string text;
    EXPECT_EQ(convert(CV_WANT_TEXT, rtf, text), 0);
  }
  std::string text;
  convert(CV_WANT_TEXT, deep, text);
  // The x lies deeper than the reader follows and is given up, while the word before the nesting
  // is kept.
  EXPECT_EQ(text, "start\n");
}

TEST(ConverterReaders, ArchivesListTheirMembersAndGiveTheirText) {
  fixtures::Members members = {{"a.txt", kKorean}, {cp949(kTitle) + ".txt", "second"},
                               {"doc.docx", fixtures::docx("inner words", "", "")}};
  // A gzip counts as an archive of one member, whose name comes from its header; without a name
  // the list is a single empty line. The tar.gz therefore lists x.tar and not the files inside,
  // yet its text goes through both layers.
  struct Case {
    const char* name;
    std::string archive;
    std::string list;
  } cases[] = {
      {"zip", fixtures::zip_archive(members), "a.txt\n" + cp949(kTitle) + ".txt\ndoc.docx\n"},
      {"tar", fixtures::tar_archive(members), "a.txt\n" + cp949(kTitle) + ".txt\ndoc.docx\n"},
      {"gz", fixtures::gzip(kKorean, "a.txt"), "a.txt\n"},
      {"gz without name", fixtures::gzip(kKorean, ""), "\n"},
      {"tar.gz", fixtures::gzip(fixtures::tar_archive(members), "x.tar"), "x.tar\n"},
  };
  for (const Case& c : cases) {
    std::string list, text;
    ASSERT_EQ(convert(CV_WANT_LIST, c.archive, list), 0) << c.name;
    EXPECT_EQ(list, c.list) << c.name;
    ASSERT_EQ(convert(CV_WANT_TEXT, c.archive, text), 0) << c.name;
    EXPECT_NE(text.find(cp949(kKorean)), std::string::npos) << c.name << ": " << text;
  }
  std::string text;
  convert(CV_WANT_TEXT, fixtures::zip_archive(members), text);
  // The words exist only inside the DOCX, compressed within its own package, so finding them shows
  // that a member is recognised and converted like a document of its own.
  EXPECT_NE(text.find("inner words"), std::string::npos);
}

// UTF-16 text with its mark, either byte order, alone and as the member of
// a ZIP, a TAR and a GZIP: the same text each time.
TEST(ConverterReaders, Utf16TextAloneAndInsideArchives) {
  for (bool big_endian : {false, true}) {
    // The line feed inside the text is kept and one more is added after "last": plain text that
    // does not end in a line break is given one.
    std::string utf16 = fixtures::utf16("first " + kKorean + "\nlast", big_endian);
    struct Case {
      const char* name;
      std::string doc;
    } cases[] = {
        {"alone", utf16},
        {"zip", fixtures::zip_archive({{"u.txt", utf16}})},
        {"tar", fixtures::tar_archive({{"u.txt", utf16}})},
        {"gzip", fixtures::gzip(utf16, "u.txt")},
    };
    for (const Case& c : cases) {
      std::string text;
      ASSERT_EQ(convert(CV_WANT_TEXT, c.doc, text), 0) << c.name << big_endian;
      EXPECT_EQ(text, "first " + cp949(kKorean) + "\nlast\n") << c.name << big_endian;
    }
  }
}

// An archive or compressed body whose members gave no text answers with
// its first failing member's status, never a success with no text; one
// member's text is enough for a success, and an empty member is no failure.
TEST(ConverterReaders, ArchivesWithoutTextAnswerTheirMembersStatus) {
  // Four bytes that start with a NUL match no signature and are no text either, which makes them
  // the simplest member that fails with an unknown format.
  const std::string binary("\0\1\2\3", 4);
  std::string locked = fixtures::hwp5(kKorean, kTitle, kAuthor, true, 2);
  // The ZIP inside a ZIP passes its member's status up through two levels. In "one good member"
  // the failing file comes first, so a walk that stopped at the first failure would lose the
  // second file's text.
  struct Case {
    const char* name;
    std::string archive;
    int status;
    std::string text;
  } cases[] = {
      {"zip of binary", fixtures::zip_archive({{"a.bin", binary}, {"b.bin", binary}}), CV_UNKNOWN_FORMAT, ""},
      {"tar of a locked document", fixtures::tar_archive({{"a.hwp", locked}}), CV_PASSWORD, ""},
      {"gzip of binary", fixtures::gzip(binary, "a.bin"), CV_UNKNOWN_FORMAT, ""},
      {"gzip of a locked document", fixtures::gzip(locked, "a.hwp"), CV_PASSWORD, ""},
      {"zip in a zip", fixtures::zip_archive({{"in.zip", fixtures::zip_archive({{"a.bin", binary}})}}),
       CV_UNKNOWN_FORMAT, ""},
      {"encrypted zip", fixtures::zip_archive_encrypted({{"a.txt", "hidden words"}}), CV_PASSWORD, ""},
      {"one good member", fixtures::zip_archive({{"a.bin", binary}, {"b.txt", "found"}}), CV_OK, "found\n"},
      {"empty member", fixtures::zip_archive({{"a.txt", ""}}), CV_OK, ""},
      {"empty gzip", fixtures::gzip("", "a.txt"), CV_OK, ""},
  };
  for (const Case& c : cases) {
    // Starts with a word in it, so that the entries expecting empty text prove that the output is
    // cleared on success. What the string holds after a failure is left open and not compared.
    std::string text = "before";
    EXPECT_EQ(convert(CV_WANT_TEXT, c.archive, text), c.status) << c.name;
    if (c.status == CV_OK) {
      EXPECT_EQ(text, c.text) << c.name;
    }
  }
}

TEST(ConverterReaders, ListOfWhatIsNoArchiveIsRefused) {
  std::string out;
  EXPECT_EQ(convert(CV_WANT_LIST, "%PDF-1.4 x", out), CV_NOT_ARCHIVE);
  EXPECT_EQ(convert(CV_WANT_LIST, fixtures::docx("a", "", ""), out), CV_NOT_ARCHIVE);
}

// Archives in archives are opened three deep and no deeper.
TEST(ConverterBudgets, NestingStopsAtTheDepthLimit) {
  std::string doc = "deepword";
  std::vector<std::string> levels;
  for (int i = 0; i < 4; i++) {
    // Each round wraps the previous result, so levels[0] is one ZIP and levels[3] four. The
    // innermost member is called n.zip as well but holds plain words; it is told by its content,
    // not by its name.
    doc = fixtures::zip_archive({{"n.zip", doc}});
    levels.push_back(doc);
  }
  std::string text;
  ASSERT_EQ(convert(CV_WANT_TEXT, levels[2], text), 0);
  EXPECT_NE(text.find("deepword"), std::string::npos);
  // One deeper, nothing is read: the answer says so rather than giving an
  // empty text; a walk that read something keeps it.
  EXPECT_EQ(convert(CV_WANT_TEXT, levels[3], text), CV_OVER_BUDGET);
  EXPECT_EQ(text.find("deepword"), std::string::npos);
  // The sealed tower sits one level deeper still and fails for its depth, but the text file beside
  // it gives words, and that is enough for status 0.
  std::string beside = fixtures::zip_archive({{"a.txt", "sideword"}, {"n.zip", levels[3]}});
  ASSERT_EQ(convert(CV_WANT_TEXT, beside, text), 0);
  EXPECT_NE(text.find("sideword"), std::string::npos);
}

TEST(ConverterBudgets, DecompressionMembersAndTextAreCapped) {
  // With its end mark a member is 300004 bytes long. Three of them make 900012 and fit under the
  // limit of 1000000; the fourth would bring it to 1200016. So "end2" is found and "end3" is not,
  // and the status stays 0 in spite of the cut. The TAR's members count the same way, although
  // they are not compressed.
  std::string zeros(300000, 'z');
  fixtures::Members m;
  for (int i = 0; i < 6; i++) m.push_back({"m" + std::to_string(i), zeros + "end" + std::to_string(i)});
  for (const std::string& archive : {fixtures::zip_archive(m), fixtures::tar_archive(m)}) {
    CvDoc doc;
    doc.inflate_max = 1000000;
    ASSERT_EQ(cv_read(bytes(archive), archive.size(), doc, nullptr), 0);
    EXPECT_NE(doc.text.find("end2"), std::string::npos);
    EXPECT_EQ(doc.text.find("end3"), std::string::npos);
    EXPECT_LE(doc.inflated, 1000000);
    CvDoc few;
    // With two members allowed, m0 and m1 are read, so "end1" is the last mark to appear.
    few.members_max = 2;
    ASSERT_EQ(cv_read(bytes(archive), archive.size(), few, nullptr), 0);
    EXPECT_NE(few.text.find("end1"), std::string::npos);
    EXPECT_EQ(few.text.find("end2"), std::string::npos);
  }
  // Three million equal letters shrink to a small file, so the size of the input says nothing
  // about the output. The limit has to stop the inflation as it runs.
  std::string gz = fixtures::gzip(std::string(3000000, 'a'), "big");
  CvDoc doc;
  doc.inflate_max = 1000000;
  ASSERT_EQ(cv_read(bytes(gz), gz.size(), doc, nullptr), 0);
  EXPECT_LE(doc.inflated, 1000000);
  CvDoc small;
  // The limit counts UTF-8 bytes: eight letters are in, and the next syllable takes three more,
  // which makes eleven. It is left out whole, so the text stays at eight bytes, below the limit,
  // and full tells that something was cut.
  small.text_max = 10;
  std::string utf8 = "abcdefgh" + kKorean;
  small.add(utf8);
  EXPECT_EQ(small.text, "abcdefgh");
  EXPECT_TRUE(small.full);
}

TEST(ConverterReaders, PdfWithoutKoreanStillGivesItsText) {
  // Reads a document of the installed system, not one made by the test, so that file has to be
  // present; the check below ends the test when nothing came of it.
  std::string pdf = fixtures::gunzip(fixtures::read_file("/usr/share/doc/debian/FAQ/debian-faq.ko.pdf.gz"));
  ASSERT_FALSE(pdf.empty());
  std::string text, summary, list;
  ASSERT_EQ(convert(CV_WANT_TEXT, pdf, text), 0);
  EXPECT_NE(text.find("debian-faq"), std::string::npos) << text;
  ASSERT_EQ(convert(CV_WANT_SUMMARY, pdf, summary), 0);
  EXPECT_NE(summary.find("Program  : [TeX]"), std::string::npos) << summary;
  EXPECT_EQ(convert(CV_WANT_LIST, pdf, list), CV_NOT_ARCHIVE);
  // The first 200 bytes still begin with the PDF signature, so the format is recognised and the
  // failure is a bad format, not an unknown one.
  EXPECT_EQ(convert(CV_WANT_TEXT, pdf.substr(0, 200), text), CV_BAD_FORMAT);
}

TEST(ConverterReaders, PlainTextAndFormatsWithoutAFilter) {
  std::string text;
  ASSERT_EQ(convert(CV_WANT_TEXT, cp949(kKorean), text), 0);
  EXPECT_EQ(text, cp949(kKorean) + "\n");
  // Two different refusals: a drawing is recognised but has no text reader, while bytes that match
  // nothing are an unknown format. A summary succeeds for both further down, since its Format line
  // can be given in either case.
  EXPECT_EQ(convert(CV_WANT_TEXT, "AC1018 drawing", text), CV_NO_FILTER);
  EXPECT_EQ(convert(CV_WANT_TEXT, std::string("\0\1\2", 3), text), CV_UNKNOWN_FORMAT);
  std::string summary;
  ASSERT_EQ(convert(CV_WANT_SUMMARY, "AC1018 drawing", summary), 0);
  EXPECT_EQ(summary, "Format   : [AutoCAD Drawing (AC1018, AutoCAD 2004)]\r\n");
  // A version code without a known release is shown as it stands, with no release name behind it,
  // so a newer drawing still gets a Format line.
  ASSERT_EQ(convert(CV_WANT_SUMMARY, "AC1099 drawing", summary), 0);
  EXPECT_EQ(summary, "Format   : [AutoCAD Drawing (AC1099)]\r\n");
  // A compound file of no known kind (a GUL document): no text, but its
  // standard summary.
  std::string gul = fixtures::ole_summary(kTitle, kAuthor);
  EXPECT_EQ(convert(CV_WANT_TEXT, gul, text), CV_NO_FILTER);
  ASSERT_EQ(convert(CV_WANT_SUMMARY, gul, summary), 0);
  EXPECT_EQ(summary, "Format   : [OLE2 Compound File]\r\nTitle    : [" + cp949(kTitle) + "]\r\nAuthor   : [" +
                         cp949(kAuthor) + "]\r\n");
  ASSERT_EQ(convert(CV_WANT_SUMMARY, std::string("\0\1\2", 3), summary), 0);
  EXPECT_EQ(summary, "Format   : [Unknown File Format]\r\n");
}

}  // namespace
