/*
 * Works out a document's format from its bytes alone, and turns format codes into display names
 * and archive kinds. cv_detect tries signatures in a fixed order and returns at the first hit. The
 * OLE2 and ZIP signatures only name a container, so helpers open it and tell the formats apart by
 * its member names. Bytes that match no signature count as text if they pass the UTF-16 test or
 * hold no NUL in their head, and are then split into MHT, HTML and plain text.
 */
#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "src-da/cv-doc.h"
#include "src-da/cv-format.h"
#include "src-da/cv-ole.h"
#include "src-da/cv-zip.h"

namespace {

// How much of the start decides whether bytes are text.
constexpr size_t kTextHead = 4096;

// The length is passed in because a signature may hold a NUL, as the binary DXF one does, where
// strlen would stop short.
bool starts(const unsigned char* d, size_t n, const char* sig, size_t len) {
  return n >= len && memcmp(d, sig, len) == 0;
}

// Whether needle occurs, ignoring case, in the first limit bytes.
bool near_start(const unsigned char* d, size_t n, const char* needle, size_t limit) {
  size_t look = n < limit ? n : limit;
  size_t len = strlen(needle);
  // The whole needle must lie inside the window: with a limit of 1024, the five bytes of "%PDF-"
  // are found at offset 1019 at the latest.
  for (size_t i = 0; i + len <= look; i++) {
    if (strncasecmp(reinterpret_cast<const char*>(d + i), needle, len) == 0) return true;
  }
  return false;
}

bool tar_header(const unsigned char* d, size_t n) {
  if (n < 512) return false;
  if (memcmp(d + 257, "ustar", 5) == 0) return true;
  if (d[0] == 0) return false;
  // A v7 header: the octal checksum of the block with its own field blank.
  unsigned long stored = 0;
  int digits = 0;
  // Blanks and NULs before the number are skipped and the first one after it ends it; any other
  // byte refuses the header. The field "005341", NUL, blank gives 2785.
  for (int i = 148; i < 156; i++) {
    if (d[i] >= '0' && d[i] <= '7') {
      stored = stored * 8 + (d[i] - '0');
      digits++;
    } else if (d[i] != ' ' && d[i] != 0) {
      return false;
    } else if (digits > 0) {
      break;
    }
  }
  if (digits == 0) return false;
  unsigned long sum = 0;
  // The eight bytes of the checksum field count as blanks, so they add 256 whatever they hold.
  for (int i = 0; i < 512; i++) sum += (i >= 148 && i < 156) ? ' ' : d[i];
  return sum == stored;
}

// The encrypted pair is tested before the document streams. A FileHeader stream alone does not
// make an HWP file: its content must begin with the HWP signature, else the later tests still run.
// A container with none of the known streams stays plain OLE2.
CvFormat ole_format(const unsigned char* d, size_t n) {
  CvOle ole;
  if (!ole.open(d, n)) return CV_FMT_UNKNOWN;
  if (ole.has("EncryptionInfo") && ole.has("EncryptedPackage")) return CV_FMT_OOXML_ENCRYPTED;
  if (ole.has("FileHeader")) {
    std::string head;
    if (ole.read("FileHeader", head, nullptr) == 0 && head.compare(0, 17, "HWP Document File") == 0) {
      return CV_FMT_HWP5;
    }
  }
  if (ole.has("WordDocument")) return CV_FMT_DOC;
  if (ole.has("Workbook") || ole.has("Book")) return CV_FMT_XLS;
  if (ole.has("PowerPoint Document")) return CV_FMT_PPT;
  return CV_FMT_OLE2;
}

CvFormat zip_format(const unsigned char* d, size_t n) {
  CvZip z;
  // The signature has already matched, so an archive that does not open is still reported as ZIP.
  if (!z.open(d, n)) return CV_FMT_ZIP;
  if (z.has("mimetype")) {
    CvDoc scratch;
    std::string type;
    if (z.read("mimetype", type, scratch, 256) == 0) {
      while (!type.empty() && isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
      if (type == "application/hwp+zip") return CV_FMT_HWPX;
      if (type == "application/vnd.oasis.opendocument.text") return CV_FMT_ODT;
      if (type == "application/vnd.oasis.opendocument.spreadsheet") return CV_FMT_ODS;
      if (type == "application/vnd.oasis.opendocument.presentation") return CV_FMT_ODP;
    }
  }
  if (z.has("[Content_Types].xml")) {
    // A pass of its own, so that an .fdseq member decides even when a word/, xl/ or ppt/ name
    // comes before it.
    for (const std::string& name : z.names()) {
      if (name.size() > 6 && name.compare(name.size() - 6, 6, ".fdseq") == 0) return CV_FMT_DWFX;
    }
    for (const std::string& name : z.names()) {
      if (name.compare(0, 5, "word/") == 0) return CV_FMT_DOCX;
      if (name.compare(0, 3, "xl/") == 0) return CV_FMT_XLSX;
      if (name.compare(0, 4, "ppt/") == 0) return CV_FMT_PPTX;
    }
  }
  return CV_FMT_ZIP;
}

bool dxf_ascii(const unsigned char* d, size_t n) {
  // The first group pair: the code 0, then the value SECTION.
  size_t i = 0;
  while (i < n && isspace(d[i])) i++;
  if (i >= n || d[i] != '0') return false;
  i++;
  while (i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r')) i++;
  // The code must stand alone on its line: "  0\r\nSECTION" passes, "0 SECTION" does not.
  if (i >= n || d[i] != '\n') return false;
  while (i < n && isspace(d[i])) i++;
  return n - i >= 7 && memcmp(d + i, "SECTION", 7) == 0;
}

// UTF-16 with its byte-order mark: text unless its head holds a NUL unit
// or a surrogate out of its pair, which no text has (a UTF-32 mark, FF FE
// 00 00, fails here at once).
bool utf16_text(const unsigned char* d, size_t n) {
  if (n < 2) return false;
  bool le = d[0] == 0xFF && d[1] == 0xFE;
  if (!le && !(d[0] == 0xFE && d[1] == 0xFF)) return false;
  size_t head = n < kTextHead ? n : kTextHead;
  bool high = false;  // the unit before was a high surrogate
  for (size_t i = 2; i + 1 < head; i += 2) {
    unsigned u = le ? d[i] | (d[i + 1] << 8) : (d[i] << 8) | d[i + 1];
    if (u == 0) return false;
    bool low = u >= 0xDC00 && u <= 0xDFFF;
    // One comparison catches both faults: a low surrogate with no high one before it, and a high
    // one not followed by a low. D83D DE00 passes; D83D 0041 fails at its second unit.
    if (low != high) return false;
    high = u >= 0xD800 && u <= 0xDBFF;
  }
  // A high surrogate as the last unit looked at is accepted, since its partner may lie past the
  // head.
  return true;
}

bool mime_related(const unsigned char* d, size_t n) {
  // A header line first, then a multipart/related type in the head.
  size_t i = 0;
  while (i < n && i < 80 && (isalnum(d[i]) || d[i] == '-')) i++;
  if (i == 0 || i >= n || d[i] != ':') return false;
  return near_start(d, n, "multipart/related", 8192);
}

}  // namespace

CvFormat cv_detect(const unsigned char* d, size_t n) {
  if (n == 0) return CV_FMT_UNKNOWN;
  // Tested first because the mark may stand anywhere in the first 1024 bytes, so it wins over a
  // signature at offset 0.
  if (near_start(d, n, "%PDF-", 1024)) return CV_FMT_PDF;
  if (starts(d, n, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return ole_format(d, n);
  if (starts(d, n, "PK\x03\x04", 4) || starts(d, n, "PK\x05\x06", 4)) return zip_format(d, n);
  if (starts(d, n, "(DWF V", 6)) return CV_FMT_DWF;
  if (starts(d, n, "\x1F\x8B", 2)) return CV_FMT_GZIP;
  if (tar_header(d, n)) return CV_FMT_TAR;
  if (starts(d, n, "HWP Document File V3.00 \x1A\x01\x02\x03\x04\x05", 30)) return CV_FMT_HWP3;
  if (starts(d, n, "{\\rtf", 5)) return CV_FMT_RTF;
  if (starts(d, n, "ITSF", 4)) return CV_FMT_CHM;
  if (n >= 6 && memcmp(d, "AC10", 4) == 0 && isdigit(d[4]) && isdigit(d[5])) return CV_FMT_DWG;
  if (starts(d, n, "AutoCAD Binary DXF\r\n\x1A\x00", 22) || dxf_ascii(d, n)) return CV_FMT_DXF;
  // Text in UTF-16 has NUL bytes in every ASCII character; its mark tells
  // it from binary data before the NUL test would refuse it.
  if (utf16_text(d, n)) return CV_FMT_TEXT;
  size_t head = n < kTextHead ? n : kTextHead;
  if (memchr(d, 0, head) != nullptr) return CV_FMT_UNKNOWN;
  // MHT goes before HTML, because the page inside a web archive can put "<html" within the first
  // 1024 bytes too.
  if (mime_related(d, n)) return CV_FMT_MHT;
  if (near_start(d, n, "<html", 1024) || near_start(d, n, "<!doctype html", 1024) ||
      near_start(d, n, "<head", 1024)) {
    return CV_FMT_HTML;
  }
  return CV_FMT_TEXT;
}

const char* cv_format_name(int format) {
  switch (format) {
    case CV_FMT_TEXT: return "Plain Text";
    case CV_FMT_HTML: return "HTML";
    case CV_FMT_PDF: return "PDF";
    case CV_FMT_DOCX: return "Word Document (OOXML)";
    case CV_FMT_XLSX: return "Excel Workbook (OOXML)";
    case CV_FMT_PPTX: return "PowerPoint Presentation (OOXML)";
    case CV_FMT_OOXML_ENCRYPTED: return "Encrypted OOXML Document";
    case CV_FMT_HWP5: return "HWP 5.x Document";
    case CV_FMT_HWPX: return "HWPX Document";
    case CV_FMT_HWP3: return "HWP 3.x Document";
    case CV_FMT_DOC: return "Word Document";
    case CV_FMT_XLS: return "Excel Workbook";
    case CV_FMT_PPT: return "PowerPoint Presentation";
    case CV_FMT_OLE2: return "OLE2 Compound File";
    case CV_FMT_RTF: return "Rich Text Format";
    case CV_FMT_CHM: return "Compiled HTML Help";
    case CV_FMT_MHT: return "MHTML Web Archive";
    case CV_FMT_DXF: return "AutoCAD DXF";
    case CV_FMT_DWF: return "Design Web Format";
    case CV_FMT_DWFX: return "Design Web Format (DWFx)";
    case CV_FMT_DWG: return "AutoCAD Drawing";
    case CV_FMT_ODT: return "OpenDocument Text";
    case CV_FMT_ODS: return "OpenDocument Spreadsheet";
    case CV_FMT_ODP: return "OpenDocument Presentation";
    case CV_FMT_ZIP: return "ZIP Archive";
    case CV_FMT_TAR: return "TAR Archive";
    case CV_FMT_GZIP: return "GZIP File";
    default: return "Unknown File Format";
  }
}

int cv_archive_kind(int format) {
  // Both bounds belong to the range: 13199 gives 1, 13200 gives 0.
  if (format >= 13100 && format <= 13199) return 1;
  if (format >= 17900 && format <= 17999) return 2;
  if (format >= 18000 && format <= 18099) return 3;
  return 0;
}
