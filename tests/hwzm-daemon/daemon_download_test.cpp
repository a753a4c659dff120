// The volume downloads over the wire, against the daemon inside the test
// process: 7032 streams every segment and page-age file of a volume, byte
// for byte, and the files it brought, put in place of a second volume's
// (as a volume copy does), make a copy that reads as the source; 7034 then
// brings that copy up to the source after 1,000 committed changes. The
// streams are read from the protocol's layout (a tagged block is the tag
// and the agreed bytes, a tagged int little-endian, a tagged file one file
// exchange of sys/sy-sock-file.h), not from the daemon's code.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/daemon/daemon-download.h"
#include "src-ts/hwzl.h"
#include "sys/sy-sock-file.h"
#include "sys/sy-sock.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-daemon/daemon_fixture.h"

namespace {

using rpct::Reply;
using rpct::Req;
namespace fs = std::filesystem;

const char kTag[] = "FINEMOKO";
const int kWaitMs = 20000;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int32_t le32(const std::string& b, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  return static_cast<int32_t>(p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The receiving side of one download connection.
class Stream {
 public:
  explicit Stream(int fd) : fd_(fd) {}
  // A tagged block of exactly n bytes; false when what came is not one.
  bool block(std::string* out, size_t n) {
    std::string tag;
    if (!rpct::recv_exact(fd_, &tag, 8, kWaitMs) || tag != kTag) return false;
    return n == 0 ? (out->clear(), true) : rpct::recv_exact(fd_, out, n, kWaitMs);
  }
  bool number(int32_t* v) {
    std::string b;
    if (!block(&b, 4)) return false;
    *v = le32(b, 0);
    return true;
  }
  // A status pair: its text without the NUL.
  bool status(std::string* text) {
    int32_t n = 0;
    std::string b;
    if (!number(&n) || n < 1 || n > 4096 || !block(&b, static_cast<size_t>(n)) || b.back() != '\0') return false;
    *text = b.substr(0, b.size() - 1);
    return true;
  }
  // A tagged file, received into folder under the sender's name; the
  // name, or "" on a failure.
  std::string file(const std::string& folder) {
    std::string tag;
    if (!rpct::recv_exact(fd_, &tag, 8, kWaitMs) || tag != kTag) return "";
    C_SOCKET s;
    sy_socket_init(&s);
    s.fd = fd_;
    char msg[1024] = "";
    const char* dirs[] = {folder.c_str()};
    int index = -1;
    int64_t bytes = 0;
    std::set<std::string> before = names(folder);
    if (sy_socket_recv_file(msg, &s, dirs, 1, nullptr, 65536, 0, kWaitMs, &index, &bytes, nullptr, nullptr,
                            nullptr) != 0) {
      ADD_FAILURE() << msg;
      return "";
    }
    for (const std::string& n : names(folder))
      if (!before.count(n)) return n;
    return "";
  }
  Reply reply() { return rpct::recv_reply(fd_, kWaitMs); }

 private:
  static std::set<std::string> names(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
  int fd_;
};

class Downloads : public InProcess {
 protected:
  // The copy R of DOCS: attached with folders of its own, not created.
  std::string extra() override {
    for (const char* d : {"/rv", "/rl", "/got"}) fs::create_directory(dir_ + d);
    write(dir_ + "/r.rc", "VOLUME_DEVICE = \"" + dir_ + "/rv\"\nLOG_DEVICE = \"" + dir_ + "/rl\"\n");
    return InProcess::extra() + "VOLUME = R, \"" + dir_ + "/r.rc\"\n";
  }
  void SetUp() override {
    InProcess::SetUp();
    if (HasFatalFailure()) return;
    char docs[] = "DOCS";
    ASSERT_EQ(ts_sys_create_volume(msg_, docs, 0), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, docs, 0, &volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    char* names[] = {(char*)"K", (char*)"V"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"STRING"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"T", names, types, 2, nullptr, 0), 0) << msg_;
    ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
    int fields = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"T", &table_, &fields), 0) << msg_;
    for (int i = 0; i < 40; i++) put(i, "첫 기록 " + std::to_string(i));
  }
  void TearDown() override {
    if (table_ > 0) ts_table_close(msg_, table_);
    if (volume_ > 0) ts_volume_close(msg_, volume_);
    if (session_ > 0) ts_session_disconnect(msg_, session_);
    InProcess::TearDown();
  }

  // Record key i set to the CP949 form of text, in a transaction of its
  // own unless one is open.
  void put(int i, const std::string& text, bool own = true) {
    std::string key = "k" + std::to_string(i), value = vrx_to_cp949(text, true);
    ASSERT_FALSE(value.empty());
    char* values[] = {key.data(), value.data()};
    int lengths[] = {(int)key.size(), (int)value.size()};
    char* k[] = {key.data()};
    int id = -1;
    if (own) {
      ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    }
    int rc = ts_table_get_record_no(msg_, table_, k, 1, &id) == 0
                 ? ts_table_update_record(msg_, table_, values, lengths, 0, 0)
                 : ts_table_insert_record(msg_, table_, values, lengths, 0, 0);
    ASSERT_EQ(rc, 0) << msg_;
    if (own) {
      ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
    }
  }

  // Every record of T in a volume, key to value, read through a session of
  // its own.
  std::map<std::string, std::string> records(const char* volume_name) {
    std::map<std::string, std::string> out;
    char msg[1024] = "";
    int session = 0, volume = 0, table = 0, fields = 0, count = 0;
    EXPECT_EQ(ts_session_connect(msg, &session), 0) << msg;
    EXPECT_EQ(ts_volume_open(msg, session, (char*)volume_name, 0, &volume), 0) << msg;
    EXPECT_EQ(ts_table_open(msg, volume, (char*)"T", &table, &fields), 0) << msg;
    EXPECT_EQ(ts_table_get_record_count(msg, table, &count), 0) << msg;
    for (int id = 0; static_cast<int>(out.size()) < count && id < 10 * count + 10; id++) {
      char* values[2] = {};
      int lengths[2] = {}, n = 0;
      if (ts_table_read_row(msg, table, id, values, lengths, &n) != 0) continue;
      out[std::string(values[0], lengths[0])] = std::string(values[1], lengths[1]);
    }
    ts_table_close(msg, table);
    ts_volume_close(msg, volume);
    ts_session_disconnect(msg, session);
    return out;
  }
  // R's magic and age.
  void identity(const char* name, unsigned* magic, unsigned* age) {
    char msg[1024] = "";
    int session = 0, volume = 0;
    ASSERT_EQ(ts_session_connect(msg, &session), 0) << msg;
    ASSERT_EQ(ts_volume_open(msg, session, (char*)name, 0, &volume), 0) << msg;
    EXPECT_EQ(ts_volume_get_magic(msg, volume, magic), 0) << msg;
    EXPECT_EQ(ts_volume_get_age(msg, volume, age), 0) << msg;
    ts_volume_close(msg, volume);
    ts_session_disconnect(msg, session);
  }

  char msg_[1024] = "";
  int session_ = 0, volume_ = 0, table_ = 0;
};

// The files of one 7032 stream, by name, as received.
struct Entire {
  int32_t rate = -1, segments = -1, ages = -1, first_size = -1, last_size = -1;
  std::vector<std::string> segment_names, age_names;
  Reply reply;
};

Entire download_entire(int port, const std::string& volume, const std::string& folder) {
  Entire e;
  int fd = rpct::connect_loopback(port);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(rpct::send_all(fd, Req(_OP_DOWNLOAD_ENTIRE_VOLUME_PATCH).t(volume).wire()));
  Stream s(fd);
  std::string status, header;
  EXPECT_TRUE(s.status(&status));
  if (status.empty()) {
    EXPECT_TRUE(s.block(&header, RPC_ENTIRE_HEADER_SIZE));
    if (header.size() == RPC_ENTIRE_HEADER_SIZE) {
      e.rate = le32(header, 0), e.segments = le32(header, 4), e.ages = le32(header, 8);
      e.first_size = le32(header, 12), e.last_size = le32(header, 16);
    }
    for (int i = 0; i < e.segments; i++) e.segment_names.push_back(s.file(folder));
    for (int i = 0; i < e.ages; i++) e.age_names.push_back(s.file(folder));
  } else {
    EXPECT_FALSE(status.empty());
  }
  e.reply = s.reply();
  EXPECT_TRUE(rpct::closed_silently(fd, kWaitMs));
  close(fd);
  return e;
}

TEST_F(Downloads, TheWholeVolumeStreamedMakesACopyAndItsPatchBringsItUpToDate) {
  Entire e = download_entire(port_, "DOCS", dir_ + "/got");
  ASSERT_EQ(e.reply.code, 0) << e.reply.message;
  EXPECT_TRUE(e.reply.at_end());
  ASSERT_GE(e.segments, 1);
  ASSERT_GE(e.ages, 1);
  EXPECT_EQ(e.rate, 0);
  // Every file byte for byte as the source's folders hold it.
  std::vector<std::string> sources;
  for (const auto& entry : fs::directory_iterator(dir_ + "/v"))
    if (entry.path().extension() == ".vdf") sources.push_back(entry.path().filename().string());
  EXPECT_EQ(sources.size(), static_cast<size_t>(e.segments));
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(dir_ + "/v/" + e.segment_names.front())), e.first_size);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(dir_ + "/v/" + e.segment_names.back())), e.last_size);
  auto same_as = [&](const std::string& folder, const std::string& name) {
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(file_bytes(dir_ + folder + name), file_bytes(dir_ + "/got/" + name)) << name;
  };
  for (const std::string& n : e.segment_names) same_as("/v/", n);
  for (const std::string& n : e.age_names) same_as("/l/", n);
  // Put in place of R's files, as a copy of the volume does.
  char name[32];
  for (size_t i = 0; i < e.segment_names.size(); i++) {
    snprintf(name, sizeof name, "ts%05zu.cpy", i);
    fs::copy_file(dir_ + "/got/" + e.segment_names[i], dir_ + "/rv/" + name);
  }
  for (size_t i = 0; i < e.age_names.size(); i++) {
    snprintf(name, sizeof name, "ts%05zu.cpa", i);
    fs::copy_file(dir_ + "/got/" + e.age_names[i], dir_ + "/rl/" + name);
  }
  ASSERT_EQ(ts_volume_replace_disk_files(msg_, (char*)"R", (char*)"cpy", e.segments, (char*)"cpa", e.ages), 0)
      << msg_;
  std::map<std::string, std::string> first = records("DOCS");
  ASSERT_EQ(first.size(), 40u);
  EXPECT_EQ(records("R"), first);

  // 1,000 changes in 50 committed transactions: new records, and
  // rewrites of the old ones.
  for (int i = 0; i < 1000; i++) {
    if (i % 20 == 0) {
      ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    }
    if (i % 3 == 0)
      put(40 + i, "새 기록 " + std::to_string(i), false);
    else
      put((i * 7) % 40, "고친 기록 " + std::to_string(i), false);
    if (HasFatalFailure()) return;
    if (i % 20 == 19) {
      ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
    }
  }
  unsigned magic = 0, age = 0, source_magic = 0, source_age = 0;
  identity("R", &magic, &age);
  identity("DOCS", &source_magic, &source_age);
  EXPECT_EQ(magic, source_magic);
  EXPECT_LT(age, source_age);

  int fd = rpct::connect_loopback(port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(rpct::send_all(
      fd, Req(_OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH).t("DOCS").t("R").i((int32_t)magic).i((int32_t)age).wire()));
  Stream s(fd);
  std::string status;
  int32_t check = -1, segment = -1, segment_bytes = -1, last_page = -1, buffer_size = -1, rate = -1;
  ASSERT_TRUE(s.status(&status));
  ASSERT_EQ(status, "");
  ASSERT_TRUE(s.number(&check));
  ASSERT_EQ(check, 0);
  ASSERT_TRUE(s.number(&segment) && s.number(&segment_bytes) && s.number(&last_page) && s.number(&buffer_size) &&
              s.number(&rate));
  EXPECT_EQ(buffer_size, RPC_PATCH_BUFFER_SIZE);
  std::vector<std::string> blocks;
  for (;;) {
    int32_t n = -1;
    ASSERT_TRUE(s.number(&n));
    ASSERT_GE(n, 0);
    ASSERT_LE(n, buffer_size);
    if (n == 0) break;
    blocks.emplace_back();
    ASSERT_TRUE(s.block(&blocks.back(), static_cast<size_t>(n)));
  }
  Reply r = s.reply();
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_TRUE(rpct::closed_silently(fd, kWaitMs));
  close(fd);
  ASSERT_FALSE(blocks.empty());

  std::vector<char*> pointers;
  std::vector<int> sizes;
  for (std::string& b : blocks) {
    pointers.push_back(b.data());
    sizes.push_back(static_cast<int>(b.size()));
  }
  ASSERT_EQ(ts_volume_put_patch_for_incremental_copy(msg_, (char*)"R", pointers.data(), sizes.data(),
                                                     static_cast<int>(blocks.size()), nullptr, nullptr, 0, segment,
                                                     segment_bytes, 0, 1),
            0)
      << msg_;
  identity("R", &magic, &age);
  EXPECT_EQ(age, source_age);
  std::map<std::string, std::string> now = records("DOCS");
  EXPECT_EQ(now.size(), 40u + 334u);
  EXPECT_EQ(records("R"), now);
  // Page for page: both volumes' files, streamed again, are equal.
  fs::create_directory(dir_ + "/a");
  fs::create_directory(dir_ + "/b");
  Entire a = download_entire(port_, "DOCS", dir_ + "/a"), b = download_entire(port_, "R", dir_ + "/b");
  ASSERT_EQ(a.reply.code, 0) << a.reply.message;
  ASSERT_EQ(b.reply.code, 0) << b.reply.message;
  ASSERT_EQ(a.segments, b.segments);
  for (int i = 0; i < a.segments; i++)
    EXPECT_TRUE(file_bytes(dir_ + "/a/" + a.segment_names[i]) == file_bytes(dir_ + "/b/" + b.segment_names[i]))
        << i;

  // The copy is now up to date: the check answers so, with its message,
  // and nothing more is streamed.
  fd = rpct::connect_loopback(port_);
  ASSERT_TRUE(rpct::send_all(
      fd, Req(_OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH).t("DOCS").t("R").i((int32_t)magic).i((int32_t)age).wire()));
  Stream again(fd);
  ASSERT_TRUE(again.status(&status));
  ASSERT_TRUE(again.number(&check));
  EXPECT_EQ(check, 1);
  int32_t n = 0;
  std::string text;
  ASSERT_TRUE(again.number(&n));
  ASSERT_TRUE(again.block(&text, static_cast<size_t>(n)));
  EXPECT_EQ(text, "replica 'R' up-to-date.");
  r = again.reply();
  EXPECT_EQ(r.code, 1);
  close(fd);
}

