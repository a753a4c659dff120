/*
 * Builds small documents of many formats in memory, so that readers of them can be tested without
 * files kept on disk. Text comes in as UTF-8, is escaped for XML or recoded for the binary
 * formats, is laid into the parts or records of its format, and leaves as one string of the file's
 * bytes. Three containers carry most formats: zip_package for the XML packages, compound for the
 * OLE files, and hwp3_file for the older HWP layout. The small writers (put16, put32, put64,
 * record, biff, ppt_record) append little-endian fields, so the order of calls is the layout of
 * the file, and the sizes and offsets written depend on it.
 */
#include "tests/doc-fixtures/doc-fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gsf/gsf.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

namespace fixtures {

namespace {

// UTF-8 text in another character set, through iconv.
std::string recode(const char* to, const std::string& utf8) {
  iconv_t cd = iconv_open(to, "UTF-8");
  // Four bytes for each input byte, and four more, leave room for the two-byte sets and UTF-16
  // used here, since iconv is called once and has no second buffer to go on in.
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  char* o = out.data();
  size_t room = out.size();
  iconv(cd, &in, &left, &o, &room);
  iconv_close(cd);
  // iconv lowers room by what it writes, so the difference is the converted length and the zero
  // padding is cut off.
  out.resize(out.size() - room);
  return out;
}

}  // namespace

// Packs the members, in the order given, into a ZIP through a temporary file, which is read back
// and removed.
std::string zip_package(const Members& members) {
  char path[] = "/tmp/tqv-fixture-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  int error = 0;
  // mkstemp has already made an empty file at the path, so ZIP_TRUNCATE tells libzip to start
  // afresh and not to read it as an archive.
  zip_t* z = zip_open(path, ZIP_TRUNCATE | ZIP_CREATE, &error);
  for (const auto& m : members) {
    // The last argument 0 leaves the buffer with the caller: libzip keeps only the pointer and
    // reads it in zip_close, so members must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, m.second.data(), m.second.size(), 0);
    zip_int64_t at = zip_file_add(z, m.first.c_str(), src, ZIP_FL_ENC_UTF_8);
    // The OpenDocument and HWPX packages put this member first, and stored without compression its
    // text stands readable near the start of the file, where type detection looks for it.
    if (m.first == "mimetype") zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
  }
  // libzip writes the archive here, not in the add calls, so the file can be read only after this.
  zip_close(z);
  std::string out = read_file(path);
  unlink(path);
  return out;
}

namespace {

// Writes a ZIP or, when zip is false, a pax-restricted tar into memory with libarchive. The
// passphrase counts only for a ZIP.
std::string libarchive_write(const Members& members, bool zip, const char* passphrase = nullptr) {
  std::string buffer(1 << 20, '\0');
  // The memory writer cannot grow its buffer, so room is set aside first: 1 MiB, and for each
  // member its data, its name and 1024 bytes for headers.
  for (const auto& m : members) buffer.resize(buffer.size() + m.second.size() + m.first.size() + 1024);
  size_t used = 0;
  struct archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
    if (passphrase != nullptr) {
      archive_write_set_options(a, "zip:encryption=zipcrypt");
      archive_write_set_passphrase(a, passphrase);
    }
  } else {
    archive_write_set_format_pax_restricted(a);
  }
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.first.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The size goes into the header, which is written before the data, so it must be known by now.
    archive_entry_set_size(e, static_cast<la_int64_t>(m.second.size()));
    archive_write_header(a, e);
    archive_write_data(a, m.second.data(), m.second.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the archive (the central directory of a ZIP, the end blocks of a
  // tar), so used is final only after it.
  archive_write_close(a);
  archive_write_free(a);
  buffer.resize(used);
  return buffer;
}

// Escapes only the less-than sign and the ampersand. Quotes pass unchanged, so text that goes into
// an attribute, such as a sheet name, must hold no double quote.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

std::string core_xml(const std::string& title, const std::string& author) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
         xml_escape(title) + "</dc:title><dc:creator>" + xml_escape(author) +
         "</dc:creator></cp:coreProperties>";
}

// A content-type list without entries, shared by the docx, xlsx, pptx and dwfx packages: the part
// is there under its name but maps no types.
const char kTypes[] = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";

}  // namespace

std::string zip_archive(const Members& members) { return libarchive_write(members, true); }
std::string zip_archive_encrypted(const Members& members) { return libarchive_write(members, true, "secret"); }
std::string tar_archive(const Members& members) { return libarchive_write(members, false); }

// Compresses data in one call into a gzip stream, whose header carries the name unless it is
// empty.
std::string gzip(const std::string& data, const std::string& name) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer in place of
  // its own.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  gz_header h;
  // The zeroed header leaves the modification time 0, so equal input gives equal bytes, and a null
  // name leaves the name field out.
  memset(&h, 0, sizeof h);
  std::string stored = name;
  if (!name.empty()) h.name = reinterpret_cast<Bytef*>(stored.data());
  // Must come after deflateInit2 and before the first deflate. zlib keeps the pointer, so h and
  // stored have to live until the header is written.
  deflateSetHeader(&z, &h);
  // deflate is called once with Z_FINISH, so the whole stream must fit; the name and 64 bytes are
  // added to zlib's own bound.
  std::string out(deflateBound(&z, data.size()) + 64 + name.size(), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string docx(const std::string& body, const std::string& title, const std::string& author) {
  std::string doc =
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body><w:p><w:r><w:t>" +
      xml_escape(body) + "</w:t></w:r></w:p></w:body></w:document>";
  return zip_package({{"[Content_Types].xml", kTypes}, {"word/document.xml", doc},
                      {"docProps/core.xml", core_xml(title, author)}});
}

// The cell's text stands only in the shared strings and the sheet's name only in the workbook
// part; no worksheet part is written.
std::string xlsx(const std::string& cell, const std::string& sheet, const std::string& title,
                 const std::string& author) {
  std::string workbook = "<?xml version=\"1.0\"?><workbook><sheets><sheet name=\"" + xml_escape(sheet) +
                         "\" sheetId=\"1\"/></sheets></workbook>";
  std::string shared = "<?xml version=\"1.0\"?><sst><si><t>" + xml_escape(cell) + "</t></si></sst>";
  return zip_package({{"[Content_Types].xml", kTypes}, {"xl/workbook.xml", workbook},
                      {"xl/sharedStrings.xml", shared}, {"docProps/core.xml", core_xml(title, author)}});
}

std::string pptx(const std::vector<std::string>& slides, const std::string& title, const std::string& author) {
  Members m = {{"[Content_Types].xml", kTypes}, {"docProps/core.xml", core_xml(title, author)}};
  // Added in reverse, so that directory order is not slide order.
  for (size_t i = slides.size(); i-- > 0;) {
    // Names count from 1 while i counts from 0: three slides are added as slide3, slide2, slide1,
    // and a reader must sort by number to give them in order.
    m.push_back({"ppt/slides/slide" + std::to_string(i + 1) + ".xml",
                 "<?xml version=\"1.0\"?><p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>" + xml_escape(slides[i]) +
                     "</a:t></a:r></a:p></p:sld>"});
  }
  return zip_package(m);
}

// The body is followed by a space and a nested span, so the paragraph reads as the body and then
// "span", after a heading "Head".
std::string odt(const std::string& body, const std::string& title, const std::string& author) {
  std::string content =
      "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"o\" xmlns:text=\"t\"><office:body>"
      "<office:text><text:h>Head</text:h><text:p>" +
      xml_escape(body) + " <text:span>span</text:span></text:p></office:text></office:body></office:document-content>";
  std::string meta = "<?xml version=\"1.0\"?><office:document-meta xmlns:office=\"o\" xmlns:dc=\"d\" xmlns:meta=\"m\">"
                     "<office:meta><dc:title>" +
                     xml_escape(title) + "</dc:title><meta:initial-creator>" + xml_escape(author) +
                     "</meta:initial-creator></office:meta></office:document-meta>";
  return zip_package({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content},
                      {"meta.xml", meta}});
}

std::string hwpx(const std::string& body, const std::string& title, const std::string& author) {
  std::string section = "<?xml version=\"1.0\"?><hs:sec xmlns:hs=\"s\" xmlns:hp=\"p\"><hp:p><hp:run><hp:t>" +
                        xml_escape(body) + "</hp:t></hp:run></hp:p></hs:sec>";
  // The author is the text of a meta element whose name attribute is "creator", while the title
  // has an element of its own.
  std::string hpf = "<?xml version=\"1.0\"?><opf:package xmlns:opf=\"o\"><opf:metadata><opf:title>" +
                    xml_escape(title) + "</opf:title><opf:meta name=\"creator\" content=\"text\">" +
                    xml_escape(author) + "</opf:meta></opf:metadata></opf:package>";
  return zip_package({{"mimetype", "application/hwp+zip"}, {"Contents/content.hpf", hpf},
                      {"Contents/section0.xml", section}});
}

// One paragraph for each way an object can sit within text: tabs, a table, a picture, a link, a
// footnote, and a word split over two runs. The first five carry the same words as
// hwp5_inline_objects and hwp3_inline_objects, so the readers' results can be compared.
std::string hwpx_inline_objects() {
  auto run = [](const std::string& inner) { return "<hp:run>" + inner + "</hp:run>"; };
  auto t = [](const std::string& text) { return "<hp:t>" + text + "</hp:t>"; };
  auto p = [](const std::string& inner) { return "<hp:p>" + inner + "</hp:p>"; };
  // A paragraph list nested in a table cell or a footnote, holding one paragraph of its own inside
  // the outer one.
  auto sub = [&](const std::string& text) { return "<hp:subList>" + p(run(t(text))) + "</hp:subList>"; };
  std::string section =
      "<?xml version=\"1.0\"?><hs:sec xmlns:hs=\"s\" xmlns:hp=\"p\">" +
      p(run("<hp:secPr/><hp:ctrl><hp:colPr/></hp:ctrl>") + run(t("L<hp:tab/>L<hp:tab/>L"))) +
      p(run(t("표") + "<hp:tbl><hp:tr><hp:tc>" + sub("셀") + "</hp:tc></hp:tr></hp:tbl>" + t("표끝"))) +
      p(run(t("전") + "<hp:pic><hp:sz/></hp:pic>" + t("후"))) +
      p(run(t("g")) + run("<hp:ctrl><hp:fieldBegin type=\"HYPERLINK\"/></hp:ctrl>" + t("mail")) +
        run("<hp:ctrl><hp:fieldEnd/></hp:ctrl>") + run(t("end"))) +
      p(run(t("각주") + "<hp:ctrl><hp:footNote>" + sub("주석") + "</hp:footNote></hp:ctrl>" + t("다음"))) +
      p(run(t("굵")) + "<hp:run charPrIDRef=\"1\">" + t("게") + "</hp:run>") + "</hs:sec>";
  return zip_package({{"mimetype", "application/hwp+zip"}, {"Contents/section0.xml", section}});
}

// A DWF is a short text header with a ZIP package right behind it, so the offsets within the ZIP
// count from the end of the header and not from the start of the file.
std::string dwf(const std::string& sheet, const std::string& title, const std::string& author, int major) {
  // The manifest names a fixed creator, while the author given goes into the page descriptor, so a
  // test can tell which of the two a reader took.
  std::string manifest = "<?xml version=\"1.0\"?><dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" version=\"6.0\">"
                         "<dwf:Properties><Property name=\"Title\" value=\"" + xml_escape(title) +
                         "\"/><Property name=\"Creator\" value=\"Drafter\"/></dwf:Properties><dwf:Sections>"
                         "<dwf:Section type=\"com.autodesk.dwf.ePlot\" title=\"" + xml_escape(sheet) +
                         "\"/></dwf:Sections></dwf:Manifest>";
  std::string descriptor = "<?xml version=\"1.0\"?><ePlot:Page xmlns:ePlot=\"DWF-ePlot:1.0\"><Properties>"
                           "<Property name=\"Author\" value=\"" + xml_escape(author) + "\"/></Properties>"
                           "</ePlot:Page>";
  char head[16];
  // With major 6 this gives "(DWF V06.00)", twelve characters before the package begins.
  snprintf(head, sizeof head, "(DWF V%02d.00)", major);
  return head + zip_package({{"manifest.xml", manifest},
                             {"com.autodesk.dwf.ePlot_1/descriptor.xml", descriptor},
                             {"com.autodesk.dwf.ePlot_1/1.w2d", "(W2D V06.01) binary drawing"}});
}

// The page's text is an attribute of a Glyphs element and not element content, so a reader that
// gathers only text nodes finds nothing.
std::string dwfx(const std::string& text, const std::string& title, const std::string& author) {
  std::string page = "<?xml version=\"1.0\"?><FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                     "<Glyphs UnicodeString=\"" + xml_escape(text) + "\"/></FixedPage>";
  return zip_package({{"[Content_Types].xml", kTypes},
                      {"DWFDocumentSequence.fdseq", "<FixedDocumentSequence/>"},
                      {"dwf/documents/1/sections/1/1.fpage", page},
                      {"docProps/core.xml", core_xml(title, author)}});
}

namespace {

// With the byte order in the set's name iconv writes no byte order mark, so the result can be put
// straight into a record or stream.
std::string utf16le(const std::string& utf8) { return recode("UTF-16LE", utf8); }

// Appends the low byte first: 0x05000300 becomes the bytes 00 03 00 05.
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(v >> (8 * i)));
}

