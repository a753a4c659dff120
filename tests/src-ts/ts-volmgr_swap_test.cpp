/*
 * Exchanges the names of two registered volumes and checks what this means for their data, their
 * ids and the handles open on them. The volume objects stay in place with their pages and ids;
 * only the names move, so by_name("A") then gives the object added as B. A last argument of 1 asks
 * for the way back, which needs a pair that was swapped before. Handles bound earlier are marked,
 * and opening them again by name binds them to the new bearer of that name.
 */
#include <gtest/gtest.h>

#include <string>

#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-volmgr-handle.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-volmgr_fixture.h"

namespace {

using Swap = VolumeRegistry;

TEST_F(Swap, NamesChangePlacesAndTheDataGoesWithThem) {
  C_VOLUME* a = add("A");
  C_VOLUME* b = add("B");
  // Different fill bytes tell the volumes apart even if both pages get the same number.
  int pa = new_page(a, 0xAA);
  int pb = new_page(b, 0xBB);
  ASSERT_EQ(volmgr_swap_volumes(msg_, &m_, "A", "B", 0), 0) << msg_;
  EXPECT_EQ(by_name("A"), b);
  EXPECT_EQ(by_name("B"), a);
  EXPECT_EQ(get(by_name("A"), pb), 0xBB);
  EXPECT_EQ(get(by_name("B"), pa), 0xAA);
  int id = -1;
  // The id belongs to the volume, not to the name: after the swap 'A' answers with b's id.
  ASSERT_EQ(volmgr_volume_id(msg_, &m_, "A", &id), 0);
  EXPECT_EQ(id, b->id);

  ASSERT_EQ(volmgr_swap_volumes(msg_, &m_, "A", "B", 1), 0) << msg_;
  EXPECT_EQ(by_name("A"), a);
  EXPECT_EQ(get(by_name("A"), pa), 0xAA);
  // A second way back finds the names in their first places and returns 1, which is neither
  // success (0) nor an error (-1).
  EXPECT_EQ(volmgr_swap_volumes(msg_, &m_, "A", "B", 1), 1);
  EXPECT_STREQ(msg_, "original volumes.");
}

TEST_F(Swap, SwapBackRefusesPairsThatWereNotSwapped) {
  add("A");
  add("B");
  add("C");
  ASSERT_EQ(volmgr_swap_volumes(msg_, &m_, "A", "B", 0), 0) << msg_;
  // A has been swapped, but with B. The way back is checked for the pair, not for each name.
  EXPECT_EQ(volmgr_swap_volumes(msg_, &m_, "A", "C", 1), -1);
  EXPECT_STREQ(msg_, "volumes not swapped before.");
  EXPECT_EQ(volmgr_swap_volumes(msg_, &m_, "A", "D", 0), -1);
  EXPECT_STREQ(msg_, "volume 'D' not exists.");
}

// Handles reach the other volume only once they are opened again; until
// then they carry the mark the export frame answers with its reopen error.
TEST_F(Swap, MarksTheHandlesOfBothVolumesForReopening) {
  C_VOLUME* a = add("A");
  C_VOLUME* b = add("B");
  add("C");
  int ha, hb, hc, hfree, ta, tc;
  ASSERT_EQ(new_volume_handle(msg_, session_, &ha), 0) << msg_;
  ASSERT_EQ(new_volume_handle(msg_, session_, &hb), 0) << msg_;
  ASSERT_EQ(new_volume_handle(msg_, session_, &hc), 0) << msg_;
  // Stays unopened to the end: it reports volume id -1 and gets no mark. The handle on C is the
  // other bystander, open but on a volume that is not swapped.
  ASSERT_EQ(new_volume_handle(msg_, session_, &hfree), 0) << msg_;
  C_VOLUME_HANDLE* ra = find_volume_handle(msg_, ha);
  C_VOLUME_HANDLE* rb = find_volume_handle(msg_, hb);
  C_VOLUME_HANDLE* rc = find_volume_handle(msg_, hc);
  C_VOLUME_HANDLE* rfree = find_volume_handle(msg_, hfree);
  ASSERT_EQ(vol_open_for_handle(msg_, ra, "A", 0), 0) << msg_;
  ASSERT_EQ(vol_open_for_handle(msg_, rb, "B", 4), 0) << msg_;
  ASSERT_EQ(vol_open_for_handle(msg_, rc, "C", 0), 0) << msg_;
  EXPECT_EQ(ra->volume, a);
  EXPECT_EQ(rb->open_mode, 4);
  EXPECT_EQ(vol_handle_volume_id(ha), a->id);
  EXPECT_EQ(vol_handle_volume_id(hfree), -1);
  // Table handles with an open table on A's handle and on C's.
  C_STORAGE_FILE table;
  // The zeroed table has volume_id 0, which is also A's id, and both table handles share it. Only
  // ta is marked after the swap, so the mark follows the volume handle a table handle was made on,
  // not the table's own id.
  memset((void*)&table, 0, sizeof table);
  ASSERT_EQ(new_table_handle(msg_, session_, ha, &ta), 0) << msg_;
  ASSERT_EQ(new_table_handle(msg_, session_, hc, &tc), 0) << msg_;
  find_table_handle(msg_, ta)->table = &table;
  find_table_handle(msg_, tc)->table = &table;

  ASSERT_EQ(volmgr_swap_volumes(msg_, &m_, "A", "B", 0), 0) << msg_;
  EXPECT_EQ(vol_handle_marked_for_reopen(ra), 1);
  EXPECT_EQ(vol_handle_marked_for_reopen(rb), 1);
  EXPECT_EQ(vol_handle_marked_for_reopen(rc), 0);
  EXPECT_EQ(vol_handle_marked_for_reopen(rfree), 0);
  EXPECT_EQ(table_handle_marked_for_reopen(find_table_handle(msg_, ta)), 1);
  EXPECT_EQ(table_handle_marked_for_reopen(find_table_handle(msg_, tc)), 0);
  std::string log = log_text();
  // The log gives the names from before the swap with the ids: A(0), B(1). B has no table handle,
  // and a count of zero writes no line.
  EXPECT_NE(log.find("volume A(0): 1 volume handle being reopened.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("volume A(0): 1 table handle being reopened.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("volume B(1): 1 volume handle being reopened.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("volume B(1): 1 table handle"), std::string::npos) << log;

  // Reopening by name binds to the volume that now carries it.
  ASSERT_EQ(vol_open_for_handle(msg_, ra, "A", 0), 0) << msg_;
  EXPECT_EQ(ra->volume, b);
  EXPECT_EQ(vol_handle_volume_id(ha), b->id);
  EXPECT_EQ(vol_handle_marked_for_reopen(ra), 0);
  // Closing takes the mark away as well as opening again does, and leaves the handle without a
  // volume.
  vol_close_for_handle(rb);
  EXPECT_EQ(rb->volume, nullptr);
  EXPECT_EQ(vol_handle_marked_for_reopen(rb), 0);
  EXPECT_EQ(vol_handle_volume_id(hb), -1);
  // The table is a local object, so the handles must let go of it before the test returns.
  find_table_handle(msg_, ta)->table = nullptr;
  find_table_handle(msg_, tc)->table = nullptr;
}

TEST_F(Swap, HandlesBindOnlyToCreatedVolumes) {
  add("N", -1);
  int h;
  ASSERT_EQ(new_volume_handle(msg_, session_, &h), 0) << msg_;
  C_VOLUME_HANDLE* r = find_volume_handle(msg_, h);
  EXPECT_EQ(vol_open_for_handle(msg_, r, "N", 0), -1);
  EXPECT_STREQ(msg_, "volume 'N' not created.");
  EXPECT_EQ(vol_open_for_handle(msg_, r, "n", 0), -1);
  EXPECT_STREQ(msg_, "volume 'n' not exists.");
  // Neither failed open may leave the handle half bound.
  EXPECT_EQ(r->volume, nullptr);
}

TEST_F(Swap, ViewTablesAreToldByTheirKind) {
  C_STORAGE_FILE table;
  memset((void*)&table, 0, sizeof table);
  C_TABLE_HANDLE t;
  memset((void*)&t, 0, sizeof t);
  // A handle without a table is not a view, so the call must cope with a null table. With a table,
  // kind 0 gives 0 and kind 1 gives 1.
  EXPECT_EQ(table_handle_is_view(&t), 0);
  t.table = &table;
  EXPECT_EQ(table_handle_is_view(&t), 0);
  table.entry.kind = 1;
  EXPECT_EQ(table_handle_is_view(&t), 1);
}

}  // namespace