// A volume that is not there: the status pair carries the open failure and
// nothing follows it but the reply with the same failure.
TEST_F(Downloads, AMissingVolumeEndsTheStreamAtItsStatus) {
  int fd = rpct::connect_loopback(port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(rpct::send_all(fd, Req(_OP_DOWNLOAD_ENTIRE_VOLUME_PATCH).t("NOPE").wire()));
  Stream s(fd);
  std::string status;
  ASSERT_TRUE(s.status(&status));
  EXPECT_NE(status.find("NOPE"), std::string::npos) << status;
  Reply r = s.reply();
  EXPECT_LT(r.code, 0);
  EXPECT_EQ(r.message, status);
  EXPECT_TRUE(rpct::closed_silently(fd, kWaitMs));
  close(fd);
}

// A volume of three segment files and two age files: every file in the
// stream, in order, byte for byte, the header's sizes those of the first
// and the last segment file. A third segment file is 800 MiB of pages
// into a volume and a second age file 1,024 segments, so the daemon's
// listing of DOCS's files is given one more of each (files of the test's
// own beside the volume's).
std::string extra_volume_file, extra_age_file;
int more_volume_files(char* err, int volume, int* count) {
  int rc = daemon_default_volume_files()->used_volume_file_count(err, volume, count);
  if (rc == 0) ++*count;
  return rc;
}
int more_age_files(char* err, int volume, int* count) {
  int rc = daemon_default_volume_files()->age_file_count(err, volume, count);
  if (rc == 0) ++*count;
  return rc;
}
// Past the volume's own files: the test's file.
int path_or_extra(int (*count)(char*, int, int*), int (*path_of)(char*, int, int, char**, int*),
                  const std::string& extra, char* err, int volume, int index, char** path, int* bytes) {
  int own = 0;
  int rc = count(err, volume, &own);
  if (rc < 0 || index < own) return rc < 0 ? rc : path_of(err, volume, index, path, bytes);
  *path = const_cast<char*>(extra.c_str());
  *bytes = static_cast<int>(fs::file_size(extra));
  return 0;
}
int volume_file_or_extra(char* err, int volume, int index, char** path, int* bytes) {
  const DaemonVolumeFiles* k = daemon_default_volume_files();
  return path_or_extra(k->used_volume_file_count, k->volume_file_path, extra_volume_file, err, volume, index, path,
                       bytes);
}
int age_file_or_extra(char* err, int volume, int index, char** path, int* bytes) {
  const DaemonVolumeFiles* k = daemon_default_volume_files();
  return path_or_extra(k->age_file_count, k->age_file_path, extra_age_file, err, volume, index, path, bytes);
}

TEST_F(Downloads, EverySegmentAndAgeFileOfAVolumeIsStreamedWhole) {
  fs::create_directory(dir_ + "/more");
  fs::create_directory(dir_ + "/got3");
  extra_volume_file = dir_ + "/more/ts00002.vdf";
  extra_age_file = dir_ + "/more/ts00001.pvm";
  std::string segment(1 << 20, '\0'), ages(400 * 1024, '\0');
  for (size_t i = 0; i < segment.size(); i++) segment[i] = static_cast<char>(i * 7 % 253);
  for (size_t i = 0; i < ages.size(); i += 4) ages[i] = static_cast<char>(i / 4 % 251);
  std::ofstream(extra_volume_file, std::ios::binary) << segment;
  std::ofstream(extra_age_file, std::ios::binary) << ages;
  const DaemonVolumeFiles more = {more_volume_files, volume_file_or_extra, more_age_files, age_file_or_extra};
  daemon_set_volume_files(&more);
  Entire e = download_entire(port_, "DOCS", dir_ + "/got3");
  daemon_set_volume_files(nullptr);
  ASSERT_EQ(e.reply.code, 0) << e.reply.message;
  EXPECT_TRUE(e.reply.at_end());
  ASSERT_EQ(e.segments, 3);
  ASSERT_EQ(e.ages, 2);
  EXPECT_EQ(e.segment_names, (std::vector<std::string>{"ts00000.vdf", "ts00001.vdf", "ts00002.vdf"}));
  EXPECT_EQ(e.age_names, (std::vector<std::string>{"ts00000.pvm", "ts00001.pvm"}));
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(dir_ + "/v/ts00000.vdf")), e.first_size);
  EXPECT_EQ(e.last_size, 1 << 20);
  for (const char* n : {"ts00000.vdf", "ts00001.vdf"})
    EXPECT_TRUE(file_bytes(dir_ + "/v/" + n) == file_bytes(dir_ + "/got3/" + n)) << n;
  EXPECT_TRUE(file_bytes(dir_ + "/l/ts00000.pvm") == file_bytes(dir_ + "/got3/ts00000.pvm"));
  EXPECT_TRUE(file_bytes(dir_ + "/got3/ts00002.vdf") == segment);
  EXPECT_TRUE(file_bytes(dir_ + "/got3/ts00001.pvm") == ages);
}

}  // namespace
