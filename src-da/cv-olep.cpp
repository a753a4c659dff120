/*
 * Fills a CvSummary from the first section of an OLE property set. The section's table of ids and
 * offsets is walked twice, first for the code page and then for the texts, because the code page
 * may be listed after strings that need it. Sizes and offsets come from the file, and le32()
 * checks nothing, so fits() has to pass before each read.
 */
#include "src-da/cv-olep.h"

#include <stdint.h>
#include <stdio.h>

#include "src-da/cv-charset.h"

namespace {

uint32_t le32(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Subtracting instead of adding avoids a wrapped sum: at 100 with n 0xFFFFFFFF in a 200-byte
// string compares n with 100 and fails.
bool fits(const std::string& s, size_t at, size_t n) { return at <= s.size() && n <= s.size() - at; }

// Text values stop at their first NUL.
std::string value_at(const std::string& s, size_t at, int codepage) {
  if (!fits(s, at, 8)) return std::string();
  uint32_t type = le32(s, at);
  uint32_t count = le32(s, at + 4);
  std::string out;
  // 0x1E is a byte string in the set's code page, its count in bytes.
  if (type == 0x1E && fits(s, at + 8, count)) {
    std::string bytes = s.substr(at + 8, count);
    bytes = bytes.substr(0, bytes.find('\0'));
    char cp[16];
    snprintf(cp, sizeof cp, "CP%d", codepage > 0 ? codepage : 1252);
    if (codepage == 65001) {
      // 65001 is UTF-8 already, so the bytes are taken unconverted.
      out = bytes;
    } else if (!cv_decode(cp, bytes.data(), bytes.size(), out)) {
      cv_decode("CP1252", bytes.data(), bytes.size(), out);
    }
  } else if (type == 0x1F && count <= 0x7FFFFFFF / 2 && fits(s, at + 8, static_cast<size_t>(count) * 2)) {
    // Here count is in 16-bit units, and only two zero bytes together end the text: 41 00 00 00
    // stops after one unit.
    size_t units = 0;
    while (units < count && (s[at + 8 + units * 2] != 0 || s[at + 9 + units * 2] != 0)) units++;
    cv_decode("UTF-16LE", s.data() + at + 8, units * 2, out);
  }
  return out;
}

}  // namespace

void cv_read_property_set(const std::string& s, CvSummary& summary) {
  // 48 bytes cover the 28-byte header, the first section's 16-byte id and its offset at 44.
  if (!fits(s, 0, 48) || static_cast<unsigned char>(s[0]) != 0xFE || static_cast<unsigned char>(s[1]) != 0xFF) return;
  if (le32(s, 24) < 1) return;
  size_t section = le32(s, 44);
  if (!fits(s, section, 8)) return;
  uint32_t count = le32(s, section + 4);
  if (count > 4096 || !fits(s, section + 8, static_cast<size_t>(count) * 8)) return;
  int codepage = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t id = le32(s, section + 8 + i * 8);
    // Entry offsets count from the section's start: section 48 and offset 24 give 72.
    size_t at = section + le32(s, section + 12 + i * 8);
    // The code page is a VT_I2 (0x02) whose value follows its type.
    if (id == 1 && fits(s, at, 6) && le32(s, at) == 2) {
      // Kept unsigned, as 65001 (bytes E9 FD) would be negative in a signed 16-bit value.
      codepage = static_cast<uint16_t>(static_cast<unsigned char>(s[at + 4]) | (static_cast<unsigned char>(s[at + 5]) << 8));
    }
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t id = le32(s, section + 8 + i * 8);
    size_t at = section + le32(s, section + 12 + i * 8);
    std::string* target = nullptr;
    switch (id) {
      case 2: target = &summary.title; break;
      case 3: target = &summary.subject; break;
      case 4: target = &summary.author; break;
      case 5: target = &summary.keywords; break;
      case 6: target = &summary.comments; break;
      case 7: target = &summary.templ; break;
      case 8: target = &summary.last; break;
      case 9: target = &summary.revision; break;
      case 18: target = &summary.program; break;
      default: break;
    }
    // A field that already has text keeps it, so of duplicate ids the first non-empty one wins.
    if (target != nullptr && target->empty()) *target = value_at(s, at, codepage);
  }
}