// An HWP 5 record: a 32-bit head with the tag in bits 0 to 9, the level in bits 10 to 19 and the
// size in bits 20 to 31, then the payload. Tag 0x42 with 22 bytes at level 0 gives 0x01600042.
std::string record(unsigned tag, const std::string& payload, unsigned level = 0) {
  std::string r;
  unsigned head = tag | (level << 10);
  if (payload.size() < 0xFFF) {
    put32(r, head | (static_cast<uint32_t>(payload.size()) << 20));
  } else {
    // A size field of 0xFFF means that the real size follows in 32 bits, so a payload of exactly
    // 4095 bytes must take this form too.
    put32(r, head | (0xFFFu << 20));
    put32(r, static_cast<uint32_t>(payload.size()));
  }
  return r + payload;
}

std::string raw_deflate(const std::string& data) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // Negative window bits give bare deflate data without header or checksum, the form in which the
  // HWP body streams are stored.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A property set of one section holding VT_LPWSTR values by id.
std::string property_set(const std::vector<std::pair<uint32_t, std::string>>& values) {
  std::string props, index;
  // Offsets count from the start of the section: 8 bytes for its size and count, then 8 for each
  // id and offset pair. With two values the first one begins at 24.
  uint32_t offset = 8 + 8 * static_cast<uint32_t>(values.size());
  for (const auto& v : values) {
    std::string text = utf16le(v.second) + std::string(2, '\0');
    std::string value;
    put32(value, 0x1F);
    // The length is in characters and includes the closing null: "ab" is 6 bytes of text and is
    // written as 3.
    put32(value, static_cast<uint32_t>(text.size() / 2));
    value += text;
    while (value.size() % 4) value.push_back('\0');
    put32(index, v.first);
    // props holds only values padded to 4 bytes, so each offset is a multiple of 4. If the first
    // of two values is "ab", it takes 14 bytes, padded to 16, and the second begins at 24 + 16 =
    // 40.
    put32(index, offset + static_cast<uint32_t>(props.size()));
    props += value;
  }
  std::string section;
  // The section's size counts its own 8 leading bytes as well as the index and the values.
  put32(section, 8 + static_cast<uint32_t>(index.size() + props.size()));
  put32(section, static_cast<uint32_t>(values.size()));
  section += index + props;
  std::string s = "\xFE\xFF";
  s += std::string(2, '\0');
  s += std::string(20, '\0');
  put32(s, 1);
  s += std::string(16, '\x11');
  // The section begins right after this header: 2 + 2 + 20 + 4 + 16 + 4 = 48 bytes. A change to a
  // field above must change this number.
  put32(s, 48);
  return s + section;
}

