// Console dumps of posting pages: exact texts, the slot window, and pages
// whose headers lie.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-rpage.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "tests/sys/sy-stream_capture.h"

namespace {

// Record pages live in a frame of their own, which their changes mark,
// zero before their format as the buffer cache hands a new page out (a
// lying header makes the dump read slot entries the format never wrote).
struct Image {
  std::unique_ptr<C_PAGE_IMAGE> frame = std::make_unique<C_PAGE_IMAGE>();
  Image() { memset(frame->page, 0, BCACHE_PAGE_SIZE); }
  uint8_t* data() { return frame->page; }
};

struct Page {
  Image img;
  char msg[SY_MSG_SIZE];
  explicit Page(int32_t id) {
    // The frame header and the page format get the same file number, 3, and the same id, which the
    // dump prints in its first and last lines.
    buf_set_header(img.frame.get(), 1, BUF_FIXED, 0, 1, 0, 0, id, 3);
    rpage_init(img.data(), 3, id);
  }
  // Returns the slot the record took. A chain record starts with the next page's id,
  // little-endian, written over the 0xAB filler, so its length must be at least 4.
  int add(int length, bool chain, int32_t next = -1) {
    std::vector<uint8_t> r((size_t)length, 0xAB);
    if (chain) sy_put_le32(r.data(), (uint32_t)next);
    int slot, used;
    EXPECT_EQ(rpage_add_record(msg, img.data(), r.data(), length, &slot, &used), 0) << msg;
    if (chain) page_set_record_flags(img.data(), slot, FPST_CHAIN_FLAG);
    return slot;
  }
};

TEST(FpstDumpPage, PlainChainAndFreeSlots) {
  Page p(0x20005);
  p.add(40, false);
  // 0x20009 is 131081, the next page the dump shows for this slot. Of the 116 bytes, 16 are chain
  // header, which leaves 100, or 25 units of 4.
  const int s1 = p.add(116, true, 0x20009);
  p.add(12, false);
  int freed;
  // The deleted record's slot stays in the slot table: the dump counts three used slots but two
  // records, and prints slot 2 as dashes.
  ASSERT_EQ(rpage_delete_record(p.msg, p.img.data(), 2, &freed), 0);
  ASSERT_EQ(s1, 1);
  const std::string out = capture([&](FILE* f) { fpst_dump_page_to(f, p.img.data(), 4, 0); });
  const int free_space = page_free_space(p.img.data());
  char tail[200];
  snprintf(tail, sizeof tail,
           "   Free Space = %d  (Next Free Offset = %d)\n"
           "   m_used_slot_count = 3,  m_rid_count = 2\n"
           "   ##### end of page 131077 #####\n",
           free_space, page_used_bytes(p.img.data()));
  EXPECT_EQ(out,
            "   ##### start of page 131077 (m_rid_count=2) #####\n"
            "   Slot   0 (04064[00000]) : 40(=4*10)\n"
            "   Slot   1 (04060[00040]) : 116[16(131081) + 100(=4*25))] \n"
            "   Slot   2 : ---\n" +
                std::string(tail));
}

TEST(FpstDumpPage, SlotLimitShowsBothEndsOnce) {
  Page p(0x20001);
  for (int i = 0; i < 10; i++) p.add(8, false);
  // Reads the slot numbers back in print order; atoi skips the padding before each number.
  auto slots_of = [&](int limit) {
    const std::string out = capture([&](FILE* f) { fpst_dump_page_to(f, p.img.data(), 2, limit); });
    std::vector<int> got;
    for (size_t at = out.find("Slot "); at != std::string::npos; at = out.find("Slot ", at + 1))
      got.push_back(atoi(out.c_str() + at + 5));
    return got;
  };
  // A limit of 3 shows three slots from each end. With 6 the ends overlap, 0 to 5 and 4 to 9, yet
  // slots 4 and 5 must appear once.
  EXPECT_EQ(slots_of(3), (std::vector<int>{0, 1, 2, 7, 8, 9}));
  EXPECT_EQ(slots_of(6), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(slots_of(20), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // A limit of 0 means no limit.
  EXPECT_EQ(slots_of(0).size(), 10u);
}

TEST(FpstDumpPage, LyingHeaderStaysInsideThePage) {
  Page p(0x20001);
  p.add(8, false);
  sy_put_le16(p.img.data() + RPAGE_USED_SLOTS, 0x7FFF);  // far more slots than fit
  const std::string out = capture([&](FILE* f) { fpst_dump_page_to(f, p.img.data(), 0, 0); });
  // The real slot must still be printed, and a unit size of 0 must come out as 0*0 instead of
  // being divided by.
  EXPECT_NE(out.find("Slot   0 (04064[00000]) : 8(=0*0)"), std::string::npos);
  EXPECT_NE(out.find("##### end of page 131073 #####"), std::string::npos);
}

}  // namespace
