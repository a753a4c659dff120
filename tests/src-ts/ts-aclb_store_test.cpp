/*
 * Runs a record store through inserts, updates, trashing and wiping, and checks the state, text or
 * message that each rowid then gives. A rowid is a position in an array of record addresses, so
 * several tests look at the array element or the stored count beside the record itself. The
 * fixture creates the file "mail" and keeps it acquired, with one growing buffer that takes the
 * text of the reads. Only the address test works without a volume.
 */
#include <string.h>

#include <string>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-rec.h"
#include "ts-sfile_fixture.h"

namespace {

class RecordStore : public StorageFiles {
 protected:
  void SetUp() override {
    StorageFiles::SetUp();
    ASSERT_EQ(aclb_create(session_, vol_, "mail", 0, &no_), 0) << msg_;
    f_ = aclb_acquire(session_, vol_, "mail");
    ASSERT_NE(f_, nullptr) << msg_;
    ASSERT_EQ(sy_mbl_init(&mbl_, 8, 1 << 20, nullptr), 0);
    sy_growbuf_attach(&gb_, &mbl_);
  }
  void TearDown() override {
    // Undoes the set-up backwards: the buffer is attached to mbl_, so it lets go before mbl_ is
    // finalized.
    sy_growbuf_detach(&gb_);
    sy_mbl_finalize(&mbl_);
    // Null when the acquire failed, or when a test released the file and did not get it back.
    if (f_ != nullptr) aclb_release(session_, f_);
    StorageFiles::TearDown();
  }
  int32_t insert(const std::string& s) {
    int32_t rowid = -1, stored = -1;
    EXPECT_EQ(aclb_insert(f_, session_, s.data(), (int)s.size(), nullptr, &rowid, &stored), 0) << msg_;
    return rowid;
  }
  int state(int32_t rowid) {
    T_RECORD_ADDR a;
    int s = -1;
    EXPECT_EQ(aclb_get_state(f_, session_, rowid, &a, &s), 0) << msg_;
    return s;
  }
  // A failed read gives its message in angle brackets, so one string comparison covers both
  // outcomes. The length comes from n, not from the buffer.
  std::string read(int32_t rowid) {
    int n = -1;
    if (ReadACLOB(f_, session_, rowid, &gb_, &n) != 0) return std::string("<") + msg_ + ">";
    return std::string((const char*)gb_.data, (size_t)n);
  }
  int32_t stored() {
    int32_t s = -1;
    EXPECT_EQ(parr_get_stored_count(session_, vol_, no_, f_->entry.addr_array_header, &s), 0) << msg_;
    return s;
  }