// Writes one stream and closes it at once, since a child has to be complete before finish closes
// the container around it.
void add_stream(GsfOutfile* parent, const char* name, const std::string& bytes) {
  GsfOutput* child = gsf_outfile_new_child(parent, name, FALSE);
  gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
  gsf_output_close(child);
  g_object_unref(child);
}

// Closes the compound file (which closes the memory it wrote into) and
// takes its bytes.
std::string finish(GsfOutfile* ole, GsfOutput* memory) {
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  // The bytes belong to the memory output, so they are copied into out before the last reference
  // to it is dropped.
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
  std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(gsf_output_size(memory)));
  g_object_unref(memory);
  return out;
}

// A compound file of flat streams, the standard summary with title and
// author last.
std::string compound(const Members& streams, const std::string& title, const std::string& author) {
  GsfOutput* memory = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(memory);
  for (const auto& st : streams) add_stream(ole, st.first.c_str(), st.second);
  // The stream's name begins with the byte 5, as the names of OLE property streams do. Property 2
  // is the title and 4 the author.
  add_stream(ole, "\005SummaryInformation", property_set({{2, title}, {4, author}}));
  return finish(ole, memory);
}

}  // namespace

namespace {

// Tags for record(). hwp5_paragraph writes the first two, and hwp5_object the last two with a
// paragraph below them.
constexpr unsigned kHwp5ParaHeader = 0x42;
constexpr unsigned kHwp5ParaText = 0x43;
constexpr unsigned kHwp5CtrlHeader = 0x47;
constexpr unsigned kHwp5ListHeader = 0x48;

// An HWP 5 document whose BodyText/Section0 holds the records given.
std::string hwp5_file(const std::string& section, const std::string& title, const std::string& author,
                      bool compressed, unsigned flags, const std::string& preview) {
  GsfOutput* memory = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(memory);
  std::string header = "HWP Document File";
  // The signature fills 32 bytes, so the version stands at 32 and the flags at 36; the second
  // resize pads the header to its fixed 256 bytes.
  header.resize(32, '\0');
  put32(header, 0x05000300);
  // Bit 0 says that the body is deflated. It must agree with what is done to Section0 below, so
  // both go by the same argument.
  put32(header, flags | (compressed ? 1u : 0u));
  header.resize(256, '\0');
  add_stream(ole, "FileHeader", header);
  // BodyText is a storage and not a stream, hence TRUE; Section0 is made inside it, and it is
  // closed before its parent is.
  GsfOutfile* body_text = GSF_OUTFILE(gsf_outfile_new_child(ole, "BodyText", TRUE));
  add_stream(body_text, "Section0", compressed ? raw_deflate(section) : section);
  gsf_output_close(GSF_OUTPUT(body_text));
  g_object_unref(body_text);
  add_stream(ole, "\005HwpSummaryInformation", property_set({{2, title}, {4, author}}));
  if (!preview.empty()) add_stream(ole, "PrvText", utf16le(preview));
  return finish(ole, memory);
}

// A control of eight units: its code, its four-letter id (stored as a
// little-endian number of the letters read big-endian), three units, the
// code again.
std::string hwp5_control(unsigned code, const char* id) {
  // The parts add up to 16 bytes: 2 for the code, 4 for the id, 8 of zeros and 2 for the code
  // again.
  std::string c;
  c.push_back(static_cast<char>(code));
  c.push_back('\0');
  // The letters go in from last to first, so "%hlk" is stored as "klh%". id must have four
  // readable bytes, which may be zeros.
  for (int i = 3; i >= 0; i--) c.push_back(id[i]);
  c += std::string(8, '\0');
  c.push_back(static_cast<char>(code));
  c.push_back('\0');
  return c;
}

// A paragraph's header and text records (UTF-16LE units, the end added).
std::string hwp5_paragraph(const std::string& units, unsigned level) {
  // The header record is 22 zero bytes, so the length of the text shows only in the size of the
  // text record. That record lies one level deeper, which makes it a child of the header.
  return record(kHwp5ParaHeader, std::string(22, '\0'), level) +
         record(kHwp5ParaText, units + std::string("\x0D\x00", 2), level + 1);
}

// The records of an object's control header and its paragraph list, one
// paragraph of text.
std::string hwp5_object(const char* id, const std::string& text, unsigned level) {
  std::string ctrl(id, 4);
  ctrl += std::string(40, '\0');
  // For a paragraph at level 0 the control header is at 1, the list header and the inner paragraph
  // at 2, and the inner text at 3. An object with empty text, such as a picture or a field, has
  // the control header alone.
  std::string r = record(kHwp5CtrlHeader, ctrl, level + 1);
  if (!text.empty()) r += record(kHwp5ListHeader, std::string(8, '\0'), level + 2) + hwp5_paragraph(utf16le(text), level + 2);
  return r;
}

}  // namespace

