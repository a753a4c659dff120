/*
 * Tests how records of any length are stored on the pages of a storage file, by the results of the
 * calls and by the bytes on the pages. insert() stores a value and yields its page and slot, which
 * read(), clob_update and clob_delete take; an update may yield a different address, and the tests
 * carry on with that one. Short values become one plain record, longer ones a CLOB record with
 * pieces. Several tests also compare the file's free-size list with the pages. The fixture holds
 * one open file handle and releases it before the volume is reopened or torn down.
 */
#include <string.h>

#include <map>
#include <random>
#include <string>

#include "src-ts/ts-rec.h"
#include "ts-sfile_fixture.h"

namespace {

class Records : public StorageFiles {
 protected:
  void SetUp() override {
    StorageFiles::SetUp();
    no_ = new_file();
    open();
  }
  void TearDown() override {
    // A test that ends early at a failed ASSERT_ leaves its page allocation hook set; clearing it
    // here keeps it out of the next test.
    rec_set_page_alloc(nullptr);
    if (f_ != nullptr) sfpool_release(&pool_, session_, f_);
    StorageFiles::TearDown();
  }
  void open() {
    f_ = sfpool_get(&pool_, session_, vol_, no_);
    ASSERT_NE(f_, nullptr) << msg_;
  }
  void close_and_reopen() {
    sfpool_release(&pool_, session_, f_);
    // Stays null until open() succeeds, so TearDown cannot release the same handle twice if the
    // reopen fails.
    f_ = nullptr;
    reopen();
    open();
  }
  // Returns the message in angle brackets when the read fails, so a comparison with the expected
  // bytes fails and shows the cause. The bytes are copied out of gb before the buffer is detached
  // and its memory finalized.
  std::string read(T_RECORD_ADDR a) {
    C_MBL mbl;
    EXPECT_EQ(sy_mbl_init(&mbl, 8, 1 << 21, nullptr), 0);
    C_GROW_BUFFER gb;
    sy_growbuf_attach(&gb, &mbl);
    int n = -1;
    std::string out;
    if (clob_read(f_, session_, a.page_id, a.slot, &gb, &n) == 0) out.assign((const char*)gb.data, (size_t)n);
    else out = "<error: " + std::string(msg_) + ">";
    sy_growbuf_detach(&gb);
    sy_mbl_finalize(&mbl);
    return out;
  }
  // The content follows from length and seed alone, so a test can build an expected value again,
  // as with bytes(1200, 10), instead of keeping a copy. The arithmetic is unsigned and may wrap.
  static std::string bytes(int n, uint32_t seed) {
    std::string s((size_t)n, 0);
    for (int i = 0; i < n; i++) s[(size_t)i] = (char)((seed * 2654435761u + (uint32_t)i * 40503u) >> 13);
    return s;
  }
  // Uses EXPECT_ because ASSERT_ cannot leave a function that returns a value; after a failed
  // insert the test goes on with whatever address is in a.
  T_RECORD_ADDR insert(const std::string& s) {
    T_RECORD_ADDR a = {-1, -1};
    EXPECT_EQ(clob_insert(f_, session_, s.data(), (int)s.size(), &a), 0) << msg_;
    return a;
  }
  // The free-size list agrees with the pages: every listed page is one of
  // the file's record pages with exactly the recorded free bytes.
  void expect_list_matches_pages() {
    char text[1 << 16] = {};
    int len = 0;
    ASSERT_EQ(sfile_format_free_pages(f_, session_, text, sizeof(text), &len), 0) << msg_;
    EXPECT_NE(strstr(text, "Free size mismatch = 0\n"), nullptr) << text;
    for (auto& e : free_list(f_)) {
      std::vector<uint8_t> p = page(no_, e.first);
      EXPECT_EQ(page_file_no(p.data()), no_);
      EXPECT_EQ(page_free_space(p.data()), e.second) << "page " << e.first;
      // A page with less than 128 free bytes must not be listed.
      EXPECT_GE(e.second, 128);
    }
  }

