// COPY VOLUME against a peer that plays download streams byte for byte: a
// row per way a stream can lie or break off (figures out of range, texts
// without their end, a reply where a unit must stand, a connection ending
// in the middle), each failing with its message and leaving no received
// file and no spill file behind and the target as it was; a patch of more
// than 256 blocks continuing in spill files, made anew past files and
// links standing at the temporary paths; the 17th spill file refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"
#include "tests/hwzm-rpc/copy_fixture.h"
#include "tests/hwzm-rpc/copy_peers.h"

namespace {

using namespace copypeer;
namespace fs = std::filesystem;

constexpr int kEntry = 4100;  // a page id and a page

// What the kernel of this process would stream for a volume, read through
// its handles: the files of a whole copy, the patch of an incremental one.
struct Source {
  std::vector<std::string> volume_files, age_files;
  int32_t segment = 0, segment_bytes = 0, last_page = 0;
  std::vector<std::string> entries;  // patch records, one page each
};

std::string head_of(const char* path, int bytes) {
  std::ifstream in(path, std::ios::binary);
  std::string s(static_cast<size_t>(bytes), '\0');
  in.read(s.data(), bytes);
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

// unsigned age: the replica's age for the patch (the entries newer).
Source read_source(const char* name, unsigned replica_age, bool patch) {
  Source out;
  char msg[1024] = "";
  int session = 0, volume = 0;
  EXPECT_EQ(ts_session_connect(msg, &session), 0) << msg;
  EXPECT_EQ(ts_volume_open(msg, session, (char*)name, 0, &volume), 0) << msg;
  EXPECT_EQ(ts_volume_bot(msg, volume, 0, 0, 0), 0) << msg;
  int n = 0, m = 0;
  EXPECT_EQ(ts_volume_get_used_volume_file_count(msg, volume, &n), 0) << msg;
  EXPECT_EQ(ts_volume_get_age_file_count(msg, volume, &m), 0) << msg;
  for (int i = 0; i < n; i++) {
    char* path = nullptr;
    int bytes = 0;
    EXPECT_EQ(ts_volume_get_volume_file_path(msg, volume, i, &path, &bytes), 0) << msg;
    out.volume_files.push_back(head_of(path, bytes));
  }
  for (int i = 0; i < m; i++) {
    char* path = nullptr;
    int bytes = 0;
    EXPECT_EQ(ts_volume_get_age_file_path(msg, volume, i, &path, &bytes), 0) << msg;
    out.age_files.push_back(head_of(path, bytes));
  }
  if (patch) {
    unsigned age = 0;
    EXPECT_EQ(ts_volume_get_age(msg, volume, &age), 0) << msg;
    EXPECT_EQ(ts_volume_get_last_segment(msg, volume, &out.segment, &out.segment_bytes, &out.last_page), 0) << msg;
    std::string buffer(4194304, '\0');
    int cursor = 0, used = 0;
    while (ts_volume_get_next_patch_block(msg, volume, &cursor, out.last_page, age, replica_age, buffer.data(),
                                          static_cast<int>(buffer.size()), &used) == 0) {
      for (int at = 0; at + kEntry <= used; at += kEntry) out.entries.push_back(buffer.substr(at, kEntry));
    }
  }
  ts_volume_rbt(msg, volume);
  ts_volume_close(msg, volume);
  ts_session_disconnect(msg, session);
  return out;
}

unsigned age_of(const char* name) {
  char msg[1024] = "";
  int session = 0, volume = 0;
  unsigned age = 0;
  EXPECT_EQ(ts_session_connect(msg, &session), 0) << msg;
  EXPECT_EQ(ts_volume_open(msg, session, (char*)name, 0, &volume), 0) << msg;
  EXPECT_EQ(ts_volume_get_age(msg, volume, &age), 0) << msg;
  ts_volume_close(msg, volume);
  ts_session_disconnect(msg, session);
  return age;
}

std::string whole_stream(const Source& s) {
  std::string out = status_pair("") + entire_header(0, static_cast<int32_t>(s.volume_files.size()),
                                                    static_cast<int32_t>(s.age_files.size()),
                                                    static_cast<int32_t>(s.volume_files.front().size()),
                                                    static_cast<int32_t>(s.volume_files.back().size()));
  for (size_t i = 0; i < s.volume_files.size(); i++) out += tagged_file("ts0000" + std::to_string(i) + ".vdf", s.volume_files[i]);
  for (size_t i = 0; i < s.age_files.size(); i++) out += tagged_file("age" + std::to_string(i), s.age_files[i]);
  return out;
}

class StreamCopy : public copyfix::CopyEngine {
 protected:
  void SetUp() override {
    copyfix::CopyEngine::SetUp();
    if (HasFatalFailure()) return;
    peer_.start();
    copyfix::make_volume(link_, "DOCS", 60);
  }
  void TearDown() override {
    peer_.stop();
    copyfix::CopyEngine::TearDown();
  }
  std::string from() { return "//127.0.0.1:" + std::to_string(peer_.port()) + "/DOCS"; }
  // A copy statement in a thread of its own, for a test that looks at the
  // copy while the peer holds its stream.
  std::thread run_async(const std::string& text, int* rc) {
    return std::thread([this, text, rc] { *rc = run(text); });
  }

  StreamPeer peer_;
};

struct Row {
  const char* name;
  std::string stream;
  int code;
  std::string message;  // its start
};

TEST_F(StreamCopy, WholeCopyStreams) {
  Source docs = read_source("DOCS", 0, false);
  ASSERT_FALSE(docs.volume_files.empty());
  std::string file0 = tagged_file("ts00000.vdf", docs.volume_files[0]);
  std::string head = status_pair("");
  const std::vector<Row> rows = {
      {"the daemon's message", status_pair("volume 'DOCS' not exists.") + reply_bytes(-1, "volume 'DOCS' not exists."),
       -1, "volume 'DOCS' not exists."},
      {"message length 0", tagged_int(0), -1, "volume copy stream error (message length 0)."},
      {"message length 4097", tagged_int(4097), -1, "volume copy stream error (message length 4097)."},
      {"message without its end", tagged_int(3) + tagged("abc"), -1,
       "volume copy stream error (message without its end 3)."},
      {"no volume file", head + entire_header(0, 0, 0, 0, 0), -1, "volume copy stream error (volume file count 0)."},
      {"negative file count", head + entire_header(0, -1, 0, 0, 0), -1,
       "volume copy stream error (volume file count -1)."},
      {"more files than a volume has", head + entire_header(0, 16385, 0, 0, 0), -1,
       "volume copy stream error (volume file count 16385)."},
      {"negative age file count", head + entire_header(0, 1, -1, 0, 0), -1,
       "volume copy stream error (age file count -1)."},
      {"negative size", head + entire_header(0, 1, 0, -5, 0), -1, "volume copy stream error (first file size -5)."},
      // 16,384 segments of 400 MB: past 64 bits in 32.
      {"no room", head + entire_header(0, 16384, 0, 419430400, 419430400), -1, "lack of space ("},
      {"a failure reply in place of the header", head + reply_bytes(-7, "source gone."), -7, "source gone."},
      {"a success reply in place of the header", head + reply_bytes(0), -1,
       "engine daemon ended the volume stream early."},
      {"a failure reply in place of the second file",
       head + entire_header(0, 2, 0, 8192, 8192) + file0 + reply_bytes(-3, "disk read failed."), -3,
       "disk read failed."},
      {"bytes that are neither a tag nor a reply", head + "GARBAGE!", -1, "RPC packet too large ("},
      {"an end in the middle of a file", head + entire_header(0, 1, 0, 8192, 8192) + file0.substr(0, file0.size() / 2),
       -1, "remote host not responded (C702)."},
  };
  SyClockSpeedScope fast(1000);
  for (const Row& r : rows) {
    peer_.add(r.stream);
    int rc = run("copy volume " + from() + " to R ;");
    EXPECT_EQ(rc, r.code) << r.name << ": " << err_;
    EXPECT_EQ(std::string(err_).rfind(r.message, 0), 0u) << r.name << ": " << err_;
    EXPECT_TRUE(leftovers("R").empty()) << r.name;
    EXPECT_LT(records("R"), 0) << r.name;
  }
  // The requests: 7032 naming the source.
  EXPECT_EQ(peer_.requests().at(0), rpct::Req(7032).t("DOCS").wire());
  // The same stream whole makes the copy, over files of its names left
  // by an earlier copy (the receive never writes over a file). The peer
  // holds the stream a while: the report's time is the engine clock's,
  // which runs 1,000 times faster here, not the calendar's.
  rpcfix::write_file(root_.dir + "/R-v/ts00000._vd", "old");
  rpcfix::write_file(root_.dir + "/R-l/ts00000._pv", "old");
  std::string whole = whole_stream(docs);
  size_t files_at = whole.find("FINEMOKO", head.size() + 28);
  StreamPeer::Script s;
  s.chunks.push_back({whole.substr(0, files_at), false});
  s.chunks.push_back({whole.substr(files_at) + reply_bytes(0), true});
  peer_.add(s);
  int rc = -99;
  std::thread copy = run_async("copy volume " + from() + " to R ;", &rc);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  peer_.go();
  copy.join();
  ASSERT_EQ(rc, 0) << err_;
  EXPECT_EQ(compare("DOCS", "R"), 0) << err_;
  EXPECT_TRUE(leftovers("R").empty());
  std::string trace = root_.trace();
  size_t total = trace.rfind(" total       ]");
  ASSERT_NE(total, std::string::npos) << trace;
  size_t open = trace.rfind("[ ", total);
  double network = 0, disk = 0, seconds = 0;
  ASSERT_EQ(sscanf(trace.c_str() + open, "[ %lf %lf %lf", &network, &disk, &seconds), 3) << trace.substr(open);
  EXPECT_GE(seconds, 200.0) << trace.substr(open);
}

// The devices' free space against the space a whole copy needs (here two
// files of 8 KB): equal is too little; one byte more passes the check and
// the copy goes on to read the files (this stream ends before them), with
// the low-space warning in the trace.
TEST_F(StreamCopy, FreeSpaceEqualToTheNeedIsTooLittle) {
  struct SpaceRow {
    int64_t free_bytes;
    int code;
    const char* message;
    bool warned;
  } const rows[] = {
      {16383, -1, "lack of space (16 KB, 16 KB).", true},
      {16384, -1, "lack of space (16 KB, 16 KB).", true},
      {16385, -10, "remote host not responded (C704).", true},
      {65536, -10, "remote host not responded (C704).", true},
      {65537, -10, "remote host not responded (C704).", false},
  };
  struct SpaceSeam {
    ~SpaceSeam() { vrx_copy_set_free_space_bytes(-1); }
  } restore;
  SyClockSpeedScope fast(1000);
  const std::string stream = status_pair("") + entire_header(0, 1, 0, 8192, 8192);
  for (const SpaceRow& r : rows) {
    vrx_copy_set_free_space_bytes(r.free_bytes);
    size_t trace_before = root_.trace().size();
    peer_.add(stream);
    EXPECT_EQ(run("copy volume " + from() + " to R ;"), r.code) << r.free_bytes;
    EXPECT_STREQ(err_, r.message) << r.free_bytes;
    std::string trace = root_.trace().substr(trace_before);
    EXPECT_EQ(trace.find("Warning: R not enough space left on device") != std::string::npos, r.warned)
        << r.free_bytes << ": " << trace;
    EXPECT_TRUE(leftovers("R").empty()) << r.free_bytes;
  }
}

class PatchCopy : public StreamCopy {
 protected:
  void SetUp() override {
    StreamCopy::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(run("copy volume DOCS to R ;"), 0) << err_;
    replica_age_ = age_of("R");
  }
  // A stream of the entries in blocks of per entries each, ended.
  std::string patch_stream(const Source& s, size_t first, size_t last, size_t per = 1) {
    std::string out;
    for (size_t i = first; i < last; i += per) {
      std::string block;
      for (size_t k = i; k < last && k < i + per; k++) block += s.entries[k];
      out += patch_block(block);
    }
    return out;
  }
  std::string patch_head_of(const Source& s, int32_t block_max) {
    return status_pair("") + patch_head(s.segment, s.segment_bytes, s.last_page, block_max);
  }
  // The target still as it was.
  void expect_untouched(const char* name) {
    EXPECT_TRUE(leftovers("R").empty()) << name;
    EXPECT_EQ(age_of("R"), replica_age_) << name;
  }
  unsigned replica_age_ = 0;
};

TEST_F(PatchCopy, IncrementalCopyStreams) {
  copyfix::change(link_, "DOCS", 60, "넷째 ");
  Source docs = read_source("DOCS", replica_age_, true);
  ASSERT_FALSE(docs.entries.empty());
  std::string head = status_pair("");
  std::string entry = docs.entries[0];
  const std::vector<Row> rows = {
      {"the source's refusal", head + tagged_int(1) + tagged_int(23) + tagged("replica 'R' up-to-date.") +
                                   reply_bytes(1, "replica 'R' up-to-date."),
       1, "replica 'R' up-to-date."},
      {"refusal length -1", head + tagged_int(-1) + tagged_int(-1), -1, "volume copy stream error (refusal length -1)."},
      {"refusal length 4097", head + tagged_int(-1) + tagged_int(4097), -1,
       "volume copy stream error (refusal length 4097)."},
      {"block size below a page", head + patch_head(0, 0, 0, 4099), -1, "volume copy stream error (block size 4099)."},
      {"block size past 64 MB", head + patch_head(0, 0, 0, 67108865), -1,
       "volume copy stream error (block size 67108865)."},
      {"a block of part of a page", head + patch_head(0, 0, 0, 8200) + tagged_int(4101), -1,
       "volume copy stream error (patch block 4101)."},
      {"a negative block", head + patch_head(0, 0, 0, 8200) + tagged_int(-1), -1,
       "volume copy stream error (patch block -1)."},
      {"a block past the largest", head + patch_head(0, 0, 0, 8200) + tagged_int(12300), -1,
       "volume copy stream error (patch block 12300)."},
      {"a failure reply in place of a block",
       patch_head_of(docs, 8200) + patch_block(entry) + reply_bytes(-4, "read failed."), -4, "read failed."},
      {"a success reply in place of a block", patch_head_of(docs, 8200) + patch_block(entry) + reply_bytes(0), -1,
       "engine daemon ended the volume stream early."},
      {"an end in the middle of a block", patch_head_of(docs, 8200) + tagged_int(kEntry) + tagged(entry.substr(0, 100)),
       -10, "remote host not responded (C704)."},
  };
  SyClockSpeedScope fast(1000);
  for (const Row& r : rows) {
    peer_.add(r.stream);
    int rc = run("copy volume " + from() + " to R incrementally ;");
    EXPECT_EQ(rc, r.code) << r.name << ": " << err_;
    EXPECT_EQ(std::string(err_).rfind(r.message, 0), 0u) << r.name << ": " << err_;
    expect_untouched(r.name);
  }
  // 7036 answered by a reply that claims success without a stream.
  peer_.add(reply_bytes(0));
  EXPECT_EQ(run("copy volume " + from() + " to R incrementally using change log ;"), -1);
  EXPECT_STREQ(err_, "incremental copy with change log not supported by the engine daemon.");
  expect_untouched("7036");
  std::vector<std::string> requests = peer_.requests();
  unsigned magic = 0;
  {
    char msg[1024] = "";
    int session = 0, volume = 0;
    ASSERT_EQ(ts_session_connect(msg, &session), 0) << msg;
    ASSERT_EQ(ts_volume_open(msg, session, (char*)"R", 0, &volume), 0) << msg;
    ts_volume_get_magic(msg, volume, &magic);
    ts_volume_close(msg, volume);
    ts_session_disconnect(msg, session);
  }
  EXPECT_EQ(requests.front(), rpct::Req(7034).t("DOCS").t("R").i((int32_t)magic).i((int32_t)replica_age_).wire());
  EXPECT_EQ(requests.back(), rpct::Req(7036).t("DOCS").t("R").i((int32_t)magic).i((int32_t)replica_age_).wire());
}

// More than 256 blocks: the 257th and later go to a spill file, made past
// the files and links that stand at the next temporary paths; the copy
// ends page-equal and removes its spill file.
TEST_F(PatchCopy, PastTheBlockSlotsTheBlocksSpill) {
  {
    copyfix::Writer w(link_, "DOCS");
    for (int i = 0; i < 300; i++) ASSERT_EQ(w.put(1000 + i, copyfix::body(i, "큰 ", 600), false), 0) << w.message();
  }
  Source docs = read_source("DOCS", replica_age_, true);
  ASSERT_GT(docs.entries.size(), 260u);
  // The next temporary paths taken: every other one a link to a file
  // outside, the others files of their own.
  char path[1024];
  ts_sys_get_temp_file_path(path);
  int next = atoi(path + strlen(path) - 9) + 1;
  std::string outside = root_.dir + "/outside";
  rpcfix::write_file(outside, "");
  std::vector<std::string> planted;
  for (int i = 0; i < 10; i++) {
    char name[32];
    snprintf(name, sizeof name, "/vrx%05d.tmp", next + i);
    planted.push_back(tmp_ + name);
    if (i % 2 == 0) rpcfix::write_file(planted.back(), "keep");
    else ASSERT_EQ(symlink(outside.c_str(), planted.back().c_str()), 0);
  }
  StreamPeer::Script s;
  s.chunks.push_back({patch_head_of(docs, 8200) + patch_stream(docs, 0, 258), false});
  s.chunks.push_back({patch_stream(docs, 258, docs.entries.size()) + tagged_int(0) + reply_bytes(0), true});
  peer_.add(s);
  int rc = -99;
  std::thread copy = run_async("copy volume " + from() + " to R incrementally ;", &rc);
  // While the stream holds: one spill file, made anew with mode 0600.
  std::vector<std::string> spills;
  for (int waited = 0; waited < 20000 && spills.empty(); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& e : fs::directory_iterator(tmp_)) {
      std::string p = e.path().string();
      if (std::find(planted.begin(), planted.end(), p) == planted.end()) spills.push_back(p);
    }
  }
  struct stat st = {};
  bool made = spills.size() == 1 && lstat(spills[0].c_str(), &st) == 0;
  peer_.go();
  copy.join();
  ASSERT_TRUE(made) << spills.size();
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(rc, 0) << err_;
  std::string trace = root_.trace();
  EXPECT_NE(trace.find("256 memory blocks transferred"), std::string::npos) << trace;
  EXPECT_NE(trace.find("1 file block transferred"), std::string::npos) << trace;
  EXPECT_EQ(compare("DOCS", "R"), 0) << err_;
  EXPECT_FALSE(fs::exists(spills[0]));
  for (size_t i = 0; i < planted.size(); i++) {
    EXPECT_EQ(rpcfix::read_file(planted[i]), i % 2 == 0 ? "keep" : "") << planted[i];
  }
  EXPECT_EQ(rpcfix::read_file(outside), "");
}

// Spill files of one block each (the segment size lowered through its
// seam): the 17th is refused, and the 16 made are removed.
TEST_F(PatchCopy, TheSeventeenthSpillFileIsRefused) {
  copyfix::change(link_, "DOCS", 60, "다섯째 ");
  Source docs = read_source("DOCS", replica_age_, true);
  ASSERT_FALSE(docs.entries.empty());
  vrx_copy_set_max_segment_size(kEntry);
  std::string stream = patch_head_of(docs, kEntry);
  for (int i = 0; i < 17; i++) stream += patch_block(docs.entries[0]);
  peer_.add(stream + tagged_int(0) + reply_bytes(0));
  copyfix::spill_every_block();
  EXPECT_EQ(run("copy volume " + from() + " to R incrementally ;"), -1);
  EXPECT_STREQ(err_, "patch too large for one copy (more than 16 spill files).");
  expect_untouched("17 spill files");
  // Sixteen are taken.
  stream = patch_head_of(docs, kEntry);
  for (int i = 0; i < 16; i++) stream += patch_block(docs.entries[0]);
  peer_.add(stream + tagged_int(0) + reply_bytes(0));
  copyfix::spill_every_block();
  EXPECT_EQ(run("copy volume " + from() + " to R incrementally ;"), 0) << err_;
  EXPECT_NE(root_.trace().find("16 file blocks transferred"), std::string::npos);
  EXPECT_TRUE(leftovers("R").empty());
}

}  // namespace