// A reader must step over the leading control as a whole: taking its inner units for characters
// would put stray letters before the body.
std::string hwp5(const std::string& body, const std::string& title, const std::string& author, bool compressed,
                 unsigned flags, const std::string& preview) {
  // An inline control of eight units (a field start), then the text.
  std::string section = hwp5_paragraph(hwp5_control(3, "%hlk") + utf16le(body), 0);
  return hwp5_file(section, title, author, compressed, flags, preview);
}

std::string hwp5_inline_objects(bool compressed) {
  const std::string tab = hwp5_control(9, "\0\0\0\0");
  // The records of an object follow the paragraph whose text holds its control, one level below
  // that paragraph's header. Tabs are controls of eight units too but have no records, and of the
  // link's two controls only the start has one.
  std::string section =
      hwp5_paragraph(utf16le("L") + tab + utf16le("L") + tab + utf16le("L"), 0) +
      hwp5_paragraph(utf16le("표") + hwp5_control(11, "tbl ") + utf16le("표끝"), 0) + hwp5_object("tbl ", "셀", 0) +
      hwp5_paragraph(utf16le("전") + hwp5_control(11, "gso ") + utf16le("후"), 0) + hwp5_object("gso ", "", 0) +
      hwp5_paragraph(utf16le("g") + hwp5_control(3, "%hlk") + utf16le("mail") + hwp5_control(4, "%hlk") +
                         utf16le("end"),
                     0) +
      hwp5_object("%hlk", "", 0) +
      hwp5_paragraph(utf16le("각주") + hwp5_control(17, "fn  ") + utf16le("다음"), 0) + hwp5_object("fn  ", "주석", 0);
  return hwp5_file(section, "", "", compressed, 0, "");
}

namespace {

void put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}