  int no_ = -1;
  // Null means that no handle is held; TearDown relies on this.
  C_STORAGE_FILE* f_ = nullptr;
};

TEST_F(Records, PlainAndClobBoundaries) {
  // A plain record is the value behind a 4-byte type word. A new page has 4068 free bytes and a
  // slot entry takes 4, so 4060 + 4 + 4 fills it exactly and 4061 bytes need a CLOB. The CLOB
  // record takes 12 bytes plus 8 per piece: 506 pieces make 4060 bytes, while 507 would make 4068
  // and leave no room for the slot entry. With 4060 bytes in a piece, the limit is 506 * 4060 =
  // 2054360.
  struct Case {
    int length;
    int pieces;  // 0: plain
  } cases[] = {{0, 0}, {1, 0}, {4060, 0}, {4061, 2}, {5050, 2}, {2054360, 506}};
  for (const Case& c : cases) {
    std::string s = bytes(c.length, (uint32_t)c.length);
    T_RECORD_ADDR a = insert(s);
    C_BUFFER* fr = sfile_fix_record(f_, session_, &a, a.page_id, a.slot, 0);
    ASSERT_NE(fr, nullptr) << msg_;
    const uint8_t* r = page_record_ptr(fr->page, a.slot);
    if (c.pieces == 0) {
      EXPECT_EQ(sy_get_le32(r), (uint32_t)REC_TYPE_PLAIN);
      EXPECT_EQ(page_record_length(fr->page, a.slot), c.length + 4);
    } else {
      EXPECT_EQ(sy_get_le32(r), (uint32_t)REC_TYPE_CLOB);
      EXPECT_EQ((int)sy_get_le32(r + 4), c.length);
      EXPECT_EQ((int)sy_get_le32(r + 8), c.pieces);
      EXPECT_EQ(page_record_length(fr->page, a.slot), 12 + 8 * c.pieces);
    }
    // The total length is that of the value in both forms, without the type word or the piece
    // table.
    EXPECT_EQ(record_total_length(fr->page, a.slot), c.length);
    // r points into the fixed frame, so the checks through it come before the unfix.
    bcache_unfix_page(&w_->bcache, session_, fr);
    EXPECT_EQ(read(a), s) << c.length;
  }
  T_RECORD_ADDR a;
  // The length must be refused before the data is read, as the argument is a one-character string.
  EXPECT_EQ(clob_insert(f_, session_, "x", 2054361, &a), -1);
  EXPECT_STREQ(msg_, "record too long (2054361 > 2054360)");
  EXPECT_EQ(clob_insert(f_, session_, "x", -1, &a), -1);
  EXPECT_STREQ(msg_, "data size error (-1)");
}

TEST_F(Records, ReadPartAcrossPieces) {
  std::string s = bytes(5050, 9);
  T_RECORD_ADDR a = insert(s);
  char buf[200];
  int got = -1;
  ASSERT_EQ(clob_read_part(f_, session_, a.page_id, a.slot, 5000, 100, buf, &got), 0) << msg_;
  // Only 5050 - 5000 = 50 bytes are left, so the count of 100 is cut and got reports what arrived.
  EXPECT_EQ(got, 50);
  EXPECT_EQ(std::string(buf, 50), s.substr(5000, 50));
  // If the first piece is filled to 4060 bytes, this range takes 60 bytes from it and 40 from the
  // second.
  ASSERT_EQ(clob_read_part(f_, session_, a.page_id, a.slot, 4000, 100, buf, &got), 0) << msg_;
  EXPECT_EQ(std::string(buf, 100), s.substr(4000, 100));
  // A count of 0 reads nothing, not even a bad address.
  EXPECT_EQ(clob_read_part(f_, session_, 12345, 7, 0, 0, buf, &got), 0);
  EXPECT_EQ(got, 0);
}

TEST_F(Records, ChainText) {
  T_RECORD_ADDR a = insert(bytes(5000, 3));
  char text[512] = {};
  int len = 0;
  ASSERT_EQ(clob_format_chain(f_, session_, a.page_id, a.slot, text, sizeof(text), &len), 0) << msg_;
  EXPECT_EQ(len, (int)strlen(text));
  std::string s(text);
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(s.rfind("[" + std::to_string(a.page_id) + "(1,", 0), 0u) << s;
  EXPECT_NE(s.find(" 0:["), std::string::npos) << s;
  EXPECT_NE(s.find(" 1:["), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 11), " 5000 byte.") << s;
  T_RECORD_ADDR p = insert("plain");
  char t2[128] = {};
  int l2 = 0;
  ASSERT_EQ(clob_format_chain(f_, session_, p.page_id, p.slot, t2, sizeof(t2), &l2), 0) << msg_;
  EXPECT_EQ(std::string(t2).substr(strlen(t2) - 8), " 5 byte.") << t2;
}