  int no_ = -1;
  C_STORAGE_FILE* f_ = nullptr;
  C_MBL mbl_;
  C_GROW_BUFFER gb_;
};

TEST(RecordAddress, SixBytesPageFirst) {
  T_RECORD_ADDR a = {0x01020304, 0x0506}, b, n;
  uint8_t buf[RADDR_SIZE];
  raddr_put(buf, &a);
  // Both fields are stored low byte first: page 0x01020304 gives 4, 3, 2, 1 and slot 0x0506 gives
  // 6, 5.
  const uint8_t want[6] = {4, 3, 2, 1, 6, 5};
  EXPECT_EQ(memcmp(buf, want, 6), 0);
  raddr_get(buf, &b);
  EXPECT_TRUE(raddr_equals(&a, &b));
  raddr_set(&n, -1);
  EXPECT_TRUE(raddr_page_is(&n, -1));
  EXPECT_EQ(n.slot, -1);
  EXPECT_TRUE(raddr_differs(&a, &n));
}

TEST_F(RecordStore, EntryWordsAndStates) {
  EXPECT_GT(f_->entry.addr_array_header, 0);
  EXPECT_GT(f_->entry.trash_page, 0);
  EXPECT_EQ(memcmp(page(no_, f_->entry.trash_page).data(), "ROWID PG", 8), 0);
  int32_t r0 = insert("first"), r1 = insert(std::string(9000, 'x'));
  EXPECT_EQ(r0, 0);
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(stored(), 2);
  EXPECT_EQ(state(0), ACLB_LIVE);
  EXPECT_EQ(state(2), ACLB_BEYOND);
  // A rowid written far ahead leaves the ones between never written.
  ASSERT_EQ(aclb_insert_at(f_, session_, "far", 3, nullptr, 5000), 0) << msg_;
  // The highest rowid written, 5000, is the border: a gap below it is unwritten, anything above it
  // is beyond. Reading the gap still reports out-of-range.
  EXPECT_EQ(state(4999), ACLB_UNWRITTEN);
  EXPECT_EQ(state(5000), ACLB_LIVE);
  EXPECT_EQ(state(5001), ACLB_BEYOND);
  EXPECT_EQ(read(5000), "far");
  EXPECT_EQ(read(4999), "<record 4999 out-of-range (C8196).>");
  // Trashed rowids still read; wiping is for good and twice is harmless.
  ASSERT_EQ(tbox_put(sfile_get_trash_box(f_), session_, 1), 0);
  EXPECT_EQ(state(1), ACLB_TRASHED);
  EXPECT_EQ(read(1), std::string(9000, 'x'));
  // Trashing blocks updates although the record can still be read.
  EXPECT_EQ(aclb_update(f_, session_, 1, "y", 1, nullptr), -1);
  EXPECT_STREQ(msg_, "rowid 1 already deleted (unable to update).");
  // Taken after the trashing, so wiping rowid 1 must leave it alone, while wiping the live rowid 0
  // lowers it by one.
  int32_t before = stored();
  ASSERT_EQ(WipeOutACLOB(f_, session_, 1), 0) << msg_;
  EXPECT_EQ(stored(), before);  // a trashed rowid was already uncounted
  EXPECT_EQ(state(1), ACLB_WIPED);
  EXPECT_EQ(read(1), "<record 1 permanently deleted (C8195).>");
  ASSERT_EQ(WipeOutACLOB(f_, session_, 1), 0);
  ASSERT_EQ(WipeOutACLOB(f_, session_, 0), 0);
  EXPECT_EQ(stored(), before - 1);
  EXPECT_EQ(WipeOutACLOB(f_, session_, 7000), -1);
  EXPECT_STREQ(msg_, "record 7000 out-of-range (C8197).");
  T_RECORD_ADDR none = {-1, -1};
  EXPECT_EQ(aclb_write_addr(f_, session_, 7000, &none), -1);
  EXPECT_STREQ(msg_, "rowid 7000 out-of-range (C6155).");
}

// A reader of live rows: every other state answers 1 and leaves the
// message buffer as it was, each state read again after it changed (the
// rowid array's pages are known to the store's map by then).
TEST_F(RecordStore, ReadingLiveRecordsOnly) {
  ASSERT_EQ(insert("zero"), 0);
  ASSERT_EQ(insert("one"), 1);
  ASSERT_EQ(insert("two"), 2);
  ASSERT_EQ(aclb_insert_at(f_, session_, "far", 3, nullptr, 3000), 0) << msg_;
  // Puts a known word in the message buffer before each read, so "<1 kept>" proves both the answer
  // 1 and an untouched buffer.
  auto live = [&](int32_t rowid) {
    strcpy(msg_, "kept");
    int n = -1;
    const int r = aclb_read_live(f_, session_, rowid, &gb_, &n);
    if (r == 1) return std::string("<1 ") + msg_ + ">";
    return r == 0 ? std::string((const char*)gb_.data, (size_t)n) : std::string("<error>");
  };
  EXPECT_EQ(live(1), "one");
  ASSERT_EQ(tbox_put(sfile_get_trash_box(f_), session_, 1), 0);
  ASSERT_EQ(WipeOutACLOB(f_, session_, 2), 0) << msg_;
  // Rowid 1 is trashed, 2 wiped, 3 and 2999 are the ends of the unwritten gap, 3001 is beyond the
  // last and -1 is negative.
  struct {
    int32_t rowid;
    const char* want;
  } cases[] = {{0, "zero"},      {1, "<1 kept>"}, {2, "<1 kept>"},  {3, "<1 kept>"},
               {2999, "<1 kept>"}, {3000, "far"}, {3001, "<1 kept>"}, {-1, "<1 kept>"}};
  for (auto& c : cases) EXPECT_EQ(live(c.rowid), c.want) << c.rowid;
  ASSERT_EQ(tbox_remove(sfile_get_trash_box(f_), session_, 1), 0);
  EXPECT_EQ(live(1), "one");
  // An insert goes after the highest rowid, 3000, and does not fill the gap from 3 to 2999.
  ASSERT_EQ(insert("next"), 3001);
  EXPECT_EQ(live(3001), "next");
}

TEST_F(RecordStore, UpdateWritesTheElementOnlyWhenTheAddressMoves) {
  int32_t r = insert(std::string(100, 'a'));
  T_RECORD_ADDR a0, a1, a2;
  int s;
  ASSERT_EQ(aclb_get_state(f_, session_, r, &a0, &s), 0);
  // Leaves the pages clean, so a dirty array page found below could come only from the update.
  sync();
  ASSERT_EQ(aclb_update(f_, session_, r, "short", 5, nullptr), 0) << msg_;
  ASSERT_EQ(aclb_get_state(f_, session_, r, &a1, &s), 0);
  EXPECT_TRUE(raddr_equals(&a0, &a1));
  int32_t data_page = -1, index = -1, size = -1;
  // Finds the array page that holds the element of r; a shrink from 100 to 5 bytes keeps the
  // address and must not touch it.
  ASSERT_EQ(parr_locate(session_, vol_, no_, f_->entry.addr_array_header, r, &data_page, &index, &size), 0);
  EXPECT_FALSE(page_dirty(no_, data_page));
  std::string big(20000, 'b');
  ASSERT_EQ(aclb_update(f_, session_, r, big.data(), (int)big.size(), nullptr), 0) << msg_;
  ASSERT_EQ(aclb_get_state(f_, session_, r, &a2, &s), 0);
  EXPECT_TRUE(raddr_differs(&a0, &a2));
  EXPECT_EQ(read(r), big);
  // Survives closing and opening the volume.
  aclb_release(session_, f_);
  // Keeps TearDown from releasing the file a second time if the test stops before it is acquired
  // again.
  f_ = nullptr;
  reopen();
  f_ = aclb_acquire_by_number(session_, vol_, no_);
  ASSERT_NE(f_, nullptr) << msg_;
  EXPECT_EQ(read(r), big);
}

TEST_F(RecordStore, PerRowidDataTravelsWithTheAddress) {
  int no = -1;
  ASSERT_EQ(aclb_create(session_, vol_, "tagged", 4, &no), 0) << msg_;
  C_STORAGE_FILE* g = aclb_acquire(session_, vol_, "tagged");
  ASSERT_NE(g, nullptr) << msg_;
  int32_t rowid = -1, st = -1;
  ASSERT_EQ(aclb_insert(g, session_, "rec", 3, "TAG1", &rowid, &st), 0) << msg_;
  EXPECT_EQ(st, 1);
  ASSERT_EQ(aclb_update(g, session_, rowid, "rec2", 4, "TAG2"), 0) << msg_;
  // An element is the 6 address bytes followed by the 4 bytes of data asked for at creation, so
  // the tag starts at offset 6.
  uint8_t el[10];
  ASSERT_EQ(parr_read(session_, vol_, no, g->entry.addr_array_header, rowid, el, 10, nullptr, 1), 0) << msg_;
  EXPECT_EQ(memcmp(el + 6, "TAG2", 4), 0);
  aclb_release(session_, g);
}

}  // namespace