// UTF-8 as HWP 3 chars: ASCII as it is, Hangul as its Johab code.
std::vector<unsigned> hwp3_chars(const std::string& utf8) {
  std::string johab = recode("JOHAB", utf8);
  std::vector<unsigned> chars;
  for (size_t i = 0; i < johab.size(); i++) {
    unsigned char b = static_cast<unsigned char>(johab[i]);
    // A byte below 0x80 is a char by itself. The test for the last byte keeps the pair below from
    // reading past the end.
    if (b < 0x80 || i + 1 == johab.size()) {
      chars.push_back(b);
    } else {
      // The lead byte becomes the high half: the Johab bytes 88 61 become the char 0x8861, which
      // put16 then stores as 61 88.
      chars.push_back((b << 8) | static_cast<unsigned char>(johab[++i]));
    }
  }
  return chars;
}

// The text of a paragraph as the file holds it: its bytes, its char count
// (a control counts its fixed size in 16-bit units, or 4, its head, when
// it has data or paragraph lists after the head) and the controls it holds
// (bit c for control c), which readers look at to know whether there is
// more than plain text.
struct Hwp3Text {
  std::string bytes;
  size_t chars = 0;
  uint32_t controls = 0;
  // Joining adds up bytes and counts and merges the control bits, so a paragraph put together from
  // pieces still has a right header.
  Hwp3Text& operator+=(const Hwp3Text& more) {
    bytes += more.bytes;
    chars += more.chars;
    controls |= more.controls;
    return *this;
  }
};

Hwp3Text operator+(Hwp3Text a, const Hwp3Text& b) { return a += b; }

Hwp3Text hwp3_utf8(const std::string& utf8) {
  Hwp3Text t;
  for (unsigned c : hwp3_chars(utf8)) put16(t.bytes, c);
  // Plain text has one 16-bit unit for each char and sets no control bit.
  t.chars = t.bytes.size() / 2;
  return t;
}

// A paragraph: header (previous shape not reused, char count, line count,
// has char shapes, other flags, the controls held, style), char shape,
// paragraph shape, one line, one shape flag a char (the first followed by
// its own shape), then the text.
std::string hwp3_paragraph(const Hwp3Text& text) {
  // With no chars the paragraph is only its 43-byte header, which is how a paragraph list ends;
  // hwp3_end relies on that.
  size_t chars = text.chars;
  std::string p;
  p.push_back('\0');
  put16(p, static_cast<unsigned>(chars));
  put16(p, chars > 0 ? 1 : 0);
  p.push_back(chars > 0 ? '\1' : '\0');
  p.push_back('\0');
  put32(p, text.controls);
  p.push_back('\0');
  p += std::string(31, 's');
  // Returning here also keeps chars - 1 below from wrapping around.
  if (chars == 0) return p;
  p += std::string(187, 'p');
  p += std::string(14, 'l');
  // Flag 0 says that a shape of its own follows, and 1 that the shape before goes on. Three chars
  // give 0, the 31 bytes, 1, 1.
  p.push_back('\0');
  p += std::string(31, 'c');
  p += std::string(chars - 1, '\1');
  return p + text.bytes;
}

// The end of a paragraph list.
std::string hwp3_end() { return hwp3_paragraph(Hwp3Text()); }

// A paragraph of the text given, its end added.
std::string hwp3_words(const Hwp3Text& text) {
  Hwp3Text t = text;
  put16(t.bytes, 13);
  // The end char counts as well, so a paragraph of empty text has one char and is not taken for
  // the end of the list.
  t.chars++;
  return hwp3_paragraph(t);
}

// A control of a fixed size, which ends by repeating its char.
Hwp3Text hwp3_fixed(unsigned c, size_t size) {
  Hwp3Text t;
  put16(t.bytes, c);
  // size covers both copies of the char and must be at least 4. A tab of 8 bytes counts as 4
  // chars, a hyphen of 6 as 3.
  t.bytes += std::string(size - 4, '\0');
  put16(t.bytes, c);
  t.chars = size / 2;
  t.controls = 1u << c;
  return t;
}

// A control of size bytes from its head (the char, a dword, the char
// again) on, the dword as given, then what follows it.
Hwp3Text hwp3_headed(unsigned c, size_t size, uint32_t dword, const std::string& after = "") {
  Hwp3Text t;
  put16(t.bytes, c);
  put32(t.bytes, dword);
  put16(t.bytes, c);
  // size includes the 8 bytes of the head and must not be less; what follows is appended without
  // being counted in it.
  t.bytes += std::string(size - 8, '\0') + after;
  t.chars = 4;
  t.controls = 1u << c;
  return t;
}

const Hwp3Text& hwp3_tab() {
  // Built once on first use and shared by reference; operator+ takes its left side by value, so
  // joining never alters it.
  static const Hwp3Text tab = hwp3_fixed(9, 8);
  return tab;
}

// A field code: its 46 bytes of information (kind, its place at 6: 1
// the field's start, 2 its end, then the three text lengths and the data
// length, all 0 here).
Hwp3Text hwp3_field(unsigned place) {
  std::string information(46, '\0');
  information[6] = static_cast<char>(place);
  // The dword of the head is the length of the information behind it, 46 bytes.
  return hwp3_headed(5, 8, 46, information);
}

// A table (kind 0) or a text box (kind 1) of one cell holding words, and
// no caption: the head and 84 bytes of its frame, the cell count at 88,
// the cell's 27 bytes (its place and size), the cell's paragraph list,
// the caption's.
Hwp3Text hwp3_frame(unsigned kind, const std::string& words) {
  std::string cell;
  // Eight 16-bit values and the 11 zero bytes after them make up the cell's 27 bytes.
  for (unsigned v : {0u, 0u, 0u, 0u, 1000u, 500u, 0u, 0u}) put16(cell, v);
  cell += std::string(11, '\0');
  // The first hwp3_end closes the cell's paragraph list, and the second is the caption's list,
  // which is empty. Without the second a reader would take the outer text for a caption.
  Hwp3Text t = hwp3_headed(10, 92, 0, cell + hwp3_words(hwp3_utf8(words)) + hwp3_end() + hwp3_end());
  // The frame's bytes start at the head, so its offsets can be used directly to set the kind and
  // the cell count in the finished text.
  t.bytes[86] = static_cast<char>(kind);
  t.bytes[88] = 1;
  return t;
}

