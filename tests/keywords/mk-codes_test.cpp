#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "keywords/mk-codes.h"
#include "keywords/mk-stackprof.h"

TEST(MkCodes, CompareCopyAndMeasure) {
  const uint32_t a[] = {0xB0A1, 0x41, 0};
  const uint32_t prefix[] = {0xB0A1, 0};
  uint32_t buf[8];
  EXPECT_EQ(mardok_cmp32(a, mardok_copy32(buf, a)), 0);
  EXPECT_EQ(mardok_cmp32(a, prefix), 0x41);  // the first extra code
  EXPECT_EQ(mardok_cmp32(prefix, a), -0x41);
  EXPECT_EQ(mardok_ncmp32(a, prefix, 1), 0);
  EXPECT_EQ(mardok_ncmp32(a, buf, 100), 0);  // n past both ends: as compare
  EXPECT_EQ(mardok_len32(a), 2);
  const uint16_t s16[] = {0x41, 0x42, 0x43, 0};
  uint16_t r16[8];
  mardok_reverse16(r16, s16);
  EXPECT_EQ(r16[0], 0x43);
  EXPECT_EQ(r16[2], 0x41);
  EXPECT_EQ(r16[3], 0);
  mardok_ncopy16(r16, s16, 2);
  EXPECT_EQ(mardok_len16(r16), 2);
  uint16_t cat[8] = {0x41, 0};
  EXPECT_EQ(mardok_len16(mardok_append16(cat, s16)), 4);
  uint32_t wide[8];
  mardok_widen_n(wide, s16, 3);
  EXPECT_EQ(wide[2], 0x43u);
  EXPECT_EQ(wide[3], 0u);
  // Compare with bytes: low bytes as signed values.
  const uint16_t k[] = {0xB0A1, 0};
  EXPECT_EQ(mardok_cmp_bytes16(k, "\xA1"), 0);
  EXPECT_LT(mardok_cmp_bytes32(a, "\xA1" "B"), 0);
}

TEST(MkCodes, ByteForms) {
  const uint32_t codes[] = {0xB0A1, 0x41, 0x00A1, 0};
  char out[16];
  int n = 0;
  mardok_32_to_bytes_count(out, &n, codes);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(out), std::string("\xB0\xA1" "A" "\xA1"));
  mardok_code_to_bytes(out, 0xB0A1);
  EXPECT_STREQ(out, "\xB0\xA1");
  mardok_code_to_bytes(out, 0x41);
  EXPECT_STREQ(out, "A");

  uint32_t back[8];
  mardok_bytes_to32(back, "\xB0\xA1" "A");
  EXPECT_EQ(back[0], 0xB0A1u);
  EXPECT_EQ(back[1], 0x41u);
  EXPECT_EQ(back[2], 0u);
  uint16_t b16[8];
  int cut = 0;
  EXPECT_EQ(mardok_bytes_to16_end(b16, "A\xB0", &cut), 1);
  EXPECT_EQ(cut, 1);
  EXPECT_EQ(mardok_bytes_to16_end(b16, "A\xB0\xA1", &cut), 2);
  EXPECT_EQ(cut, 0);

  const uint16_t s16[] = {0xB0A1, 0x41, 0x42, 0};
  mardok_n16_to_bytes(out, s16, 2);
  EXPECT_STREQ(out, "\xB0\xA1" "A");
  memset(out, 'x', sizeof out);
  mardok_16_to_bytes_from(out, 1, s16, 1);
  EXPECT_STREQ(out + 1, "AB");
  EXPECT_EQ(out[0], 'x');
}

TEST(MkCodes, Find) {
  const uint16_t text[] = {1, 2, 3, 2, 3, 4, 0};
  const uint16_t pat[] = {3, 4, 0};
  const uint16_t empty[] = {0};
  const uint16_t longer[] = {1, 2, 3, 2, 3, 4, 5, 0};
  EXPECT_EQ(mardok_find16(text, pat), text + 4);
  EXPECT_EQ(mardok_find16(text, empty), text);
  EXPECT_EQ(mardok_find16(text, longer), nullptr);
}

TEST(MkCodes, ReadLineDropsItsLastByte) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fputs("\xB0\xA1" "A\nBC", f);
  rewind(f);
  uint16_t line[1024];
  ASSERT_NE(mardok_read_line16(line, f), nullptr);
  EXPECT_EQ(line[0], 0xB0A1);
  EXPECT_EQ(line[1], 0x41);
  EXPECT_EQ(line[2], 0);
  ASSERT_NE(mardok_read_line16(line, f), nullptr);  // a last line loses its last character
  EXPECT_EQ(line[0], 'B');
  EXPECT_EQ(line[1], 0);
  EXPECT_EQ(mardok_read_line16(line, f), nullptr);
  fclose(f);
}

namespace {

int depth_probe(mardok_stack_profile* p, int n) {
  volatile char pad[2048];
  pad[0] = (char)n;
  mardok_prof_probe(p);
  return n == 0 ? pad[0] : depth_probe(p, n - 1) + pad[0];
}

}  // namespace

// The stack lives far above 4 GiB on x86-64: the page numbers and addresses
// the profiler keeps must be 64-bit.
TEST(MkStackProfile, MeasuresStacksAbove4GiB) {
  auto p = std::make_unique<mardok_stack_profile>();
  mardok_prof_reset(p.get());
  volatile char here = 0;
  uint64_t address = (uint64_t)(uintptr_t)&here;
  ASSERT_GT(address, 0xFFFFFFFFull) << "this check needs a stack above 4 GiB";
  // This frame is recorded itself: the deeper frames start some 2 KiB
  // below it, which is in the page below whenever it sits near a page's
  // lower end.
  mardok_prof_record(p.get(), address);
  depth_probe(p.get(), 40);  // about 80 KiB of stack
  EXPECT_EQ(p->missed, 0);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  mardok_prof_report(p.get(), out);
  fclose(out);
  std::string report(text, size);
  free(text);
  // The page of this frame appears with its full address.
  char page[32];
  snprintf(page, sizeof page, "%016llX:", (unsigned long long)((address >> 14 << 14) + 0x3FFF));
  EXPECT_NE(report.find(page), std::string::npos) << report;
  double kb = 0;
  const char* at = strstr(report.c_str(), "Estim. Stack Usage = ");
  ASSERT_NE(at, nullptr) << report;
  sscanf(at, "Estim. Stack Usage = %lf KB", &kb);
  EXPECT_GT(kb, 60.0);
  EXPECT_LT(kb, 1024.0);

  // A probe far outside the window is counted as missed, not stored.
  mardok_prof_record(p.get(), address + (1ull << 40));
  EXPECT_EQ(p->missed, 1);
}
