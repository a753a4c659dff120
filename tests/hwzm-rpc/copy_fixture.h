// An engine in the test process for the volume copy tests: a root whose
// configuration declares the volumes a test names (each with its volume
// device folder and its log device folder apart), a TEMP folder of its
// own, and a local link. Records are Korean documents in code page 949
// written through any link's table calls, so that the same helpers fill a
// volume here and one a daemon serves.
#ifndef TESTS_HWZM_RPC_COPY_FIXTURE_H
#define TESTS_HWZM_RPC_COPY_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/exec/vrx-exec-copy.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-rpc/rpc_fixture.h"

namespace copyfix {

const char* const kWords[] = {"검색", "문서", "색인", "파일", "메일", "이미지", "레이어", "채널",
                              "도구", "경로", "필터", "글꼴", "텍스트", "메뉴", "픽셀", "팔레트"};

inline std::string key(int i) { return "/home/user/문서/" + std::to_string(i) + ".txt"; }

// A body of about words x 6 bytes in CP949.
inline std::string body(int i, const std::string& tag, int words = 40) {
  std::string text = tag;
  for (int w = 0; w < words; w++) text += std::string(kWords[(i * 7 + w * 3) % 16]) + " ";
  return vrx_to_cp949(text + std::to_string(i), true);
}

// The table calls of one session on a link (a kept-open connection on a
// remote one): T of volume (KEY, BODY).
class Writer {
 public:
  // quiet: a volume or table that does not open is no test failure.
  Writer(T_VRXC_LINK* link, const char* volume, bool quiet = false) {
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    EXPECT_EQ(_VRXC_Connect(err, link, &s_), 0) << err;
    if (s_ == nullptr) return;
    VRXC_BindMessage(s_, msg_);
    int rc = VRXC_OpenVolume(s_, volume, 3, &v_);
    if (v_ != nullptr) rc = VRXC_OpenTable(v_, "T", &t_);
    if (!quiet) {
      EXPECT_EQ(rc, 0) << msg_;
    }
    if (t_ != nullptr) {
      EXPECT_EQ(VRXC_BindField(t_, "KEY BODY"), 0) << msg_;
    }
  }
  ~Writer() {
    if (t_ != nullptr) VRXC_CloseTable(t_);
    if (v_ != nullptr) VRXC_CloseVolume(v_);
    if (s_ != nullptr) VRXC_Disconnect(s_);
  }
  bool ok() const { return t_ != nullptr; }
  int put(int i, const std::string& text, bool update) {
    std::string k = vrx_to_cp949(key(i), true);
    std::string b = text;
    char* values[] = {k.data(), b.data()};
    int lengths[] = {static_cast<int>(k.size()), static_cast<int>(b.size())};
    char* keys[] = {k.data()};
    return update ? VRXC_UpdateByKey(t_, keys, 1, values, lengths, 0, 0) : VRXC_Insert(t_, values, lengths, 0, 0);
  }
  int remove(int i) {
    std::string k = vrx_to_cp949(key(i), true);
    char* keys[] = {k.data()};
    return VRXC_DeleteByKey(t_, keys, 1, 0);
  }
  int count() {
    int n = -1;
    return VRXC_GetRecordCount(t_, &n) == 0 ? n : -1;
  }
  const char* message() const { return msg_; }

 private:
  T_VRXC_SESSION* s_ = nullptr;
  T_VRXC_VOLUME* v_ = nullptr;
  T_VRXC_TABLE* t_ = nullptr;
  char msg_[VRXC_ERROR_BUFFER_SIZE] = "";
};

// Creates volume with T and n records.
inline void make_volume(T_VRXC_LINK* link, const std::string& volume, int n, int words = 40) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  char current[64] = "";
  std::string schema = "create volume by force " + volume + " ;use volume " + volume +
                       " ;create table T(KEY\tstring primary,BODY\ttext) ;create index T_BODY on T (BODY) ;";
  ASSERT_EQ(VRXC_Query(err, link, "", current, schema.c_str(), nullptr, nullptr), 0) << err;
  Writer w(link, volume.c_str());
  ASSERT_TRUE(w.ok());
  for (int i = 0; i < n; i++) ASSERT_EQ(w.put(i, body(i, "첫 ", words), false), 0) << w.message();
}