// A picture: the head and 348 bytes of picture information, data bytes
// of its own (their count in the head's dword), no caption.
Hwp3Text hwp3_picture(const std::string& data) {
  // The 356 bytes are the 8 of the head and the 348 of picture information. The data comes before
  // the empty caption list, so a reader must skip exactly the count in the dword.
  return hwp3_headed(11, 356, static_cast<uint32_t>(data.size()), data + hwp3_end());
}

// A footnote: its 22 bytes (the head, its information, number, kind and
// width), the note's paragraph list.
Hwp3Text hwp3_footnote(const std::string& words) {
  return hwp3_headed(17, 22, 0, hwp3_words(hwp3_utf8(words)) + hwp3_end());
}

}  // namespace

namespace {

// An HWP 3 document: the header, the summary, the information block, the
// font and style tables, then the paragraphs given and the list's end.
std::string hwp3_file(const std::string& paragraphs, const std::string& title, const std::string& author,
                      bool compressed, bool password) {
  // The length is given so that the signature is exactly 30 bytes; the 128 bytes of document
  // information follow it.
  std::string f("HWP Document File V3.00 \x1A\x01\x02\x03\x04\x05", 30);
  std::string info(128, '\0');
  // Only the mark is set: the body is written in the same way with a password or without.
  if (password) info[96] = 1;
  info[124] = compressed ? 1 : 0;
  // The length of the information block, the four bytes "info" written after the summary.
  info[126] = 4;
  f += info;
  // Nine fields of 112 bytes. Title and author are fields 0 and 2, at offsets 0 and 224.
  std::string summary(1008, '\0');
  auto field = [&](int i, const std::string& v) {
    std::string t = hwp3_utf8(v).bytes;
    // Replaces as many bytes as it writes, so the summary keeps its size. A field holds at most 56
    // chars of two bytes; a longer value would run into the next field.
    summary.replace(static_cast<size_t>(i) * 112, t.size(), t);
  };
  field(0, title);
  field(2, author);
  f += summary + "info";

  std::string b;
  // Seven font lists, one for each language group, with one font of 40 bytes in each; then one
  // style of 238 bytes.
  for (int lang = 0; lang < 7; lang++) {
    put16(b, 1);
    b += std::string(40, 'f');
  }
  put16(b, 1);
  b += std::string(238, 'y');
  b += paragraphs + hwp3_end();
  // Only the part from the font tables on is deflated. Signature, information and summary stay
  // plain, so title and author can be read without inflating.
  return f + (compressed ? raw_deflate(b) : b);
}

}  // namespace

std::string hwp3(const std::string& body, const std::string& title, const std::string& author, bool compressed,
                 bool password) {
  // A tab, a field code with its information, a hyphen, the body with a
  // Hanja code (no table: dropped) in it, the paragraph's end.
  std::vector<unsigned> words = hwp3_chars(body);
  // The code goes in at the middle: with five chars it stands after the second, so the body's own
  // text is on both sides of it.
  words.insert(words.begin() + static_cast<long>(words.size() / 2), 0x4E00);
  Hwp3Text text;
  for (unsigned c : words) put16(text.bytes, c);
  text.chars = words.size();
  // The controls 9, 5 and 24 give the control bits 0x01000220, and they count 4 + 4 + 3 = 11 chars
  // before the body.
  std::string b = hwp3_words(hwp3_tab() + hwp3_field(0) + hwp3_fixed(24, 6) + text);
  // A table of one cell, whose paragraph list holds "cell", and a picture
  // with eight bytes of data of its own.
  b += hwp3_words(hwp3_frame(0, "cell") + hwp3_picture("pic data"));
  return hwp3_file(b, title, author, compressed, password);
}

std::string hwp3_paragraphs(const std::string& utf8, const std::string& title, const std::string& author,
                            bool compressed) {
  std::string b;
  std::string line;
  // The added newline ends the last line. Text that already ends in one therefore gives an empty
  // paragraph more, and empty text gives one empty paragraph.
  for (char c : utf8 + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    Hwp3Text text;
    size_t from = 0;
    for (size_t i = 0; i <= line.size(); i++) {
      bool tab = i < line.size() && line[i] == '\t';
      // C2 AD is the soft hyphen in UTF-8. C2 only ever begins a character, so the search by bytes
      // cannot match inside another one.
      bool hyphen = line.compare(i, 2, "\xC2\xAD") == 0;
      if (i == line.size() || tab || hyphen) {
        // Writes the plain text since the last control. For "a", tab, "b" it adds "a" at i = 1,
        // then the tab, and "b" when i reaches the end.
        text += hwp3_utf8(line.substr(from, i - from));
        if (tab) text += hwp3_tab();
        if (hyphen) text += hwp3_fixed(24, 6);
        // from moves past the control's own bytes, two for the hyphen, and i skips the second of
        // them.
        from = i + (hyphen ? 2 : 1);
        if (hyphen) i++;
      }
    }
    b += hwp3_words(text);
    line.clear();
  }
  return hwp3_file(b, title, author, compressed, false);
}

std::string hwp3_inline_objects() {
  // The fields at places 1 and 2 enclose the link's text. The last paragraph has no counterpart in
  // the other two formats: a text box, which is the same frame with kind 1.
  auto u = hwp3_utf8;
  std::string b = hwp3_words(u("L") + hwp3_tab() + u("L") + hwp3_tab() + u("L")) +
                  hwp3_words(u("표") + hwp3_frame(0, "셀") + u("표끝")) +
                  hwp3_words(u("전") + hwp3_picture("") + u("후")) +
                  hwp3_words(u("g") + hwp3_field(1) + u("mail") + hwp3_field(2) + u("end")) +
                  hwp3_words(u("각주") + hwp3_footnote("주석") + u("다음")) +
                  hwp3_words(u("상자") + hwp3_frame(1, "글상자") + u("밖"));
  return hwp3_file(b, "", "", false, false);
}

