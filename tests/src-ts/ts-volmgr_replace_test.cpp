/*
 * Replaces a volume's segment and age files with a set offered under other extensions, and formats
 * volumes that are registered but not created. The replacement tests copy B's files into A's
 * folders, call volmgr_replace_disk_files on A, then check the folders by extension and the pages
 * read through A. The rollback tests delete one offered file after the copying, so the call still
 * gets the full counts and fails on the way. The Create tests cover formatting and its refusal
 * while a table is open.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-volmgr-handle.h"
#include "tests/src-ts/ts-volmgr_fixture.h"

namespace {

class Replace : public VolumeRegistry {
 protected:
  // Lists the names in dir that end in the extension, sorted because readdir promises no order.
  // ext must have three characters, since the last four of a name are compared with the dot and
  // ext. A folder that cannot be opened gives an empty list, just like one without a match.
  std::vector<std::string> files(const std::string& dir, const std::string& ext) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, "." + ext) == 0) out.push_back(n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Copies every ts*.<from> file of dir_from into dir_to as ts*.<to>.
  int copy_set(const std::string& dir_from, const std::string& from, const std::string& dir_to,
               const std::string& to) {
    int n = 0;
    for (const std::string& f : files(dir_from, from)) {
      // Only the extension is cut off and the dot stays: 'ts00001.vdf' keeps its first 8
      // characters and becomes 'ts00001.new'.
      vtx_write_file(dir_to + "/" + f.substr(0, f.size() - from.size()) + to, vtx_read_file(dir_from + "/" + f));
      n++;
    }
    return n;
  }
  // Volume B's committed files offered to A under new extensions.
  void offer_b_to_a(C_VOLUME* b, int* segments, int* ages) {
    // B's changed pages may still be only in the cache, and the copies are made from the files, so
    // they are written out first. The counts go back through pointers because ASSERT_EQ needs a
    // function that returns void.
    ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, b->id), 0) << msg_;
    *segments = copy_set(vol_dir("B"), "vdf", vol_dir("A"), "new");
    *ages = copy_set(log_dir("B"), "pvm", log_dir("A"), "nwp");
  }
  int age_of(C_VOLUME* v, int page) {
    T_SEGMENT_MAP* map = agefiles_alloc_map();
    map->segment = -1;
    int32_t age = -1;
    // EXPECT and not ASSERT, so that a failed read still frees the map; the caller then gets the
    // -1 set above.
    EXPECT_EQ(agefiles_read_age(msg_, &v->tx.ages, map, page, &age), 0) << msg_;
    agefiles_free_map(map);
    return age;
  }
};

TEST_F(Replace, NewFilesTakeOverWithTheirDataAndAges) {
  C_VOLUME* a = add("A");
  C_VOLUME* b = add("B");
  int pa = new_page(a, 0xAA);
  // Uses up a page of B, so that pb differs from pa. Reading pb through A then cannot find the
  // page A made itself.
  new_page(b, 0x01);
  int pb = new_page(b, 0xBB);
  int b_age = age_of(b, pb);
  int segments = 0, ages = 0;
  offer_b_to_a(b, &segments, &ages);
  ASSERT_EQ(segments, 2);
  ASSERT_EQ(ages, 1);
  int h;
  ASSERT_EQ(new_volume_handle(msg_, session_, &h), 0) << msg_;
  C_VOLUME_HANDLE* r = find_volume_handle(msg_, h);
  // A handle bound to A before the call, to see it marked for reopening afterwards.
  ASSERT_EQ(vol_open_for_handle(msg_, r, "A", 0), 0) << msg_;

  ASSERT_EQ(volmgr_replace_disk_files(msg_, &m_, "A", "new", segments, "nwp", ages), 0) << msg_;
  EXPECT_EQ(get(a, pb), 0xBB);
  EXPECT_EQ(age_of(a, pb), b_age);
  EXPECT_NE(pa, pb);
  EXPECT_EQ(files(vol_dir("A"), "vdf").size(), 2u);
  // Nothing may be left under the extensions '___' and '__p', and the offered files are moved into
  // place, not copied.
  EXPECT_TRUE(files(vol_dir("A"), "___").empty());
  EXPECT_TRUE(files(vol_dir("A"), "new").empty());
  EXPECT_TRUE(files(log_dir("A"), "__p").empty());
  EXPECT_EQ(vol_handle_marked_for_reopen(r), 1);
  // The volume goes on working on its new files.
  int pc = new_page(a, 0xCC);
  // With the cache emptied, both reads below must come from the new files.
  bcache_invalidate(&w_->bcache, a->id);
  EXPECT_EQ(get(a, pc), 0xCC);
  EXPECT_EQ(get(a, pb), 0xBB);
}

// A missing new segment file stops the move-in; every old file comes back
// under its own name and the offered files under theirs.
TEST_F(Replace, AMissingNewSegmentFileRollsEverythingBack) {
  C_VOLUME* a = add("A");
  C_VOLUME* b = add("B");
  int pa = new_page(a, 0xAA);
  int segments = 0, ages = 0;
  offer_b_to_a(b, &segments, &ages);
  // The second of two segment files goes missing, so ts00000.new can already have been moved in
  // when the failure comes. The rollback has to give it its offered name back.
  ASSERT_EQ(unlink((vol_dir("A") + "/ts00001.new").c_str()), 0);
  std::string header = vtx_read_file(vol_dir("A") + "/ts00000.vdf");
  std::string age_file = vtx_read_file(log_dir("A") + "/ts00000.pvm");

  EXPECT_EQ(volmgr_replace_disk_files(msg_, &m_, "A", "new", segments, "nwp", ages), -1);
  EXPECT_STREQ(msg_, "cannot find file 'ts00001.new'.");
  EXPECT_EQ(files(vol_dir("A"), "vdf").size(), 2u);
  EXPECT_TRUE(files(vol_dir("A"), "___").empty());
  EXPECT_EQ(files(vol_dir("A"), "new"), std::vector<std::string>{"ts00000.new"});
  EXPECT_EQ(vtx_read_file(vol_dir("A") + "/ts00000.vdf"), header);
  EXPECT_EQ(vtx_read_file(log_dir("A") + "/ts00000.pvm"), age_file);
  EXPECT_EQ(files(log_dir("A"), "nwp").size(), 1u);
  EXPECT_EQ(get(a, pa), 0xAA);
  // After the rollback the volume must still take new pages, not just serve old ones.
  EXPECT_EQ(new_page(a, 0xDD) >= 0, true);
}

// A missing new age file fails after the segment files were moved in: both
// sets are put back, and the probes report the age file missing meanwhile.
TEST_F(Replace, AMissingNewAgeFileRollsBothSetsBack) {
  C_VOLUME* a = add("A");
  C_VOLUME* b = add("B");
  int pa = new_page(a, 0xAA);
  int segments = 0, ages = 0;
  offer_b_to_a(b, &segments, &ages);
  ASSERT_EQ(unlink((log_dir("A") + "/ts00000.nwp").c_str()), 0);
  // Contents kept from just before the call, to tell A's own files from B's, which have the same
  // names once moved in.
  std::string header = vtx_read_file(vol_dir("A") + "/ts00000.vdf");
  std::string age_file = vtx_read_file(log_dir("A") + "/ts00000.pvm");

  EXPECT_EQ(volmgr_replace_disk_files(msg_, &m_, "A", "new", segments, "nwp", ages), -1);
  EXPECT_STREQ(msg_, "pvm file 0 not found.");
  EXPECT_EQ(vtx_read_file(vol_dir("A") + "/ts00000.vdf"), header);
  EXPECT_EQ(files(vol_dir("A"), "new").size(), 2u);
  EXPECT_TRUE(files(vol_dir("A"), "___").empty());
  EXPECT_EQ(vtx_read_file(log_dir("A") + "/ts00000.pvm"), age_file);
  EXPECT_TRUE(files(log_dir("A"), "__p").empty());
  // The log reports the file missing at B7 but not at B9, as the old age file is back by then.
  EXPECT_NE(log_text().find("ReplaceDiskFiles-B7: ts00000.pvm missing"), std::string::npos) << log_text();
  EXPECT_EQ(log_text().find("ReplaceDiskFiles-B9: ts00000.pvm missing"), std::string::npos);
  EXPECT_EQ(get(a, pa), 0xAA);
}

// Pages changed since the last write-back are written to the old files
// before the cache lets go of them, so a rolled-back replacement keeps them.
TEST_F(Replace, ARolledBackReplacementKeepsPagesNotYetWritten) {
  C_VOLUME* a = add("A");
  C_VOLUME* b = add("B");
  int pa = new_page(a, 0xAA);
  put(a, pa, 0xEE);  // changed outside a transaction, still only in the cache
  int segments = 0, ages = 0;
  offer_b_to_a(b, &segments, &ages);
  ASSERT_EQ(unlink((vol_dir("A") + "/ts00001.new").c_str()), 0);
  EXPECT_EQ(volmgr_replace_disk_files(msg_, &m_, "A", "new", segments, "nwp", ages), -1);
  // Without this the cached 0xEE would hide a lost write; from disk, an unwritten change would
  // read as 0xAA.
  bcache_invalidate(&w_->bcache, a->id);
  EXPECT_EQ(get(a, pa), 0xEE);
}

// The extension names files inside the device folders only.
TEST_F(Replace, ExtensionsThatCouldReachOtherFilesAreRefused) {
  add("A");
  // '../' has the right length but leaves the folder, as 'a/b' does; 'vdf' is the extension of the
  // segment files in use.
  for (const char* ext : {"../", "vdf", "___", "a/b", "", "toolong"}) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(volmgr_replace_disk_files(msg_, &m_, "A", ext, 2, "nwp", 1), -1);
    EXPECT_EQ(std::string(msg_), std::string("invalid file extension '") + ext + "'.");
    // The refusal comes before any segment file is renamed, so both are still there.
    EXPECT_EQ(files(vol_dir("A"), "vdf").size(), 2u);
  }
  EXPECT_EQ(volmgr_replace_disk_files(msg_, &m_, "Z", "new", 2, "nwp", 1), -1);
  EXPECT_STREQ(msg_, "volume 'Z' not exists.");
}

using Create = VolumeRegistry;

TEST_F(Create, FormatsTheVolumeAndOpensItAnew) {
  C_VOLUME* n = add("N", -1);
  // Starts at 1 so that the 0 expected below must have been written by the call; the later check
  // turns it round.
  int flag = 1;
  ASSERT_EQ(volmgr_volume_created(msg_, &m_, "N", &flag), 0);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(volmgr_create_volume(msg_, &m_, "N", 0), 0) << msg_;
  ASSERT_EQ(volmgr_volume_created(msg_, &m_, "N", &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(n->open, 1);
  // Creating keeps the registered entry, so pointers taken before it, such as n, stay valid.
  EXPECT_EQ(by_name("N"), n);
  int p = new_page(n, 0x42);
  bcache_invalidate(&w_->bcache, n->id);
  EXPECT_EQ(get(n, p), 0x42);
  int ok = 0;
  ASSERT_EQ(volmgr_volume_consistent(msg_, &m_, "N", &ok), 0) << msg_;
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(volmgr_create_volume(msg_, &m_, "X", 0), -1);
  EXPECT_STREQ(msg_, "volume 'X' not exists.");
}

TEST_F(Create, RefusedWhileATableOfTheVolumeIsOpen) {
  C_VOLUME* n = add("N", -1);
  add("O", -1);
  int vh, th;
  ASSERT_EQ(new_volume_handle(msg_, session_, &vh), 0) << msg_;
  ASSERT_EQ(new_table_handle(msg_, session_, vh, &th), 0) << msg_;
  C_STORAGE_FILE table;
  memset((void*)&table, 0, sizeof table);
  // The volume handle is never opened, so the table's volume_id alone ties the open table to N. O
  // has another id and can be created meanwhile.
  table.volume_id = n->id;
  find_table_handle(msg_, th)->table = &table;
  EXPECT_EQ(volmgr_create_volume(msg_, &m_, "N", 0), -1);
  EXPECT_STREQ(msg_, "volume busy.");
  EXPECT_EQ(volmgr_create_volume(msg_, &m_, "O", 0), 0) << msg_;
  // Lifts the refusal for N, and keeps the handle from pointing at a local object after the test
  // returns.
  find_table_handle(msg_, th)->table = nullptr;
  EXPECT_EQ(volmgr_create_volume(msg_, &m_, "N", 0), 0) << msg_;
}

}  // namespace
