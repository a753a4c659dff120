// Page checksums after kills: a writer committing without pause, killed
// fifty times, each next writer attaching (recovering) the volume left by
// the kill. Commits do not force the checksum files, so each kill leaves
// the chunks the writer was busy in marked, and their checksums forgotten
// at the next attach; that attach computes them again from the recovered
// pages. Every used page must hold a checksum afterwards (at least 99 in
// a hundred; the share is printed), and every committed record read back.
#include <stdio.h>

#include <random>

#include "src-ts/ts-disk-sum.h"
#include "src-ts/ts-wsp-env.h"
#include "tests/src-ts/ts-killed_writer.h"

namespace {

const int kCycles = 50;

class ChecksumsAfterKills : public KilledWriterFolder {
 protected:
  // The share of the volume's used pages that hold a checksum, with the
  // kernel started in this process.
  double covered_share() {
    char msg[1024] = "";
    EXPECT_EQ(ts_sys_initialize(msg, conf_.c_str()), 0) << msg;
    C_DISK* d = vol_get_disk(0);
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return 0;
    int64_t used = 0, covered = 0;
    {
      WspTempSession tmp(msg);
      EXPECT_EQ(tmp.status(), 0) << msg;
      EXPECT_EQ(disk_page_sum_coverage(d, tmp.handle(), &used, &covered), 0) << msg;
    }
    ts_sys_finalize();
    printf("used pages %lld, with a checksum %lld (share %.4f)\n", (long long)used, (long long)covered,
           used ? (double)covered / (double)used : 0.0);
    return used ? (double)covered / (double)used : 0;
  }
};

TEST_F(ChecksumsAfterKills, EveryUsedPageHoldsAChecksumAfterFiftyKills) {
  std::mt19937 random(81);
  for (int cycle = 0; cycle < kCycles; cycle++) ASSERT_TRUE(run_writer(cycle, 2 + (int)(random() % 8))) << cycle;
  EXPECT_GE(covered_share(), 0.99);
  ReadBack back = read_back();
  ASSERT_TRUE(back.started) << back.first_refusal;
  EXPECT_EQ(back.consistent, 1);
  EXPECT_EQ(back.refused, 0) << back.first_refusal;
  EXPECT_EQ(back.wrong, 0) << back.first_wrong;
  // The clean close of that read made nothing good that the attach had
  // not: the share holds after it too.
  EXPECT_GE(covered_share(), 0.99);
}

// Checksums a kill may have lost or torn (here every one of the chunk the
// writer was busy in changed, as lost writes leave them) are forgotten by
// the next attach and computed again from the recovered pages: none is
// taken for damage.
TEST_F(ChecksumsAfterKills, ForgottenChecksumsAreNeverTakenForDamage) {
  ASSERT_TRUE(run_writer(0, 12));
  // Each checksum of the segment's file changed, as a lost write leaves it.
  const std::string sums = dir_ + "/v/ts00001.pcs";
  std::string bytes = read_file(sums);
  ASSERT_GT(bytes.size(), 409600u);
  for (size_t i = 0; i < 409600; i += 4)
    if (bytes.compare(i, 4, std::string(4, '\0')) != 0) bytes[i] ^= 0x5A;
  write_file(sums, bytes);
  ASSERT_TRUE(run_writer(1, 3));
  ReadBack back = read_back();
  ASSERT_TRUE(back.started) << back.first_refusal;
  EXPECT_EQ(back.consistent, 1);
  EXPECT_EQ(back.refused, 0) << back.first_refusal;
  EXPECT_EQ(back.wrong, 0) << back.first_wrong;
}

}  // namespace
