/*
 * Checks the layout of a record page and the calls that change it, on pages held in memory.
 * Records lie end to end from offset 0, their space rounded up to 4 bytes, while the slot
 * directory grows down towards them from offset 4068 with 4 bytes per slot; the free space is the
 * gap between. A delete closes the hole but keeps the slot entry for reuse, so other records keep
 * their slot numbers when their bytes move. The tests build a Page, change it through the rpage
 * calls and compare bytes, counters and the verdict of rpage_check.
 */
#include "src-ts/ts-rpage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"

namespace {

// A page in a frame of its own, as the cache hands it out; the frame header
// in front of the image carries marks that only the dirty byte may change,
// and the bytes right behind the image must stay as they were.
struct Page {
  C_PAGE_IMAGE frame;
  uint8_t behind[64];
  // Points into this object's own frame, so a Page has to stay where it is; the test cases get it
  // by reference.
  uint8_t* bytes = frame.page;
  char msg[SY_MSG_SIZE] = "";
  // The default id 0x00020005 is the 131077 that the expected messages contain.
  explicit Page(int32_t id = 0x00020005) {
    // The fill comes before rpage_init, so bytes that the format does not write can be recognised
    // later by their 0xA5.
    memset(bytes, 0xA5, RPAGE_SIZE);
    memset(behind, 0x5A, sizeof behind);
    buf_set_header(&frame, 1, BUF_FIXED, 0, 1, 0, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A);
    rpage_init(bytes, 17, id);
  }
  uint8_t* p() { return bytes; }
  int add(const std::string& s, int* used = nullptr) {
    int slot = -1;
    EXPECT_EQ(rpage_add_record(msg, bytes, s.data(), (int)s.size(), &slot, used), 0) << msg;
    return slot;
  }
  std::string rec(int slot) {
    uint8_t* r = page_record_ptr(bytes, slot);
    return r ? std::string((char*)r, page_record_length(bytes, slot)) : std::string("<none>");
  }
  // Leaves out the dirty byte, the one header field that page changes may touch; dirty() covers
  // that.
  bool guard_intact() const {
    return frame.volume_id == 0x5A5A5A5A && frame.m_page_id == 0x5A5A5A5A && frame.file_no == 0x5A5A5A5A &&
           frame.ref_count == 1 && frame.status == BUF_FIXED &&
           std::all_of(behind, behind + sizeof behind, [](uint8_t v) { return v == 0x5A; });
  }
  // Reads and clears the mark in one step, so a call reports changes since the previous call.
  // Calling it twice for one change gives false the second time.
  bool dirty() { return frame.dirty.exchange(0) != 0; }
};

TEST(RecordPage, NewPageLayout) {
  Page pg(0x00060123);
  EXPECT_EQ(page_free_space(pg.p()), 4068);
  EXPECT_EQ(rpage_used_slot_count(pg.p()), 0);
  EXPECT_EQ(page_rid_count(pg.p()), 0);
  EXPECT_EQ(page_used_bytes(pg.p()), 0);
  // Its own page id in the last four bytes, little-endian; the file number
  // at 4084.
  EXPECT_EQ(sy_get_le32(pg.p() + 4092), 0x00060123u);
  EXPECT_EQ(pg.p()[4092], 0x23);
  EXPECT_EQ(sy_get_le32(pg.p() + 4084), 17u);
  // Slots 0 .. 510 free: offset -1, length 0.
  for (int i : {0, 1, 510}) {
    EXPECT_EQ(sy_get_le16(pg.p() + 4064 - 4 * i), 0xFFFF) << i;
    EXPECT_EQ(sy_get_le16(pg.p() + 4066 - 4 * i), 0) << i;
  }
  EXPECT_EQ(pg.p()[4074], 0xA5);  // bytes the format leaves alone
  EXPECT_EQ(pg.p()[4088], 0xA5);
  EXPECT_EQ(rpage_check(pg.msg, pg.p()), 0) << pg.msg;
}

TEST(RecordPage, SpaceTakenByAdds) {
  // An add takes the length rounded up to 4, plus 4 if it needs a new slot entry. Five bytes in a
  // new slot take 8 + 4 = 12; one byte in a freed slot takes 4. The longest record is thus 4064
  // bytes, which with its entry uses up the 4068 of a new page.
  struct Case {
    const char* name;
    std::vector<int> before;  // lengths added first
    int deleted;              // slot deleted before the add, -1 none
    int length;
    int used;   // free space the add takes
    int slot;   // slot it gets
    int free_after;
  } cases[] = {
      {"1 byte, new slot", {}, -1, 1, 8, 0, 4060},
      {"1 byte, freed slot", {1, 1}, 0, 1, 4, 0, 4068 - 8 - 8},
      {"0 bytes take no record space", {}, -1, 0, 4, 0, 4064},
      {"4064 bytes fill a new page", {}, -1, 4064, 4068, 0, 0},
      {"5 bytes round up", {3}, -1, 5, 12, 1, 4068 - 8 - 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page pg;
    for (int len : c.before) pg.add(std::string(len, 'x'));
    if (c.deleted >= 0) {
      ASSERT_EQ(rpage_delete_record(pg.msg, pg.p(), c.deleted, nullptr), 0);
    }
    int used = -1;
    EXPECT_EQ(pg.add(std::string(c.length, 'y'), &used), c.slot);
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(page_free_space(pg.p()), c.free_after);
    EXPECT_EQ(rpage_check(pg.msg, pg.p()), 0) << pg.msg;
  }
}

TEST(RecordPage, DeletesLeaveSlotsForReuse) {
  Page one;
  one.add("only");
  int freed = -1;
  ASSERT_EQ(rpage_delete_record(one.msg, one.p(), 0, &freed), 0);
  // freed counts the record's bytes but not its slot entry, which stays in the directory: the page
  // ends at 4064 free bytes, not 4068.
  EXPECT_EQ(freed, 4);
  EXPECT_EQ(rpage_used_slot_count(one.p()), 1);
  EXPECT_EQ(page_rid_count(one.p()), 0);
  EXPECT_EQ(page_used_bytes(one.p()), 0);
  EXPECT_EQ(page_free_space(one.p()), 4064);

  Page two;
  two.add("first");
  two.add("second");
  ASSERT_EQ(rpage_delete_record(two.msg, two.p(), 0, nullptr), 0);
  ASSERT_EQ(rpage_delete_record(two.msg, two.p(), 1, nullptr), 0);
  EXPECT_EQ(page_free_space(two.p()), 4060);
  // A slot that holds nothing is refused.
  EXPECT_EQ(rpage_delete_record(two.msg, two.p(), 1, nullptr), -1);
  EXPECT_STREQ(two.msg, "no record in slot 1 of page 131077.");
}

TEST(RecordPage, ResizingInTheMiddleMovesTheRecordsBehind) {
  Page pg;
  int a = pg.add("aaaaaaaaaaaa"), b = pg.add("bbbbbbbbbbbbbbbbbbbb"), c = pg.add("cc");
  // The records take 12, 20 and 4 bytes of space, so c starts at 32. Shrinking b from 20 to 8 must
  // pull c down by 12, to offset 20.
  int off_c = page_record_ptr(pg.p(), c) - pg.p();
  int freed = 0;
  ASSERT_EQ(rpage_resize_record(pg.msg, pg.p(), b, "BBBBB", 5, &freed), 0) << pg.msg;
  EXPECT_EQ(freed, 20 - 8);
  EXPECT_EQ(page_record_ptr(pg.p(), c) - pg.p(), off_c - 12);
  EXPECT_EQ(pg.rec(a), "aaaaaaaaaaaa");
  EXPECT_EQ(pg.rec(b), "BBBBB");
  EXPECT_EQ(pg.rec(c), "cc");
  ASSERT_EQ(rpage_resize_record(pg.msg, pg.p(), a, "A", 1, &freed), 0);
  EXPECT_EQ(freed, 8);
  ASSERT_EQ(rpage_resize_record(pg.msg, pg.p(), a, std::string(30, 'Z').data(), 30, &freed), 0);
  // freed is signed: the record goes from 4 bytes of space to 32, so a grow reports 4 - 32 = -28.
  EXPECT_EQ(freed, -28);
  EXPECT_EQ(pg.rec(b), "BBBBB");
  EXPECT_EQ(pg.rec(c), "cc");
  EXPECT_EQ(rpage_check(pg.msg, pg.p()), 0) << pg.msg;
}

TEST(RecordPage, HighFlagSurvivesGrowAndResize) {
  Page pg;
  int s = pg.add("abc");
  ASSERT_EQ(page_set_record_flags(pg.p(), s, RPAGE_FLAG_HIGH), 0);
  int used = -1;
  ASSERT_EQ(rpage_grow_record(pg.msg, pg.p(), s, "defgh", 5, &used), 0) << pg.msg;
  EXPECT_EQ(used, 4);  // 3 -> 8 bytes: 4 -> 8 of space
  EXPECT_EQ(pg.rec(s), "abcdefgh");
  EXPECT_EQ(page_record_flags(pg.p(), s, RPAGE_FLAG_HIGH), RPAGE_FLAG_HIGH);
  int freed = 0;
  ASSERT_EQ(rpage_resize_record(pg.msg, pg.p(), s, "xy", 2, &freed), 0);
  // The mask 0xFFFF asks for any flag, so this also shows that the resize set no other one.
  EXPECT_EQ(page_record_flags(pg.p(), s, 0xFFFF), RPAGE_FLAG_HIGH);
  EXPECT_EQ(page_record_length(pg.p(), s), 2);
}

TEST(RecordPage, ForwardStubs) {
  Page pg;
  int a = pg.add("a record that moves away"), b = pg.add("neighbour");
  // The target is only stored, not followed, so no such page has to exist.
  ASSERT_EQ(rpage_make_forward(pg.msg, pg.p(), a, T_RECORD_ADDR{0x00040010, 37}), 0) << pg.msg;
  T_RECORD_ADDR t = page_read_forward(pg.p(), a);
  EXPECT_EQ(t.page_id, 0x00040010);
  EXPECT_EQ(t.slot, 37);
  EXPECT_EQ(page_record_flags(pg.p(), a, RPAGE_FLAG_FORWARD), RPAGE_FLAG_FORWARD);
  EXPECT_EQ(pg.rec(b), "neighbour");
  // The 24 bytes of the moved record shrink to a 4-byte stub, and its 9-byte neighbour takes 12.
  EXPECT_EQ(page_used_bytes(pg.p()), 4 + 12);
  EXPECT_EQ(rpage_check(pg.msg, pg.p()), 0) << pg.msg;
  // Re-pointing keeps the 4 bytes; deleting the stub gives back 4 whatever
  // its slot bits say.
  ASSERT_EQ(rpage_set_forward(pg.msg, pg.p(), a, T_RECORD_ADDR{0x00040099, 1000}), 0);
  EXPECT_EQ(page_read_forward(pg.p(), a).slot, 1000);
  int freed = -1;
  ASSERT_EQ(rpage_delete_record(pg.msg, pg.p(), a, &freed), 0);
  EXPECT_EQ(freed, 4);
  EXPECT_EQ(pg.rec(b), "neighbour");
  EXPECT_EQ(page_read_forward(pg.p(), b).page_id, -1);  // not a stub
  // A stub is exactly 4 bytes long, so the 9-byte neighbour is refused and cannot be overwritten
  // by an address.
  EXPECT_EQ(rpage_set_forward(pg.msg, pg.p(), b, T_RECORD_ADDR{1, 1}), -1);
  EXPECT_STREQ(pg.msg, "slot 1 of page 131077 is not 4 bytes long.");
}

// Changes that do not fit are refused and leave the page as it was; none
// writes into the slot directory.
TEST(RecordPage, ChangesThatDoNotFitAreRefused) {
  // The 16-byte record and its slot entry leave 4068 - 20 = 4048 free bytes. The grow asks for
  // 4052 more; the resize to 4070 rounds up to 4072 and needs 4056 more, so both fail although the
  // old space counts in their favour.
  struct Case {
    const char* name;
    std::function<int(Page&, int)> change;  // gets the slot of a 16-byte record
  } cases[] = {
      {"add larger than the free space",
       [](Page& pg, int) { return rpage_add_record(pg.msg, pg.p(), std::string(4100, 'q').data(), 4100, nullptr, nullptr); }},
      {"add that fits the bytes but not the new slot",
       [](Page& pg, int) {
         // f is 4048, so the bytes alone would fit, but a new slot entry raises the need to 4052.
         int f = page_free_space(pg.p());
         return rpage_add_record(pg.msg, pg.p(), std::string(f, 'q').data(), f, nullptr, nullptr);
       }},
      {"two-part add",
       [](Page& pg, int) {
         // Either part would fit alone; the check has to be on the sum, 4100.
         std::string s(3000, 'q');
         return rpage_add_record2(pg.msg, pg.p(), s.data(), 3000, s.data(), 1100, nullptr);
       }},
      {"grow past the free space",
       [](Page& pg, int s) { return rpage_grow_record(pg.msg, pg.p(), s, std::string(4052, 'q').data(), 4052, nullptr); }},
      {"resize past the free space",
       [](Page& pg, int s) { return rpage_resize_record(pg.msg, pg.p(), s, std::string(4070, 'q').data(), 4070, nullptr); }},
      {"record longer than a length word holds",
       [](Page& pg, int) { return rpage_add_record(pg.msg, pg.p(), std::string(20000, 'q').data(), 20000, nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page pg;
    int s = pg.add(std::string(16, 'r'));
    uint8_t before[RPAGE_SIZE];
    memcpy(before, pg.p(), RPAGE_SIZE);
    // Clears the mark that add() left, so that the check after the refused change sees only that
    // change.
    pg.dirty();
    EXPECT_EQ(c.change(pg, s), -1);
    EXPECT_FALSE(pg.dirty());
    EXPECT_NE(strstr(pg.msg, "does not fit in page 131077"), nullptr) << pg.msg;
    EXPECT_EQ(memcmp(before, pg.p(), RPAGE_SIZE), 0);
    EXPECT_TRUE(pg.guard_intact());
  }
  // The warning of an add beyond the free space still goes to the log.
  {
    LogCapture log("rpage");
    Page pg;
    pg.add(std::string(16, 'r'));
    EXPECT_EQ(rpage_add_record(pg.msg, pg.p(), std::string(4100, 'q').data(), 4100, nullptr, nullptr), -1);
    std::string two(3000, 'q');
    EXPECT_EQ(rpage_add_record2(pg.msg, pg.p(), two.data(), 3000, two.data(), 1100, nullptr), -1);
    EXPECT_EQ(log.text(),
              "Warning: adding 4100 byte to page 131077 (free=4048)..\n"
              "Warning: adding 3000,1100 byte to page 131077 (free=4048)..\n");
  }
  // An exact fit still goes in.
  Page pg;
  int s = pg.add(std::string(16, 'r'));
  // A grow needs no new slot entry, so all 4048 free bytes can be used, down to 0.
  int f = page_free_space(pg.p());
  EXPECT_EQ(rpage_grow_record(pg.msg, pg.p(), s, std::string(f, 'g').data(), f, nullptr), 0) << pg.msg;
  EXPECT_EQ(page_free_space(pg.p()), 0);
  EXPECT_EQ(rpage_check(pg.msg, pg.p()), 0) << pg.msg;
}

TEST(RecordPage, CorruptHeadersAreCaughtBeforeBytesMove) {
  // The page holds records of 8 and 4 bytes in two slots, so the true values are 12 used bytes, 2
  // records and a directory that starts at 4060. RPAGE_SLOT0 - 4 is the entry of slot 1; its
  // offset 3000 lies beyond the 12 used bytes.
  struct Case {
    const char* name;
    int at;
    uint16_t value;
    const char* text;
  } cases[] = {
      {"slot count past the page", RPAGE_USED_SLOTS, 2000, "record page 131077 corrupt (slot count)."},
      {"used bytes over the directory", RPAGE_USED_BYTES, 4068, "record page 131077 corrupt (used bytes)."},
      {"slot offset past used bytes", RPAGE_SLOT0 - 4, 3000, "record page 131077 corrupt (slot offset)."},
      {"record count off", RPAGE_RID_COUNT, 9, "record page 131077 corrupt (record count)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page pg;
    pg.add("abcdefgh");
    pg.add("ijkl");
    sy_put_le16(pg.p() + c.at, c.value);
    EXPECT_EQ(rpage_check(pg.msg, pg.p()), -1);
    EXPECT_STREQ(pg.msg, c.text);
    uint8_t before[RPAGE_SIZE];
    memcpy(before, pg.p(), RPAGE_SIZE);
    // For a wrong record count only rpage_check is expected to object, so the changes are not
    // tried on that page.
    if (c.at != RPAGE_RID_COUNT) {
      EXPECT_EQ(rpage_delete_record(pg.msg, pg.p(), 1, nullptr), -1);
      EXPECT_EQ(rpage_resize_record(pg.msg, pg.p(), 1, "x", 1, nullptr), -1);
      // An add appends behind the used bytes and does not depend on the offset of slot 1, so it
      // succeeds with that entry damaged, unlike the delete and the resize.
      EXPECT_EQ(rpage_add_record(pg.msg, pg.p(), "x", 1, nullptr, nullptr), c.at == RPAGE_SLOT0 - 4 ? 0 : -1);
    }
    // The successful add has changed that page; in the other cases, nothing may have been written.
    if (c.at != RPAGE_SLOT0 - 4) {
      EXPECT_EQ(memcmp(before, pg.p(), RPAGE_SIZE), 0);
    }
    EXPECT_TRUE(pg.guard_intact());
  }
}

// Random adds, deletes, resizes and grows agree with a map of slot to
// bytes, and the page stays packed: records end to end from 0, one gap.
TEST(RecordPage, RandomChangesAgreeWithAModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; round++) {
    Page pg;
    std::map<int, std::string> model;
    // Never goes down, because a delete leaves its entry in the directory.
    int slots_in_dir = 0;
    for (int step = 0; step < 600; step++) {
      int op = rng() % 10;
      // Mostly short records with some up to 399 bytes, so that the page gets many slots and also
      // fills up, which brings both outcomes of the space checks.
      int len = rng() % 4 == 0 ? (int)(rng() % 400) : (int)(rng() % 24);
      std::string data(len, 0);
      for (char& ch : data) ch = (char)(rng() % 256);
      int free_space = page_free_space(pg.p());
      bool changed = false;
      if (op < 4 || model.empty()) {
        // An add must take the lowest slot without a record, and it pays for a new entry only when
        // that slot lies beyond the directory.
        int want_slot = 0;
        while (model.count(want_slot)) want_slot++;
        int need = ((len + 3) & ~3) + (want_slot >= slots_in_dir ? 4 : 0);
        int slot = -1, used = -1;
        int rc = rpage_add_record(pg.msg, pg.p(), data.data(), len, &slot, &used);
        if (need > free_space) {
          ASSERT_EQ(rc, -1);
        } else {
          ASSERT_EQ(rc, 0) << pg.msg;
          ASSERT_EQ(slot, want_slot);
          ASSERT_EQ(used, need);
          model[slot] = data;
          changed = true;
          slots_in_dir = std::max(slots_in_dir, slot + 1);
        }
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        int slot = it->first;
        int old_space = ((int)it->second.size() + 3) & ~3;
        if (op < 6) {
          int freed = -1;
          ASSERT_EQ(rpage_delete_record(pg.msg, pg.p(), slot, &freed), 0) << pg.msg;
          ASSERT_EQ(freed, old_space);
          model.erase(it);
          changed = true;
        } else if (op < 8) {
          int freed = 0;
          int rc = rpage_resize_record(pg.msg, pg.p(), slot, data.data(), len, &freed);
          // Only the difference in rounded space counts: going from 5 to 8 bytes needs nothing,
          // and a shrink gives a negative delta, which passes the check below whatever the free
          // space.
          int delta = ((len + 3) & ~3) - old_space;
          if (delta > free_space) {
            ASSERT_EQ(rc, -1);
          } else {
            ASSERT_EQ(rc, 0) << pg.msg;
            ASSERT_EQ(freed, -delta);
            it->second = data;
            changed = true;
          }
        } else {
          int used = 0;
          int rc = rpage_grow_record(pg.msg, pg.p(), slot, data.data(), len, &used);
          // The sum is rounded, not the added part: 3 bytes grown by 5 make 8, which takes 4 more,
          // and 3 grown by 1 takes none. Even such a grow, or one by 0 bytes, counts as a change
          // and must mark the frame.
          int delta = (((int)it->second.size() + len + 3) & ~3) - old_space;
          if (delta > free_space) {
            ASSERT_EQ(rc, -1);
          } else {
            ASSERT_EQ(rc, 0) << pg.msg;
            ASSERT_EQ(used, delta);
            it->second += data;
            changed = true;
          }
        }
      }
      // Every change marked the frame dirty.
      ASSERT_EQ(pg.dirty(), changed) << "step " << step;
      // The page says what the model says.
      ASSERT_EQ(rpage_check(pg.msg, pg.p()), 0) << pg.msg << " at step " << step;
      ASSERT_EQ(page_rid_count(pg.p()), (int)model.size());
      ASSERT_EQ(rpage_used_slot_count(pg.p()), slots_in_dir);
      // Adds up the rounded sizes of the live records; if the used bytes equal this sum, no hole
      // is left between them.
      int packed = 0;
      for (auto& [slot, bytes] : model) {
        ASSERT_EQ(pg.rec(slot), bytes) << "slot " << slot << " step " << step;
        packed += ((int)bytes.size() + 3) & ~3;
      }
      ASSERT_EQ(page_used_bytes(pg.p()), packed);
      ASSERT_EQ(page_free_space(pg.p()), 4068 - 4 * slots_in_dir - packed);
      ASSERT_EQ(page_own_id(pg.p()), 0x00020005);
      ASSERT_TRUE(pg.guard_intact());
    }
  }
}

TEST(RecordPage, FormatRecord) {
  Page pg;
  // The literal is split because a hex escape takes in every hex digit that follows it; without
  // the break, the digits would become part of \xff. The record is 12 + 3 + 10 = 25 bytes long, 19
  // in hex.
  std::string rec = "Hello, page!\x01\x7f\xff" "0123456789";
  int s = pg.add(rec);
  char text[1024] = "";
  int n = -1;
  rpage_format_record(pg.p(), s, text, sizeof(text), &n);
  EXPECT_STREQ(text,
               "Offset = 0 (0)\n"
               "Length = 25 (19)\n"
               "00000: 48 65 6C 6C 6F 2C 20 70 61 67 65 21 01 7F FF 30 [Hello, page!   0]\n"
               "00016: 31 32 33 34 35 36 37 38 39 [123456789]\n");
  EXPECT_EQ(n, (int)strlen(text));
  // Without a buffer only the length is counted; a small buffer is cut.
  int m = -1;
  rpage_format_record(pg.p(), s, nullptr, 0, &m);
  EXPECT_EQ(m, n);
  // Holds 19 characters and the terminator, while m must still report the full length, so a caller
  // can tell that the text was cut.
  char small[20] = "";
  rpage_format_record(pg.p(), s, small, sizeof(small), &m);
  EXPECT_EQ(m, n);
  EXPECT_EQ(strlen(small), 19u);
  // A free slot (offset -1) and a slot whose record would run off the page.
  struct Case {
    int slot;
    uint16_t off, len;
    const char* text;
  } cases[] = {{3, 0xFFFF, 0, "page type mismatched (FFFF,0).\n"},
               {4, 4000, 200, "page type mismatched (FA0,C8).\n"},
               {5, 10, 5000, "page type mismatched (A,1388).\n"}};
  for (const Case& c : cases) {
    // Writes the directory entries by hand, as only slot 0 was given out by an add. Offset 4000
    // with length 200 would end at 4200, past the 4096 bytes of the page; the expected texts show
    // both numbers in hex.
    sy_put_le16(pg.p() + 4064 - 4 * c.slot, c.off);
    sy_put_le16(pg.p() + 4066 - 4 * c.slot, c.len);
    char t[256] = "";
    rpage_format_record(pg.p(), c.slot, t, sizeof(t), &m);
    EXPECT_STREQ(t, c.text);
  }
}

}  // namespace