namespace {

void put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; i++) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A number in the directory's encoding: 7 bits a byte, most significant
// first, the high bit set on every byte but the last.
std::string encint(uint64_t v) {
  // 300 becomes 82 2C: the low seven bits 2C come last, and the 2 above them gets the high bit. 0
  // is the single byte 00.
  std::string s(1, static_cast<char>(v & 0x7F));
  while ((v >>= 7) != 0) s.insert(s.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return s;
}

}  // namespace

// A compound file of no particular format: besides the summary it has one stream of private bytes.
std::string ole_summary(const std::string& title, const std::string& author) {
  return compound({{"Contents", "private bytes"}}, title, author);
}

// Writes a help file with one directory chunk and the files' data uncompressed behind it.
std::string chm(const Members& files, unsigned lcid) {
  const size_t block = 4096;
  std::string entries, content;
  for (const auto& f : files) {
    // An entry is the name's length, the name, the section (0, the uncompressed one), the offset
    // and the size. The offset is taken before the data is appended and counts from the start of
    // the content.
    entries += encint(f.first.size()) + f.first + encint(0) + encint(content.size()) + encint(f.second.size());
    content += f.second;
  }
  std::string chunk = "PMGL";
  // The free space is what the 20-byte chunk header and the entries leave of the 4096 bytes, so
  // the entries must fit into that one chunk.
  put32(chunk, static_cast<uint32_t>(block - 20 - entries.size()));
  put32(chunk, 0);
  // Previous and next chunk are both -1, since this chunk is the only one.
  put32(chunk, 0xFFFFFFFF);
  put32(chunk, 0xFFFFFFFF);
  chunk += entries;
  // The free space ends with the entry count, 0: no quick-reference table.
  chunk.resize(block, '\0');

  std::string itsp = "ITSP";
  for (uint32_t v : {1u, 0x54u, 10u, static_cast<uint32_t>(block), 2u, 1u, 0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 1u,
                     0xFFFFFFFFu, lcid}) {
    put32(itsp, v);
  }
  // The signature, twelve dwords and these 32 bytes make 84, the 0x54 given as the header's
  // length.
  itsp += std::string(32, '\0');

  std::string f = "ITSF";
  put32(f, 3);
  put32(f, 0x60);
  put32(f, 1);
  put32(f, 0);
  put32(f, lcid);
  f += std::string(32, '\0');
  put64(f, 0);
  put64(f, 0);
  put64(f, 0x60);
  put64(f, itsp.size() + chunk.size());
  // The file header takes 0x60 bytes, the directory header 84 and the chunk 4096, so the content
  // begins at 4276 whatever files are given.
  put64(f, 0x60 + itsp.size() + chunk.size());
  return f + itsp + chunk + content;
}

