// Aggregated volumes over member daemons: a local link whose
// configuration defines the aggregated volumes of a test over members
// ("//127.0.0.1:<port>/<volume>"), with a session, volume and table on it;
// and, for real members, three tqv-engined, each on its own root and free
// port with one volume ("m1", "m2", "m3") whose table DOC is made through
// VRXC_Query on a remote link. Each member keeps a remote session on its
// own volume, so a test can put records in and look at what a member
// holds without the aggregated path.
#ifndef TESTS_HWZM_RPC_RPC_AGGREGATED_FIXTURE_H
#define TESTS_HWZM_RPC_RPC_AGGREGATED_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/rpc/vrxc-rpc.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-rpc/rpc_fixture.h"

namespace rpcagg {

// The members' table: a key, a number, a Korean text.
constexpr const char* kSchema =
    "create table DOC(KEY\tstring primary,N\tint32,BODY\ttext) ;"
    "create index DOC_KEY on DOC (KEY) ;create index DOC_N on DOC (N) ;create index DOC_BODY on DOC (BODY) ;";
constexpr int kLang = 1, kCharset = 1;

struct Record {
  std::string key, n, body;
};

// A record as the members hold it: the body in code page 949.
inline Record record(const std::string& key, int n, const std::string& utf8_body) {
  return Record{key, std::to_string(n), vrx_to_cp949(utf8_body, true)};
}

// One member daemon with a session, volume and table of its own.
struct Member {
  rpcfix::EngineRoot root;
  rpcpeer::EngineProcess daemon;
  std::string volume;
  T_VRXC_LINK* link = nullptr;
  T_VRXC_SESSION* session = nullptr;
  T_VRXC_VOLUME* vol = nullptr;
  T_VRXC_TABLE* table = nullptr;
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  char msg[VRXC_ERROR_BUFFER_SIZE] = "";

  // Starts the daemon and makes the volume with the statements given after
  // its USE VOLUME (the schema by default).
  void start(const std::string& name, const std::string& schema = kSchema) {
    volume = name;
    ASSERT_TRUE(root.make("agg-" + name, {name}, tqvFreePort()));
    ASSERT_TRUE(daemon.start(root.dir, root.conf, root.port, root.dir + "/engined.out"))
        << rpcfix::read_file(root.dir + "/engined.out");
    std::string address = "127.0.0.1:" + std::to_string(root.port);
    ASSERT_EQ(VRXC_Initialize(err, "member", address.c_str(), &link), 0) << err;
    char current[64] = "";
    std::string text = "create volume by force " + name + " ;use volume " + name + " ;" + schema;
    ASSERT_EQ(VRXC_Query(err, link, "tag", current, text.c_str(), nullptr, nullptr), 0) << err;
    ASSERT_EQ(VRXC_Connect(err, link, &session), 0) << err;
    VRXC_BindMessage(session, msg);
    ASSERT_EQ(VRXC_OpenVolume(session, name.c_str(), 3, &vol), 0) << msg;
    ASSERT_EQ(VRXC_OpenTable(vol, "DOC", &table), 0) << msg;
  }
  void insert(const Record& r) {
    Record c = r;
    char* values[] = {c.key.data(), c.n.data(), c.body.data()};
    int lengths[] = {(int)c.key.size(), (int)c.n.size(), (int)c.body.size()};
    ASSERT_EQ(VRXC_Insert(table, values, lengths, kLang, kCharset), 0) << msg;
  }
  // The member's own row id of a key; -1 when it holds none.
  int row_of(const std::string& key) {
    std::string k = key;
    char* keys[] = {k.data()};
    int id = -1;
    return VRXC_GetROWID(table, keys, 1, &id) == 0 ? id : -1;
  }
  // The number field of a key's record; "" when it holds none.
  std::string n_of(const std::string& key) {
    std::string k = key;
    char* keys[] = {k.data()};
    char* values[3] = {};
    int lengths[3] = {};
    int id = -1;
    if (VRXC_Get(table, keys, 1, values, lengths, &id) != 0) return "";
    return std::string(values[1], lengths[1]);
  }
  // The sessions the daemon holds (opcode 1002).
  int sessions() {
    int n = -1;
    EXPECT_EQ(vrxc_rpc_link_get_active_session_count(err, link, &n), 0) << err;
    return n;
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(root.port); }
  std::string member_text() const { return "//" + address() + "/" + volume; }
  void stop() {
    if (table) VRXC_CloseTable(table);
    if (vol) VRXC_CloseVolume(vol);
    if (session) VRXC_Disconnect(session);
    if (link) VRXC_Finalize(err, link);
    table = nullptr, vol = nullptr, session = nullptr, link = nullptr;
    daemon.stop();
  }
  ~Member() { stop(); }
};

// A local link on a configuration of aggregated volumes, and a session,
// volume and table on it.
class LocalLinkOver : public ::testing::Test {
 protected:
  // Starts the local link on a root whose configuration holds the lines.
  void start_local(const std::string& lines) {
    ASSERT_TRUE(local_.make("agg-local", {}, 0, lines));
    ASSERT_EQ(VRXC_Initialize(err_, "TQV", local_.conf.c_str(), &link_), 0) << err_;
  }
  void TearDown() override {
    close();
    if (link_ != nullptr) VRXC_Finalize(err_, link_);
    link_ = nullptr;
  }
  // A session on the local link, the volume and its table DOC.
  int open(const char* volume = "agg") {
    close();
    EXPECT_EQ(VRXC_Connect(err_, link_, &session_), 0) << err_;
    VRXC_BindMessage(session_, msg_);
    int rc = VRXC_OpenVolume(session_, volume, 3, &volume_);
    if (rc != 0) return rc;
    return VRXC_OpenTable(volume_, "DOC", &table_);
  }
  void close() {
    if (table_) VRXC_CloseTable(table_);
    if (volume_) VRXC_CloseVolume(volume_);
    if (session_) VRXC_Disconnect(session_);
    table_ = nullptr, volume_ = nullptr, session_ = nullptr;
  }

  rpcfix::EngineRoot local_;
  T_VRXC_LINK* link_ = nullptr;
  T_VRXC_SESSION* session_ = nullptr;
  T_VRXC_VOLUME* volume_ = nullptr;
  T_VRXC_TABLE* table_ = nullptr;
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
  char msg_[VRXC_ERROR_BUFFER_SIZE] = "";
};

// Three members and the local link; aggregated() gives the configuration
// lines of the test's aggregated volumes, made once the members listen.
class Aggregated : public LocalLinkOver {
 protected:
  virtual std::string aggregated() { return "VOLUME = agg, { " + members_text() + " }\n"; }
  virtual std::string member_schema(int) { return kSchema; }

  void SetUp() override {
    for (int i = 0; i < 3; i++) {
      members_.push_back(std::make_unique<Member>());
      members_.back()->start("m" + std::to_string(i + 1), member_schema(i));
      if (HasFatalFailure()) return;
    }
    start_local(aggregated());
  }
  void TearDown() override {
    LocalLinkOver::TearDown();
    members_.clear();
  }

  std::string members_text() const {
    std::string s;
    for (const auto& m : members_) s += (s.empty() ? "" : " ") + m->member_text();
    return s;
  }
  Member& member(int i) { return *members_[static_cast<size_t>(i)]; }

  std::vector<std::unique_ptr<Member>> members_;
};

}  // namespace rpcagg

#endif
