#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src-ts/ts-vcp.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-vcp_replica_fixture.h"

namespace {

// A patch held by the test: blocks of its own (copies of what
// ts_volume_get_next_patch_block gave) or the kernel's blocks and files.
struct Patch {
  std::vector<std::vector<char>> own;
  std::vector<char*> blocks, files;
  std::vector<int> block_bytes, file_bytes;
  int last_segment = 0, last_bytes = 0;
  int put(char* msg, C_VOLUME_MANAGER* m, const char* name, int with_undo) {
    return volmgr_put_patch(msg, m, name, blocks.data(), block_bytes.data(), (int)blocks.size(), files.data(),
                            file_bytes.data(), (int)files.size(), last_segment, last_bytes, 0, with_undo);
  }
};

class Replicas : public ReplicaVolumes {
 protected:
  Patch by_blocks(C_VOLUME* v, uint32_t replica_age) {
    Patch p;
    int s = 0, e = 0;
    EXPECT_EQ(disk_last_segment(&v->disk, session_, &s, &e), 0) << msg_;
    p.last_segment = s;
    p.last_bytes = (e + 1) * DISK_EXTENT_BYTES;
    std::vector<char> buffer(64 * PATCH_RECORD_SIZE);
    int cursor = 0, used = 0, r;
    while ((r = vol_get_next_patch_block(v, session_, &cursor, last_page(v), replica_age, buffer.data(),
                                         (int)buffer.size(), &used)) == 0)
      p.own.emplace_back(buffer.begin(), buffer.begin() + used);
    EXPECT_EQ(r, 1) << msg_;
    for (auto& b : p.own) {
      p.blocks.push_back(b.data());
      p.block_bytes.push_back((int)b.size());
    }
    return p;
  }
  Patch whole(C_VOLUME* v, uint32_t replica_age, int max_blocks, int max_files) {
    Patch p;
    p.blocks.assign((size_t)max_blocks + 1, nullptr);
    p.block_bytes.assign((size_t)max_blocks + 1, 0);
    p.files.assign((size_t)max_files + 1, nullptr);
    p.file_bytes.assign((size_t)max_files + 1, 0);
    int nb = -1, nf = -1;
    EXPECT_EQ(vol_create_patch(v, session_, replica_age, p.blocks.data(), p.block_bytes.data(), max_blocks,
                               p.files.data(), p.file_bytes.data(), max_files, &nb, &nf, &p.last_segment,
                               &p.last_bytes),
              0)
        << msg_;
    p.blocks.resize((size_t)nb);
    p.block_bytes.resize((size_t)nb);
    p.files.resize((size_t)nf);
    p.file_bytes.resize((size_t)nf);
    return p;
  }
  void destroy(Patch* p) {
    EXPECT_EQ(vol_destroy_patch(msg_, p->blocks.data(), (int)p->blocks.size(), p->files.data(), (int)p->files.size()),
              0)
        << msg_;
  }
};

// Replicas copied from the source's files and brought up to date after
// 1,000 committed changes, by blocks, by files and by both, with and without
// undo: each then equals the source page for page and has its age, and
// the same patch put again answers up to date.
TEST_F(Replicas, ReplicasBroughtUpToDateEqualTheSource) {
  C_VOLUME* a = add("A", 2);
  ASSERT_NE(a, nullptr);
  change(a, 20, 1);
  struct Case {
    const char* name;
    int max_blocks, max_files;  // -1: block by block
    int with_undo;
  } cases[] = {{"R1", -1, 0, 1}, {"R2", 0, 4, 1}, {"R3", 1, 4, 0}};
  std::vector<C_VOLUME*> replicas;
  for (const Case& c : cases) replicas.push_back(copy_of(a, "A", c.name));
  ASSERT_FALSE(HasFatalFailure());
  const uint32_t replica_age = (uint32_t)age(replicas[0]);
  ASSERT_EQ(replica_age, (uint32_t)age(a));
  change(a, 1000, 7);
  ASSERT_FALSE(HasFatalFailure());
  for (size_t i = 0; i < replicas.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    C_VOLUME* r = replicas[i];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(vol_check_replica(a, session_, c.name, 0, replica_age), -1);
    int32_t magic = 0;
    ASSERT_EQ(vol_get_magic(&r->disk, session_, &magic), 0);
    ASSERT_EQ(vol_check_replica(a, session_, c.name, (uint32_t)magic, (uint32_t)age(r)), 0) << msg_;
    Patch p = c.max_blocks < 0 ? by_blocks(a, replica_age) : whole(a, replica_age, c.max_blocks, c.max_files);
    if (c.max_blocks == 0) {
      EXPECT_TRUE(p.blocks.empty());
      EXPECT_GE(p.files.size(), 1u);
    }
    if (c.max_blocks == 1) {
      ASSERT_EQ(p.blocks.size(), 1u);
      EXPECT_EQ(p.block_bytes[0], PATCH_BLOCK_BYTES);
      EXPECT_GE(p.files.size(), 1u);
    }
    ASSERT_EQ(p.put(msg_, &m_, c.name, c.with_undo), 0) << msg_;
    EXPECT_EQ(age(r), age(a));
    EXPECT_EQ(compare(a, r), 0) << msg_;
    EXPECT_EQ(p.put(msg_, &m_, c.name, c.with_undo), 1);
    EXPECT_STREQ(msg_, (std::string("replica '") + c.name + "' up-to-date.").c_str());
    EXPECT_EQ(vol_check_replica(a, session_, c.name, (uint32_t)magic, (uint32_t)age(r)), 1);
    if (c.max_blocks >= 0) {
      std::vector<std::string> paths(p.files.begin(), p.files.end());
      destroy(&p);
      for (char* b : p.blocks) EXPECT_EQ(b, nullptr);
      for (const std::string& f : paths) EXPECT_NE(access(f.c_str(), F_OK), 0) << f << " left";
    }
  }
  // A later change reaches a replica by a patch from its new age on.
  change(a, 5, 99);
  Patch p = by_blocks(a, (uint32_t)age(replicas[0]));
  ASSERT_EQ(p.put(msg_, &m_, "R1", 1), 0) << msg_;
  EXPECT_EQ(compare(a, replicas[0]), 0) << msg_;
}

// A source that grew past its replica's segment file inside one
// transaction: the pages of the grown extents (which take no before-image)
// are aged at its commit all the same, so the patch holds them, and the
// replica grows to the source's size before the pages go in.
TEST_F(Replicas, AReplicaGrowsToTheSourcesSize) {
  C_VOLUME* a = add("A", 1);
  ASSERT_NE(a, nullptr);
  change(a, 3, 1);
  C_VOLUME* r = copy_of(a, "A", "R");
  ASSERT_NE(r, nullptr);
  const uint32_t replica_age = (uint32_t)age(r);
  const int extents = disk_segment_extents(&r->disk, 1);
  ASSERT_EQ(vol_begin_write(a, session_), 0) << msg_;
  for (int i = 0; i < extents * DISK_EXTENT_PAGES; i++) {
    int p = -1;
    ASSERT_EQ(disk_alloc_page(&a->disk, session_, 3, -1, &p), 0) << msg_;
    put(a, p, i & 0xFF);
  }
  ASSERT_EQ(vol_commit_write(a, session_), 0) << msg_;
  ASSERT_GT(disk_segment_extents(&a->disk, 1), extents);
  Patch p = whole(a, replica_age, 2, 4);
  EXPECT_GT(p.last_bytes, extents * DISK_EXTENT_BYTES);
  ASSERT_EQ(p.put(msg_, &m_, "R", 1), 0) << msg_;
  EXPECT_GE((int64_t)disk_segment_extents(&r->disk, 1) * DISK_EXTENT_BYTES, p.last_bytes);
  EXPECT_EQ(compare(a, r), 0) << msg_;
  EXPECT_EQ(age(r), age(a));
  destroy(&p);
}

// A patch that fails part way is rolled back whole; one of another volume,
// an empty one and one of broken sizes change nothing.
TEST_F(Replicas, PatchesThatCannotBeAppliedChangeNothing) {
  C_VOLUME* a = add("A", 2);
  C_VOLUME* b = add("B", 2);
  ASSERT_TRUE(a && b);
  change(a, 10, 1);
  C_VOLUME* r = copy_of(a, "A", "R");
  ASSERT_NE(r, nullptr);
  const uint32_t old_age = (uint32_t)age(r);
  const int sample = pages_.back();
  const int old_value = on_disk(r, sample);
  change(a, 30, 50);
  Patch good = by_blocks(a, old_age);
  ASSERT_FALSE(good.blocks.empty());

  // A last record for a page far outside the replica, after every other
  // page went in.
  Patch cut = good;
  std::vector<char> bad(good.own.back());
  std::vector<char> record(PATCH_RECORD_SIZE, 0x5A);
  sy_put_le32((uint8_t*)record.data(), (uint32_t)disk_page_id(1, 60000));
  bad.insert(bad.end(), record.begin(), record.end());
  cut.blocks.back() = bad.data();
  cut.block_bytes.back() = (int)bad.size();
  EXPECT_EQ(cut.put(msg_, &m_, "R", 1), -1);
  EXPECT_STREQ(msg_, "patch page 191072 (1.60000) outside volume 'R'.");
  EXPECT_EQ(age(r), old_age);
  EXPECT_EQ(on_disk(r, sample), old_value);

  change(b, 3, 1);
  Patch foreign = by_blocks(b, 0);
  EXPECT_EQ(foreign.put(msg_, &m_, "R", 1), -1);
  EXPECT_EQ(std::string(msg_).find("patch not from a source of replica 'R'"), 0u) << msg_;

  Patch empty;
  EXPECT_EQ(empty.put(msg_, &m_, "R", 1), 1);
  EXPECT_STREQ(msg_, "replica 'R' up-to-date.");

  Patch torn = good;
  torn.block_bytes[0] -= 1;
  EXPECT_EQ(torn.put(msg_, &m_, "R", 1), -1);
  EXPECT_STREQ(msg_, (std::string("patch block 0 of ") + std::to_string(torn.block_bytes[0]) +
                      " bytes not whole records.").c_str());
  EXPECT_EQ(age(r), old_age);

  // The good patch still applies after all that.
  ASSERT_EQ(good.put(msg_, &m_, "R", 1), 0) << msg_;
  EXPECT_EQ(compare(a, r), 0) << msg_;
}

TEST_F(Replicas, CollectionLimitsAndForeignPointers) {
  C_VOLUME* a = add("A", 2);
  ASSERT_NE(a, nullptr);
  change(a, 3, 1);
  char* blocks[1] = {nullptr};
  int block_bytes[1] = {0};
  int nb = -1, nf = -1, s = -1, z = -1;
  EXPECT_EQ(vol_create_patch(a, session_, 0, blocks, block_bytes, 0, nullptr, nullptr, 0, &nb, &nf, &s, &z), -1);
  EXPECT_STREQ(msg_, "too many patch files (0).");
  EXPECT_EQ(nb, 0);
  EXPECT_EQ(nf, 0);
  // Nothing newer than the source's age: an empty patch.
  char* files[1] = {nullptr};
  int file_bytes[1] = {0};
  ASSERT_EQ(vol_create_patch(a, session_, (uint32_t)age(a), blocks, block_bytes, 1, files, file_bytes, 1, &nb, &nf,
                             &s, &z),
            0)
      << msg_;
  EXPECT_EQ(nb + nf, 0);
  EXPECT_EQ(s, disk_segment_of(last_page(a)));
  // Pointers the kernel did not hand out are not freed.
  char own[8] = "1";
  char* mine[2] = {own, nullptr};
  EXPECT_EQ(vol_destroy_patch(msg_, mine, 2, nullptr, 0), -1);
  EXPECT_STREQ(msg_, "patch block 0 not made by the kernel.");
  EXPECT_EQ(mine[0], own);
  EXPECT_EQ(vol_destroy_patch(msg_, nullptr, -1, nullptr, 0), -1);
}

}  // namespace
