// Documents made by the tests themselves, in memory: packages, archives
// and text formats with the words and properties a test puts in, so that
// every fixture is small, known, and nobody else's sample file.
#ifndef TESTS_DOC_FIXTURES_DOC_FIXTURES_H
#define TESTS_DOC_FIXTURES_DOC_FIXTURES_H

#include <string>
#include <utility>
#include <vector>

namespace fixtures {

using Members = std::vector<std::pair<std::string, std::string>>;

// A zip package written by libzip (members deflated, "mimetype" stored).
std::string zip_package(const Members& members);
// ZIP and TAR archives written by libarchive.
std::string zip_archive(const Members& members);
// A ZIP archive whose members are encrypted (traditional PKWARE).
std::string zip_archive_encrypted(const Members& members);
std::string tar_archive(const Members& members);
// A gzip file of data, storing name in the header when it is not empty.
std::string gzip(const std::string& data, const std::string& name);

// Office packages with body (UTF-8) as their text and the given title and
// author in their properties.
std::string docx(const std::string& body, const std::string& title, const std::string& author);
std::string xlsx(const std::string& cell, const std::string& sheet, const std::string& title,
                 const std::string& author);
std::string pptx(const std::vector<std::string>& slides, const std::string& title, const std::string& author);
std::string odt(const std::string& body, const std::string& title, const std::string& author);
std::string hwpx(const std::string& body, const std::string& title, const std::string& author);

// A DWF package of the given major version (6 and later a zip after the
// header): a section titled sheet, the title and program in the manifest's
// properties, the author in a section descriptor's, a W2D stream beside.
std::string dwf(const std::string& sheet, const std::string& title, const std::string& author, int major = 6);
// A DWFx package: a fixed page showing text, title and author in its core
// properties.
std::string dwfx(const std::string& text, const std::string& title, const std::string& author);

// An HWP 5 document (libgsf's compound-file writer): body as the text of
// one paragraph of BodyText/Section0 (raw-deflated when compressed), with
// an inline control before it whose eight units must be skipped, title
// and author in its summary stream; flags are the FileHeader's property
// bits besides compression (2 password, 4 distribution with preview the
// PrvText stream).
std::string hwp5(const std::string& body, const std::string& title, const std::string& author, bool compressed,
                 unsigned flags = 0, const std::string& preview = "");

// An HWP 3.0 document: a paragraph of a tab, a field code, a hyphen and
// body (UTF-8, Hangul as Johab) with a Hanja code in its middle, then a
// paragraph holding a table of one cell with the text "cell" and a
// picture with data of its own; the body raw-deflated when compressed;
// title and author in its summary block; password sets the password word.
// Objects are laid out as LibreOffice's HWP 3 import reads them.
std::string hwp3(const std::string& body, const std::string& title, const std::string& author, bool compressed,
                 bool password = false);

// An HWP 3.0 document of plain paragraphs: a paragraph a line of utf8, a
// tab in it as the tab control, a soft hyphen (U+00AD) as the hyphen
// control; every char counted in 16-bit units as the format does.
std::string hwp3_paragraphs(const std::string& utf8, const std::string& title, const std::string& author,
                            bool compressed);

// The three Hangul documents below hold, paragraph by paragraph, each
// inline object between two words: "L" tab "L" tab "L"; "표", a table
// anchored as a character whose one cell holds "셀", "표끝"; "전", a
// picture anchored as a character, "후"; "g", a field's start, "mail", the
// field's end, "end"; "각주", a footnote mark whose note holds "주석",
// "다음"; and "굵" "게", one word in two runs of different shapes (HWPX
// only); "상자", a text box whose one paragraph holds "글상자", "밖" (HWP 3
// only).
std::string hwpx_inline_objects();
std::string hwp5_inline_objects(bool compressed);
std::string hwp3_inline_objects();

// A compound file of no known kind (as a GUL document may be) holding a
// "Contents" stream and the standard summary with title and author.
std::string ole_summary(const std::string& title, const std::string& author);

// A compiled help file of uncompressed objects (name, bytes), in the order
// given (names sorted, as a directory is), with lcid as its language.
std::string chm(const Members& files, unsigned lcid);

// A Word 97 document: a piece of 8-bit text (latin, CP1252 bytes) and a
// piece of UTF-16 text holding body and a field whose code must not show
// ("HYPERLINK code") and whose result ("shown") must; title and author in
// its summary stream; encrypted sets fEncrypted.
std::string doc(const std::string& latin, const std::string& body, const std::string& title,
                const std::string& author, bool encrypted = false);

// An Excel 97 workbook: the sheet name, two shared strings, the second
// (text) broken across a CONTINUE record, and a LABEL cell "label";
// encrypted adds FILEPASS.
std::string xls(const std::string& sheet, const std::string& text, const std::string& title,
                const std::string& author, bool encrypted = false);

// A PowerPoint 97 presentation: a document container holding a
// TextCharsAtom with text and a TextBytesAtom "bytes", and a slide
// container holding a CString "slide name".
std::string ppt(const std::string& text, const std::string& title, const std::string& author);

// A one-page PDF showing body (UTF-8) in one line, its text extractable.
std::string pdf(const std::string& body);

// Text in code page 949, from UTF-8 (through iconv).
std::string cp949(const std::string& utf8);
// Text in UTF-16 with its byte-order mark, from UTF-8.
std::string utf16(const std::string& utf8, bool big_endian);

// The bytes of a file, or an empty text.
std::string read_file(const std::string& path);
// Inflates a gzip file's bytes.
std::string gunzip(const std::string& gz);

}  // namespace fixtures

#endif