// 1,000 changes to a volume of n records: inserts of new keys, rewrites
// of old ones and deletes of keys inserted here. The record count after.
inline int change(T_VRXC_LINK* link, const std::string& volume, int n, const std::string& tag) {
  Writer w(link, volume.c_str());
  EXPECT_TRUE(w.ok());
  if (!w.ok()) return -1;
  for (int i = 0; i < 1000; i++) {
    int rc;
    switch (i % 4) {
      case 0:
        rc = w.put(n + i, body(i, tag), false);
        break;
      case 3:
        rc = w.remove(n + i - 3);
        break;
      default:
        rc = w.put((i * 7) % n, body(i, tag + "고친 "), true);
        break;
    }
    EXPECT_EQ(rc, 0) << i << " " << w.message();
  }
  return w.count();
}

// Free memory that falls below the floor once the copy measured it: from
// spill_every_block() on, the next incremental copy spills all its blocks.
inline std::atomic<int>& memory_reads() {
  static std::atomic<int> n{0};
  return n;
}
inline int64_t memory_below_floor() { return memory_reads()++ == 0 ? 1000000 : 0; }
inline void spill_every_block() {
  memory_reads() = 0;
  vrx_copy_set_free_memory_reader(memory_below_floor);
}

class CopyEngine : public ::testing::Test {
 protected:
  virtual std::vector<std::string> volumes() { return {"DOCS", "R", "S"}; }
  virtual std::string extra_conf() { return ""; }

  void SetUp() override {
    ASSERT_TRUE(root_.make("copy", volumes(), 0, extra_conf()));
    tmp_ = root_.dir + "/tmp";
    mkdir(tmp_.c_str(), 0700);
    rpcfix::write_file(root_.conf, rpcfix::read_file(root_.conf) + "TEMP = \"" + tmp_ + "\"\n");
    ASSERT_EQ(VRXC_Initialize(err_, "TQV", root_.conf.c_str(), &link_), 0) << err_;
  }
  void TearDown() override {
    vrx_copy_set_max_segment_size(0);
    vrx_copy_set_free_memory_reader(nullptr);
    if (link_ != nullptr) VRXC_Finalize(err_, link_);
    link_ = nullptr;
  }
  int run(const std::string& text) {
    char current[64] = "";
    return VRXC_Query(err_, link_, "", current, text.c_str(), nullptr, nullptr);
  }
  // The page-for-page comparison of two volumes of this engine: 0 equal,
  // 1 "volumes differ.".
  int compare(const std::string& a, const std::string& b) { return run("compare volume " + a + " " + b + " ;"); }
  // T's record count, -1 when the volume or table does not open.
  int records(const std::string& volume) {
    Writer w(link_, volume.c_str(), true);
    return w.ok() ? w.count() : -1;
  }

  // Files a copy may leave behind: "ts%05d._vd" and "ts%05d._pv" names in
  // the volume's folders, spill files in TEMP.
  std::vector<std::string> leftovers(const std::string& volume) {
    std::vector<std::string> out;
    for (const char* kind : {"-v", "-l"}) {
      for (const auto& e : std::filesystem::directory_iterator(root_.dir + "/" + volume + kind)) {
        std::string n = e.path().filename().string();
        if (n.size() > 4 && (n.substr(n.size() - 4) == "._vd" || n.substr(n.size() - 4) == "._pv")) out.push_back(n);
      }
    }
    for (const auto& e : std::filesystem::directory_iterator(tmp_)) out.push_back(e.path().filename().string());
    return out;
  }

  rpcfix::EngineRoot root_;
  std::string tmp_;
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link_ = nullptr;
};

}  // namespace copyfix

#endif