// The text is in two pieces, one of 8-bit characters and one of UTF-16, which only the piece table
// in the table stream joins.
std::string doc(const std::string& latin, const std::string& body, const std::string& title,
                const std::string& author, bool encrypted) {
  std::string word(2048, '\0');
  auto put16_at = [&](size_t at, uint16_t v) {
    word[at] = static_cast<char>(v);
    word[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32_at = [&](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  put16_at(0, 0xA5EC);
  put16_at(2, 193);
  // Bit 0x0200 selects the stream "1Table" and so must go with the name used at the end; 0x0100
  // marks encryption, though the text is written plain either way.
  put16_at(10, static_cast<uint16_t>(0x0200 | (encrypted ? 0x0100 : 0)));
  put16_at(32, 14);   // csw
  put16_at(62, 22);   // cslw
  // The counts lead from one array to the next: 34 + 14 * 2 = 62, and 64 + 22 * 4 = 152. The
  // offset and length pairs then begin at 154.
  put16_at(152, 93);  // cbRgFcLcb
  // The 8-bit piece at byte 1024, the UTF-16 piece at 1280.
  std::string u16 = utf16le(body + "\x13 HYPERLINK code \x14shown\x15\r");
  size_t chars8 = latin.size(), chars16 = u16.size() / 2;
  // The first piece has the 256 bytes up to 1280; a longer latin would be overwritten by the
  // second.
  word.replace(1024, latin.size(), latin);
  word.replace(1280, u16.size(), u16);
  put32_at(word, 76, static_cast<uint32_t>(chars8 + chars16));  // ccpText
  std::string table(64, '\0');
  std::string clx = "\x02";
  std::string plc;
  // Two pieces need three positions, the last being the end of the text: 3 and 20 characters give
  // 0, 3 and 23.
  put32(plc, 0);
  put32(plc, static_cast<uint32_t>(chars8));
  put32(plc, static_cast<uint32_t>(chars8 + chars16));
  // Bit 30 marks the 8-bit piece, whose offset is stored doubled: 1024 becomes 0x40000800. The
  // UTF-16 offset is stored as it is.
  for (uint32_t fc : {(1024u * 2) | 0x40000000u, 1280u}) {
    plc += std::string(2, '\0');
    put32(plc, fc);
    plc += std::string(2, '\0');
  }
  put32(clx, static_cast<uint32_t>(plc.size()));
  clx += plc;
  // Pair 33 locates the piece table. It is written before clx is appended, while the table's size
  // is still the offset 64 at which clx will start.
  put32_at(word, 154 + 33 * 8, static_cast<uint32_t>(table.size()));
  put32_at(word, 154 + 33 * 8 + 4, static_cast<uint32_t>(clx.size()));
  table += clx;
  return compound({{"WordDocument", word}, {"1Table", table}}, title, author);
}

namespace {

// A workbook record: type and length in 16 bits each, then the data, so data must stay below 64
// KiB.
std::string biff(unsigned type, const std::string& data) {
  std::string r;
  r.push_back(static_cast<char>(type));
  r.push_back(static_cast<char>(type >> 8));
  r.push_back(static_cast<char>(data.size()));
  r.push_back(static_cast<char>(data.size() >> 8));
  return r + data;
}

std::string u16count(size_t n) { return std::string{static_cast<char>(n), static_cast<char>(n >> 8)}; }

}  // namespace

std::string xls(const std::string& sheet, const std::string& text, const std::string& title,
                const std::string& author, bool encrypted) {
  std::string wsheet = utf16le(sheet), wtext = utf16le(text);
  // Version 0x0600 and type 5: the globals of a BIFF8 workbook.
  std::string book = biff(0x809, std::string("\x00\x06\x05\x00", 4) + std::string(12, '\0'));
  // Only the record that announces encryption is added; the records after it stay readable.
  if (encrypted) book += biff(0x2F, std::string(6, '\0'));
  // The name's length is one byte in characters, hence the halving, and the flags byte 1 says that
  // they are 16-bit.
  book += biff(0x85, std::string(6, '\0') + std::string(1, static_cast<char>(wsheet.size() / 2)) + "\x01" + wsheet);
  // The second string breaks after its first character; its characters go
  // on in the CONTINUE after a fresh flags byte.
  std::string sst = std::string("\x02\0\0\0\x02\0\0\0", 8) + u16count(5) + std::string(1, '\0') + "first" +
                    u16count(wtext.size() / 2) + "\x01" + wtext.substr(0, 2);
  book += biff(0xFC, sst);
  // For "abc" the string table ends with "a" and this record holds the flags byte and "bc". text
  // must not be empty: substr(2) would throw.
  book += biff(0x3C, "\x01" + wtext.substr(2));
  // A cell with its string in the record itself and not in the shared table, so a reader has to
  // handle both.
  book += biff(0x204, std::string(6, '\0') + u16count(5) + std::string(1, '\0') + "label");
  book += biff(0x0A, "");
  return compound({{"Workbook", book}}, title, author);
}

namespace {

// A record's head is 8 bytes: version, a zero byte, the type and the body's size. Version 0xF
// marks a container, whose body is further records.
std::string ppt_record(unsigned version, unsigned type, const std::string& body) {
  std::string r;
  r.push_back(static_cast<char>(version));
  r.push_back('\0');
  r.push_back(static_cast<char>(type));
  r.push_back(static_cast<char>(type >> 8));
  put32(r, static_cast<uint32_t>(body.size()));
  return r + body;
}

}  // namespace

std::string ppt(const std::string& text, const std::string& title, const std::string& author) {
  // The document container holds UTF-16 text, 8-bit text and a string of type 0x0FBA. The slide
  // below holds a string of that same type, so only the container tells the two apart.
  std::string document = ppt_record(0xF, 0x03E8,
                                    ppt_record(0, 0x0FA0, utf16le(text)) + ppt_record(0, 0x0FA8, "bytes") +
                                        ppt_record(0, 0x0FBA, utf16le("not in a slide")));
  std::string slide = ppt_record(0xF, 0x03EE, ppt_record(0, 0x0FBA, utf16le("slide name")));
  return compound({{"PowerPoint Document", document + slide}}, title, author);
}

namespace {

// The UTF-16 units of a UTF-8 text, as four hex digits each (characters
// of the basic plane only, which every Korean text is).
std::string hex_units(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned cp = c;
    size_t n = 1;
    if (c >= 0xE0 && i + 2 < utf8.size()) {
      // The bytes EA B0 80 give A000 + 0C00 + 0 = AC00. A sequence cut off at the end fails the
      // length tests, and its bytes are taken one by one.
      cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < utf8.size()) {
      cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      n = 2;
    }
    char unit[8];
    snprintf(unit, sizeof unit, "%04X", cp & 0xFFFF);
    out += unit;
    i += n;
  }
  return out;
}

}  // namespace

std::string pdf(const std::string& body) {
  // Glyph numbers are the characters' UTF-16 units (Identity-H), and the
  // ToUnicode map gives each back unchanged; no font program is embedded,
  // which text extraction does not need.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
      "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n"
      "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  const std::string content = "BT /F1 12 Tf 72 720 Td <" + hex_units(body) + "> Tj ET";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  // An object's number is its place in this list plus 1, and the references inside the texts are
  // written out by hand, so a change of order must change them too.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Fixture /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>",
      stream(content),
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Fixture /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 1000 >>",
      stream(cmap),
      "<< /Type /FontDescriptor /FontName /Fixture /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
      "/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    // Taken before the object is appended, so it is the offset of its first byte; the first object
    // stands at 9, right after the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // The count includes the free entry 0, so eight objects give 9. Entries must be exactly 20
  // bytes, which is why a space precedes the newline.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string cp949(const std::string& utf8) { return recode("CP949", utf8); }

std::string utf16(const std::string& utf8, bool big_endian) {
  // The mark is written by hand, because iconv adds none when the byte order is part of the set's
  // name.
  return big_endian ? "\xFE\xFF" + recode("UTF-16BE", utf8) : "\xFF\xFE" + recode("UTF-16LE", utf8);
}

// Reads in binary mode, so bytes come back unchanged; a file that cannot be opened gives an empty
// string.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string gunzip(const std::string& gz) {
  z_stream z;
  memset(&z, 0, sizeof z);
  inflateInit2(&z, 15 + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[65536];
  int r = Z_OK;
  // Goes on while inflate makes progress and stops at the end of the stream or at an error.
  // Damaged or cut input gives what was decoded up to there.
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    // avail_out is what the call left unused, so only the bytes written this time are appended.
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

}  // namespace fixtures
