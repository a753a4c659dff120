#include "tests/doc-fixtures/doc-fixtures.h"

#include <archive.h>
#include <archive_entry.h>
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

std::string zip_package(const Members& members) {
  char path[] = "/tmp/tqv-fixture-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  int error = 0;
  zip_t* z = zip_open(path, ZIP_TRUNCATE | ZIP_CREATE, &error);
  for (const auto& m : members) {
    zip_source_t* src = zip_source_buffer(z, m.second.data(), m.second.size(), 0);
    zip_int64_t at = zip_file_add(z, m.first.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (m.first == "mimetype") zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
  }
  zip_close(z);
  std::string out = read_file(path);
  unlink(path);
  return out;
}

namespace {

std::string libarchive_write(const Members& members, bool zip) {
  std::string buffer(1 << 20, '\0');
  for (const auto& m : members) buffer.resize(buffer.size() + m.second.size() + m.first.size() + 1024);
  size_t used = 0;
  struct archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
  }
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.first.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(m.second.size()));
    archive_write_header(a, e);
    archive_write_data(a, m.second.data(), m.second.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  buffer.resize(used);
  return buffer;
}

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

const char kTypes[] = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";

}  // namespace

std::string zip_archive(const Members& members) { return libarchive_write(members, true); }
std::string tar_archive(const Members& members) { return libarchive_write(members, false); }

std::string gzip(const std::string& data, const std::string& name) {
  z_stream z;
  memset(&z, 0, sizeof z);
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  gz_header h;
  memset(&h, 0, sizeof h);
  std::string stored = name;
  if (!name.empty()) h.name = reinterpret_cast<Bytef*>(stored.data());
  deflateSetHeader(&z, &h);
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
    m.push_back({"ppt/slides/slide" + std::to_string(i + 1) + ".xml",
                 "<?xml version=\"1.0\"?><p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>" + xml_escape(slides[i]) +
                     "</a:t></a:r></a:p></p:sld>"});
  }
  return zip_package(m);
}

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
  std::string hpf = "<?xml version=\"1.0\"?><opf:package xmlns:opf=\"o\"><opf:metadata><opf:title>" +
                    xml_escape(title) + "</opf:title><opf:meta name=\"creator\" content=\"text\">" +
                    xml_escape(author) + "</opf:meta></opf:metadata></opf:package>";
  return zip_package({{"mimetype", "application/hwp+zip"}, {"Contents/content.hpf", hpf},
                      {"Contents/section0.xml", section}});
}

std::string cp949(const std::string& utf8) {
  iconv_t cd = iconv_open("CP949", "UTF-8");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  char* o = out.data();
  size_t room = out.size();
  iconv(cd, &in, &left, &o, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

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
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

}  // namespace fixtures
