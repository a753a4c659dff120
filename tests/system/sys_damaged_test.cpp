// A folder of 300 damaged documents, scanned by the whole product: office
// documents, PDFs, HWP files and archives cut short or with bytes flipped,
// a zip bomb, an archive nested twenty deep, a PDF whose page tree holds
// 100,000 pages, and HWP files whose record sizes lie. The scan ends within
// its bound, each document has its record (what could be read of it, or
// none of its text with the failure in the log), the filter daemon's
// restarts are counted in the log, nothing is left hanging, and a good
// document beside them is found by its word.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/system/sys-product.h"

namespace {

using systest::Product;

void put16(std::string& s, uint32_t v) {
  s.push_back((char)v);
  s.push_back((char)(v >> 8));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// Bits in deflate's order: the least significant first.
struct BitWriter {
  std::string out;
  uint64_t acc = 0;
  int bits = 0;
  void put(uint32_t value, int count) {
    acc |= (uint64_t)value << bits;
    bits += count;
    while (bits >= 8) {
      out.push_back((char)(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  }
  // A Huffman code goes in with its first bit the most significant.
  void code(uint32_t value, int count) {
    uint32_t r = 0;
    for (int i = 0; i < count; i++) r |= ((value >> i) & 1) << (count - 1 - i);
    put(r, count);
  }
  void flush() {
    if (bits > 0) out.push_back((char)(acc & 0xFF));
    acc = 0;
    bits = 0;
  }
};

// A zip holding one member of size bytes of 'a', deflated as one literal
// and copies of 258 bytes a distance of one back (13 bits each in the
// fixed codes), so a gibibyte takes 6.5 MB and no time to make.
std::string zipBomb(const std::string& name, uint32_t size) {
  BitWriter w;
  w.put(1, 1);  // the last block
  w.put(1, 2);  // fixed codes
  w.code(0x30 + 'a', 8);
  uint32_t left = size - 1;
  while (left >= 258 + 3) {
    w.code(0xC5, 8);  // length 258 (code 285)
    w.code(0, 5);     // distance 1
    left -= 258;
  }
  while (left-- > 0) w.code(0x30 + 'a', 8);
  w.code(0, 7);  // end of block
  w.flush();
  // The CRC of 2^k bytes of 'a' is doubled up from one byte.
  uLong crc = crc32(0, (const Bytef*)"a", 1);
  uLong whole = 0;
  uint64_t have = 0;
  for (int bit = 0; bit < 32; bit++) {
    if (size & (1u << bit)) {
      whole = have == 0 ? crc : crc32_combine(whole, crc, (z_off_t)(1ull << bit));
      have += 1ull << bit;
    }
    crc = crc32_combine(crc, crc, (z_off_t)(1ull << bit));
  }
  // From the method on, the local and the central header hold the same
  // fields: deflated, no time, the CRC, both sizes, the name's length and
  // no extra field.
  auto shared = [&](std::string& h) {
    put16(h, 8);
    put32(h, 0);
    put32(h, (uint32_t)whole);
    put32(h, (uint32_t)w.out.size());
    put32(h, size);
    put16(h, (uint32_t)name.size());
    put16(h, 0);
  };
  std::string local = "PK\x03\x04";
  put16(local, 20);
  put16(local, 0);
  shared(local);
  local += name;
  std::string central = "PK\x01\x02";
  put16(central, 20);
  put16(central, 20);
  put16(central, 0);
  shared(central);
  put16(central, 0);
  put16(central, 0);
  put16(central, 0);
  put32(central, 0);
  put32(central, 0);
  central += name;
  std::string end = "PK\x05\x06";
  put16(end, 0);
  put16(end, 0);
  put16(end, 1);
  put16(end, 1);
  put32(end, (uint32_t)central.size());
  put32(end, (uint32_t)(local.size() + w.out.size()));
  put16(end, 0);
  return local + w.out + central + end;
}

// A PDF whose page tree holds pages empty pages: a hundred inner nodes of
// pages / 100 pages each, every object in the cross-reference table.
std::string pdfPageTree(int pages) {
  const int inner = 100, per = pages / inner;
  std::string body = "%PDF-1.4\n";
  std::vector<size_t> offsets = {0};
  auto object = [&](const std::string& text) {
    offsets.push_back(body.size());
    body += std::to_string(offsets.size() - 1) + " 0 obj\n" + text + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < inner; i++) kids += std::to_string(3 + i) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(inner * per) + " >>");
  int firstPage = 3 + inner;
  for (int i = 0; i < inner; i++) {
    std::string k;
    for (int j = 0; j < per; j++) k += std::to_string(firstPage + i * per + j) + " 0 R ";
    object("<< /Type /Pages /Parent 2 0 R /Kids [" + k + "] /Count " + std::to_string(per) + " >>");
  }
  for (int i = 0; i < inner; i++)
    for (int j = 0; j < per; j++)
      object("<< /Type /Page /Parent " + std::to_string(3 + i) + " 0 R /MediaBox [0 0 10 10] >>");
  size_t xref = body.size();
  body += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t i = 1; i < offsets.size(); i++) {
    snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    body += line;
  }
  body += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return body;
}

// An HWP 5 file whose record header at the first occurrence of header
// claims size (0xFFF: the extended size that follows it).
std::string hwpLying(uint32_t header, uint32_t size, uint32_t extended) {
  std::string doc = fixtures::hwp5("거짓 크기", "제목", "작성자", false);
  std::string find;
  put32(find, header);
  size_t at = doc.find(find);
  if (at == std::string::npos) return doc;
  std::string replace;
  put32(replace, (header & 0xFFFFF) | (size << 20));
  doc.replace(at, 4, replace);
  if (size == 0xFFF) {
    std::string big;
    put32(big, extended);
    doc.replace(at + 4, 4, big);
  }
  return doc;
}

struct Damaged {
  std::string name, bytes;
};

std::vector<Damaged> damagedDocuments() {
  const std::string text = "손상된 문서의 본문 내용";
  std::vector<std::pair<std::string, std::string>> good = {
      {"docx", fixtures::docx(text, "제목", "작성자")},
      {"xlsx", fixtures::xlsx(text, "시트", "제목", "작성자")},
      {"pptx", fixtures::pptx({text, text}, "제목", "작성자")},
      {"odt", fixtures::odt(text, "제목", "작성자")},
      {"hwpx", fixtures::hwpx(text, "제목", "작성자")},
      {"hwp", fixtures::hwp5(text, "제목", "작성자", true)},
      {"hwd", fixtures::hwp5(text, "제목", "작성자", false)},
      {"pdf", fixtures::pdf(text)},
      {"doc", fixtures::doc("latin", text, "제목", "작성자")},
      {"xls", fixtures::xls("시트", text, "제목", "작성자")},
      {"ppt", fixtures::ppt(text, "제목", "작성자")},
      {"rtf", "{\\rtf1\\ansi\\ansicpg949 {\\fonttbl{\\f0 Batang;}}\\f0 " + fixtures::cp949(text) + "\\par}"},
      {"zip", fixtures::zip_archive({{"a.txt", text}, {"b.docx", fixtures::docx(text, "", "")}})},
      {"tar", fixtures::tar_archive({{"a.txt", text}})},
  };
  std::vector<Damaged> out;
  std::mt19937 random(20261218);
  for (const auto& [ext, bytes] : good) {
    // Cut short at ten places, from the first bytes to the last.
    for (int k = 0; k < 10; k++) {
      size_t keep = bytes.size() * (size_t)(1 + 10 * k) / 100;
      out.push_back({"cut" + std::to_string(k) + "." + ext, bytes.substr(0, keep)});
    }
    // Bytes flipped: one, a few, many; in the header or anywhere.
    for (int k = 0; k < 10; k++) {
      std::string b = bytes;
      int flips = k < 3 ? 1 : k < 7 ? 8 : 64;
      size_t span = k % 3 == 0 ? std::min<size_t>(b.size(), 64) : b.size();
      for (int f = 0; f < flips; f++) b[random() % span] ^= (char)(1 + random() % 255);
      out.push_back({"flip" + std::to_string(k) + "." + ext, b});
    }
    // Nothing but the first byte.
    out.push_back({"one." + ext, bytes.substr(0, 1)});
  }
  std::string nested = "바닥 문서";
  for (int depth = 0; depth < 20; depth++)
    nested = fixtures::zip_archive({{depth == 0 ? "bottom.txt" : "inner" + std::to_string(depth) + ".zip", nested}});
  out.push_back({"nested20.zip", nested});
  out.push_back({"bomb.zip", zipBomb("zeros.txt", 1u << 30)});
  out.push_back({"bomb.docx", zipBomb("word/document.xml", 1u << 30)});
  out.push_back({"pages100k.pdf", pdfPageTree(100000)});
  // The paragraph header claims 4,094 bytes, more than the stream holds;
  // the text record an extended size of almost 4 GiB.
  out.push_back({"lying1.hwp", hwpLying(0x42 | (22u << 20), 0xFFE, 0)});
  out.push_back({"lying2.hwp", hwpLying(0x42 | (22u << 20), 0xFFF, 0xFFFFFFF0u)});
  return out;
}

// The log's lines of the scan for path: from its "B add: " line to the
// next file's.
std::string scanLines(const std::string& log, const std::string& path) {
  size_t at = log.find("B add: " + path + "\n");
  if (at == std::string::npos) return "";
  size_t next = log.find("B add: ", at + 7);
  return log.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// The filter's time-out for this test, out of reach of any conversion a
// loaded machine slows down: what bounds a damaged document here is the
// workers' processor limit, which load does not stretch, and a document
// that held the filter to it shows as "cpu limit", whatever the load.
constexpr const char* kFilterTimeoutOutOfReach = "TQV_FILTER_TIMEOUT=3600";

TEST(SystemDamagedDocuments, ScanEndsEachIsRecordedAndNothingHangs) {
  Product p("sys-damaged");
  ASSERT_TRUE(p.ready);
  std::vector<Damaged> docs = damagedDocuments();
  ASSERT_EQ(docs.size(), 300u);
  for (const Damaged& d : docs) systest::writeWhole(p.docs + "/bad/" + d.name, d.bytes);
  std::string good = p.docs + "/good.docx";
  systest::writeWhole(good, fixtures::docx("멀쩡한 문서 qzsound", "", ""));

  p.env.push_back(kFilterTimeoutOutOfReach);
  ASSERT_TRUE(p.start()) << systest::readWhole(p.base + "/tqv.out");
  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.scanNow());
  // A bound for a hang only: an idle machine scans these in 40 s, a loaded
  // one in minutes. What held the filter is counted below by its statuses
  // and restarts, not by the clock.
  ASSERT_TRUE(systest::waitFor(600, [&] {
    return p.passesEnded() >= 1 && p.status("IS_FULL_SCAN_STATE") == "NO";
  })) << p.log().substr(0, 20000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  // Each document has its record, and its line of the scan in the log
  // ("B add: <path>") is followed by the length of the text read from it
  // (none, for what reads as an empty document) or by the status of its
  // failure.
  std::string log = p.log();
  int withText = 0, empty = 0, refused = 0;
  for (const Damaged& d : docs) {
    std::string path = p.docs + "/bad/" + d.name, body;
    bool recorded = false;
    for (int table : {0, 1}) recorded = recorded || p.field(table, path, "BODY", &body);
    EXPECT_TRUE(recorded) << "no record of " << d.name;
    std::string lines = scanLines(log, path);
    bool error = lines.find("Error: ") != std::string::npos;
    bool length = lines.find("Get body: len = ") != std::string::npos;
    EXPECT_TRUE(error || length) << d.name << ": neither its text's length nor a status in the log:\n" << lines;
    if (error)
      refused++;
    else if (lines.find("Get body: len = 0\n") != std::string::npos)
      empty++;
    else
      withText++;
  }
  // What no reader can take is refused with its status: packages cut to
  // their first bytes, lying records, and archives whose budgets leave
  // nothing to read.
  for (const char* name : {"cut0.docx", "cut0.xlsx", "cut0.pptx", "cut0.odt", "cut0.hwpx", "lying1.hwp",
                           "lying2.hwp", "bomb.zip", "bomb.docx", "nested20.zip"})
    EXPECT_NE(scanLines(log, p.docs + "/bad/" + name).find("Error: "), std::string::npos) << name;
  std::vector<std::string> keys;
  int total = 0;
  EXPECT_TRUE(p.search("qzsound", &keys, &total));
  EXPECT_EQ(keys, std::vector<std::string>{good});

  // The filter daemon's restarts are in the log, numbered in order, and
  // each is one of those due every 100 documents: no request went
  // unanswered ("TXF killed after a failed request"), and no damaged
  // document held a worker to its processor or time limit.
  int restarts = 0;
  for (size_t at = 0; (at = log.find("TXF killed", at)) != std::string::npos; at++) {
    size_t number = log.find("(restart ", at);
    ASSERT_NE(number, std::string::npos);
    EXPECT_EQ(atoi(log.c_str() + number + 9), ++restarts) << log.substr(at, 200);
    const std::string due = "TXF killed (restart ";
    EXPECT_EQ(log.compare(at, due.size(), due), 0) << log.substr(at, 200);
  }
  EXPECT_GE(restarts, (int)docs.size() / 100);
  for (const char* held : {"Cannot filter (cpu limit)", "Cannot filter (time limit)", "filter time out"})
    for (size_t at = 0; (at = log.find(held, at)) != std::string::npos; at++)
      ADD_FAILURE() << held << ":\n" << log.substr(std::min(log.rfind("B add: ", at), at), 400);
  printf("damaged documents: %d with text, %d empty, %d refused with their status; %d filter restarts; "
         "scan %.1f s\n",
         withText, empty, refused, restarts, seconds);

  // Nothing hangs: the product quits within its bound and leaves no
  // process, the filter daemon's workers included.
  EXPECT_TRUE(p.quit());
  EXPECT_TRUE(systest::waitFor(30, [&] { return p.rootProcesses().empty(); }));
  for (const std::string& r : p.sanitizerReports()) ADD_FAILURE() << r;
}

}  // namespace
