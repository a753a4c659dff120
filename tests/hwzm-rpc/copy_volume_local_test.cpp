// COPY VOLUME between two volumes of one engine: the whole copy (volume
// files and age files, each kind into the target's folder the replacement
// takes it from) and the incremental copy after 1,000 changes, each target
// page-equal to its source; the refusals, the failures that must leave no
// file of the copy behind, and the size texts of the copy's report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "client/statements/exec/vrx-exec-copy.h"
#include "tests/hwzm-rpc/copy_fixture.h"

namespace {

using copyfix::CopyEngine;
namespace fs = std::filesystem;

class LocalCopy : public CopyEngine {
 protected:
  std::string extra_conf() override { return "VOLUME = agg, { //127.0.0.1:1/m1 //127.0.0.1:2/m2 }\n"; }
};

TEST_F(LocalCopy, WholeThenIncrementalAfterAThousandChanges) {
  copyfix::make_volume(link_, "DOCS", 300);
  if (HasFatalFailure()) return;
  ASSERT_EQ(run("copy volume DOCS to R ;"), 0) << err_;
  EXPECT_EQ(compare("DOCS", "R"), 0) << err_;
  EXPECT_EQ(records("R"), 300);
  EXPECT_TRUE(leftovers("R").empty());
  std::string trace = root_.trace();
  EXPECT_NE(trace.find("COPY VOLUME('DOCS' to 'R'): started (buffered).\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("COPY VOLUME('DOCS' to 'R'): completed (buffered).\n"), std::string::npos) << trace;

  int count = copyfix::change(link_, "DOCS", 300, "둘째 ");
  ASSERT_EQ(count, 300 + 250 - 250);
  EXPECT_EQ(compare("DOCS", "R"), 1);
  ASSERT_EQ(run("copy volume DOCS to R incrementally ;"), 0) << err_;
  EXPECT_EQ(compare("DOCS", "R"), 0) << err_;
  EXPECT_EQ(records("R"), count);
  EXPECT_TRUE(leftovers("R").empty());
  // Nothing changed since: the source says so and the copy stops there.
  EXPECT_EQ(run("copy volume DOCS to R incrementally logging = off ;"), 1);
  EXPECT_STREQ(err_, "replica 'R' up-to-date.");
}

// A copy's names standing in the target's folders from an earlier copy
// are not taken for the new files.
TEST_F(LocalCopy, LeftoversOfAnEarlierCopyAreReplaced) {
  copyfix::make_volume(link_, "DOCS", 50);
  if (HasFatalFailure()) return;
  rpcfix::write_file(root_.dir + "/R-v/ts00000._vd", "old");
  rpcfix::write_file(root_.dir + "/R-l/ts00000._pv", "old");
  ASSERT_EQ(run("copy volume DOCS to R ;"), 0) << err_;
  EXPECT_EQ(compare("DOCS", "R"), 0) << err_;
  EXPECT_TRUE(leftovers("R").empty());
}

// A failure after some files were copied removes every one of them.
TEST_F(LocalCopy, AFailedCopyLeavesNoFileBehind) {
  copyfix::make_volume(link_, "DOCS", 50);
  if (HasFatalFailure()) return;
  // The first age file's name is taken by a folder: its copy cannot be
  // made, after the volume files were.
  fs::create_directory(root_.dir + "/R-l/ts00000._pv");
  EXPECT_LT(run("copy volume DOCS to R ;"), 0);
  EXPECT_STRNE(err_, "");
  fs::remove(root_.dir + "/R-l/ts00000._pv");
  EXPECT_TRUE(leftovers("R").empty());
  // The target is as it was: not created.
  EXPECT_LT(records("R"), 0);
  ASSERT_EQ(run("copy volume DOCS to R ;"), 0) << err_;
  EXPECT_EQ(compare("DOCS", "R"), 0) << err_;
}

TEST_F(LocalCopy, Refusals) {
  copyfix::make_volume(link_, "DOCS", 5);
  if (HasFatalFailure()) return;
  struct Row {
    const char* text;
    const char* message;
  } const rows[] = {
      {"copy volume DOCS to agg ;", "volume 'agg' virtual."},
      {"copy volume agg to R ;", "volume 'agg' virtual."},
      {"copy volume DOCS to agg incrementally ;", "volume 'agg' virtual."},
      {"copy volume //127.0.0.1:1/DOCS to agg ;", "volume 'agg' virtual."},
      {"copy volume //127.0.0.1:1/DOCS to agg incrementally ;", "volume 'agg' virtual."},
      // The grammar takes names apart by their case; the engine does not.
      {"copy volume DOCS to docs ;", "volume 'docs' copied onto itself."},
      {"copy volume DOCS to docs incrementally ;", "volume 'docs' copied onto itself."},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(run(r.text), -1) << r.text;
    EXPECT_STREQ(err_, r.message) << r.text;
  }
  // A target that is no replica of the source.
  copyfix::make_volume(link_, "S", 5);
  EXPECT_LT(run("copy volume DOCS to S incrementally ;"), 0);
  EXPECT_STREQ(err_, "volume 'S' not a replica of 'DOCS'.");
  EXPECT_LT(run("copy volume NOPE to R ;"), 0);
  EXPECT_NE(std::string(err_).find("NOPE"), std::string::npos) << err_;
  // The executor refuses a copy onto itself whatever reached it.
  intptr_t args[11] = {(intptr_t) "DOCS", (intptr_t) "", 0, (intptr_t) "DOCS", 0, 1, 1, 0, 4096, 0, 0};
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  EXPECT_EQ(vrx_exec_copy_volume(err, args), -1);
  EXPECT_STREQ(err, "volume 'DOCS' copied onto itself.");
  EXPECT_EQ(records("DOCS"), 5);
}

TEST(CopySizeText, Units) {
  struct Row {
    double bytes;
    const char* text;
  } const rows[] = {{0, "0 byte"},          {1023, "1023 byte"},      {1024, "1 KB"},
                    {1536, "1.5 KB"},       {2097152, "2 MB"},        {1048576 * 1.25, "1.2 MB"},
                    {1073741824, "1 GB"},   {1610612736, "1.5 GB"},   {5e12, "4656.6 GB"}};
  for (const Row& r : rows) {
    char buf[32];
    EXPECT_STREQ(vrx_size_text(buf, r.bytes), r.text) << r.bytes;
  }
}

}  // namespace