TEST_F(Records, PagesAreGivenBackAndBigRecordsNeverShared) {
  int32_t first = f_->entry.first_record_page;
  // With its type word the record takes 3944 bytes and its slot entry 4, which leaves 4068 - 3948
  // = 120 on the page. That is below the list's minimum of 128, so the page is not offered to the
  // small records that follow.
  T_RECORD_ADDR big = insert(bytes(3940, 1));
  EXPECT_NE(big.page_id, first);
  for (auto& e : free_list(f_)) EXPECT_NE(e.first, big.page_id);
  T_RECORD_ADDR a = insert(bytes(100, 2)), b = insert(bytes(100, 3));
  EXPECT_EQ(a.page_id, first);
  EXPECT_EQ(b.page_id, first);
  // Two slot entries: the page stays with 4060 free bytes.
  ASSERT_EQ(clob_delete(f_, session_, a.page_id, a.slot), 0) << msg_;
  ASSERT_EQ(clob_delete(f_, session_, b.page_id, b.slot), 0) << msg_;
  EXPECT_EQ(page_free_space(page(no_, first).data()), 4060);
  // A page whose only slot empties goes back to the volume and the list.
  ASSERT_EQ(clob_delete(f_, session_, big.page_id, big.slot), 0) << msg_;
  for (auto& e : free_list(f_)) EXPECT_NE(e.first, big.page_id);
}

TEST_F(Records, StaleEntryIsCorrected) {
  int32_t first = f_->entry.first_record_page;
  // Fill the page behind the list's back.
  {
    C_BUFFER* fr = nullptr;
    ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &fr, vol_, no_, first, 1), 0);
    int slot, used;
    std::string s = bytes(3000, 4);
    // This call changes the page but not the file's free-size list. The record reuses the empty
    // slot entry the page already has, so 4064 - 3000 = 1064 bytes remain.
    ASSERT_EQ(rpage_add_record(msg_, fr->page, s.data(), 3000, &slot, &used), 0) << msg_;
    buf_set_dirty(fr, 1);
    bcache_unfix_page(&w_->bcache, session_, fr);
  }
  int32_t id = -1;
  int rec = 0;
  // By its list entry the page could take 2000 bytes, by its real free space it cannot. The search
  // must look at the page, correct the entry and return 1 instead of offering it.
  EXPECT_EQ(sfile_find_free_page(f_, session_, 2000, &id, &rec), 1);
  EXPECT_NE(log_text().find("Warning: page " + std::to_string(first) + " free size corrected (4064 => 1064/2000)."),
            std::string::npos)
      << log_text();
  auto list = free_list(f_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].second, 1064);
}

TEST_F(Records, UpdateMovesWhenTheRecordOutgrowsItsPage) {
  std::vector<T_RECORD_ADDR> keep;
  // On one page the three take 3 * 1204 bytes and 3 slot entries, which leaves 4068 - 3624 = 444.
  // Growing the middle one from 1204 to 2004 needs 800 more, so it has to move.
  for (int i = 0; i < 3; i++) keep.push_back(insert(bytes(1200, 10 + i)));
  T_RECORD_ADDR a = keep[1], b;
  std::string grown = bytes(2000, 50);
  ASSERT_EQ(clob_update(f_, session_, a.page_id, a.slot, grown.data(), 2000, &b), 0) << msg_;
  EXPECT_FALSE(b.page_id == a.page_id && b.slot == a.slot);
  EXPECT_EQ(read(b), grown);
  EXPECT_EQ(read(keep[0]), bytes(1200, 10));
  EXPECT_EQ(read(keep[2]), bytes(1200, 12));
  // A shrink stays in place.
  T_RECORD_ADDR c;
  ASSERT_EQ(clob_update(f_, session_, b.page_id, b.slot, "abc", 3, &c), 0) << msg_;
  EXPECT_TRUE(c.page_id == b.page_id && c.slot == b.slot);
  EXPECT_EQ(read(c), "abc");
  // Keep-address updates leave a forward stub that reads resolve.
  T_RECORD_ADDR d;
  std::string big = bytes(3000, 60);
  // sfile_update_record takes the record as it lies on the page, so the type word is put in front
  // by hand.
  uint8_t typed[3004];
  sy_put_le32(typed, REC_TYPE_PLAIN);
  memcpy(typed + 4, big.data(), 3000);
  // After the middle record left, 444 + 1204 = 1648 bytes are free; growing from 1204 to 3004
  // needs 1800, so the content moves while the address stays.
  ASSERT_EQ(sfile_update_record(f_, session_, keep[0].page_id, keep[0].slot, typed, 3004, 1, &d), 0) << msg_;
  EXPECT_TRUE(d.page_id == keep[0].page_id && d.slot == keep[0].slot);
  EXPECT_EQ(read(keep[0]), big);
  ASSERT_EQ(clob_delete(f_, session_, keep[0].page_id, keep[0].slot), 0) << msg_;
  expect_list_matches_pages();
}

int g_fail_allocs = 0;
int failing_alloc(int session, int, int, int32_t*) {
  g_fail_allocs++;
  return sy_msg(session_message_buffer(session), "disk full.");
}

// The new copy of a record that becomes or stays a CLOB is stored before
// the old one is deleted: when the store fails, the old record is whole.
TEST_F(Records, FailedClobUpdateKeepsTheOldRecord) {
  std::string old = bytes(9000, 77);
  T_RECORD_ADDR a = insert(old);
  rec_set_page_alloc(failing_alloc);
  std::string fresh = bytes(12000, 78);
  T_RECORD_ADDR b;
  EXPECT_LT(clob_update(f_, session_, a.page_id, a.slot, fresh.data(), (int)fresh.size(), &b), 0);
  // Proves that the update got as far as asking for a page and did not fail earlier for another
  // reason.
  EXPECT_GT(g_fail_allocs, 0);
  rec_set_page_alloc(nullptr);
  EXPECT_EQ(read(a), old);
  expect_list_matches_pages();
}

// Random inserts, grows, shrinks and deletes checked against a map, then the
// volume is closed and opened again.
TEST_F(Records, RandomOperationsSurviveReopen) {
  std::mt19937 rng(12345);
  std::map<int, std::pair<T_RECORD_ADDR, std::string>> live;
  int next = 0;
  for (int op = 0; op < 100000; op++) {
    int kind = live.empty() ? 0 : (int)(rng() % 4);
    int len = rng() % 16 == 0 ? (int)(rng() % 20000) : (int)(rng() % 600);
    if (kind == 0) {
      std::string s = bytes(len, rng());
      live[next++] = {insert(s), s};
      continue;
    }
    // Picks a random key ever given out; if that record is gone, the next live one is taken,
    // wrapping to the first. next is above 0 here because live is not empty.
    auto it = live.lower_bound((int)(rng() % (uint32_t)next));
    if (it == live.end()) it = live.begin();
    T_RECORD_ADDR a = it->second.first;
    if (kind == 3) {
      ASSERT_EQ(clob_delete(f_, session_, a.page_id, a.slot), 0) << msg_;
      live.erase(it);
      continue;
    }
    int old = (int)it->second.second.size();
    // The + 1 makes a grow add at least one byte even when len / 4 is 0; the cap below keeps
    // repeated grows bounded.
    int n = kind == 1 ? old + len / 4 + 1 : old / 2;
    if (n > 30000) n = 30000;
    std::string s = bytes(n, rng());
    T_RECORD_ADDR b;
    ASSERT_EQ(clob_update(f_, session_, a.page_id, a.slot, s.data(), n, &b), 0) << msg_;
    it->second = {b, s};
  }
  // Comparing before and after the reopen tells a wrong operation from a change that did not reach
  // the volume.
  for (auto& e : live) ASSERT_EQ(read(e.second.first), e.second.second) << e.first;
  expect_list_matches_pages();
  close_and_reopen();
  for (auto& e : live) ASSERT_EQ(read(e.second.first), e.second.second) << e.first;
  expect_list_matches_pages();
}

}  // namespace
