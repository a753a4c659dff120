// Remote links against a scripted peer that plays byte scripts: the bytes
// of the requests the stubs send, and a row per way a reply can lie (bad
// lengths, texts without their NUL, counts above what the caller can hold,
// a connection cut or silent in the middle). Caller arrays are sized
// exactly, so that under AddressSanitizer a byte stored past one fails.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "client/api/vrxc-records.h"
#include "client/hwzm.h"
#include "client/rpc/rpc-client.h"
#include "client/rpc/vrxc-rpc.h"
#include "sys/sy-clock.h"
#include "tests/hwzm-rpc/rpc_peers.h"

namespace {

using rpcpeer::reply;
using rpct::put32;

std::string be32(int32_t v) {
  std::string s;
  put32(&s, v);
  return s;
}

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.add_link();
    peer_.start();
    ASSERT_EQ(VRXC_Initialize(err_, "TQV", peer_.address().c_str(), &link_), 0) << err_;
  }
  void TearDown() override {
    // The handles go whatever the peer answers.
    if (t_ != nullptr) VRXC_CloseTable(t_);
    if (v_ != nullptr) VRXC_CloseVolume(v_);
    if (s_ != nullptr) VRXC_Disconnect(s_);
    if (link_ != nullptr) VRXC_Finalize(err_, link_);
    peer_.stop();
  }
  // A one-shot session (handle 9), a volume (3) and a table of fields
  // fields (handle given).
  void open_table(int fields, int handle = 5) {
    peer_.add_session();
    peer_.add(reply(0).i(3).bytes());
    peer_.add(reply(0).i(fields).i(handle).bytes());
    ASSERT_EQ(VRXC_Connect(err_, link_, &s_), 0) << err_;
    VRXC_BindMessage(s_, msg_);
    ASSERT_EQ(VRXC_OpenVolume(s_, "V", 3, &v_), 0) << msg_;
    ASSERT_EQ(VRXC_OpenTable(v_, "T", &t_), 0) << msg_;
  }
  // The answer to the failure line (2001) a failed call sends when the
  // daemon's reply came whole.
  void then_log() { peer_.add(reply(0).bytes()); }
  std::string last_request() {
    std::vector<std::string> r = peer_.requests();
    return r.empty() ? "" : r.back();
  }

  rpcpeer::ScriptedPeer peer_;
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
  char msg_[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link_ = nullptr;
  T_VRXC_SESSION* s_ = nullptr;
  T_VRXC_VOLUME* v_ = nullptr;
  T_VRXC_TABLE* t_ = nullptr;
};

TEST_F(Hostile, RequestBytes) {
  // The link exchange: the client identity as one text.
  std::string link_request = peer_.requests().at(0);
  EXPECT_EQ(link_request.substr(0, 12), "MOKO" + be32(static_cast<int32_t>(link_request.size() - 4)) + be32(1000));
  // 5007 for table handle 65538, values "alpha" and null, language and
  // character set 1: 47 bytes after the magic.
  open_table(2, 65538);
  peer_.add(reply(0).bytes());
  char alpha[] = "alpha";
  char* values[] = {alpha, nullptr};
  int lengths[] = {5, 0};
  ASSERT_EQ(VRXC_Insert(t_, values, lengths, 1, 1), 0) << msg_;
  const unsigned char want[] = {0x00, 0x00, 0x00, 0x2F, 0x00, 0x00, 0x13, 0x8F, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00,
                                0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06,
                                0x61, 0x6C, 0x70, 0x68, 0x61, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01,
                                0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(last_request(), "MOKO" + std::string(reinterpret_cast<const char*>(want), sizeof want));
  // An opcode without arguments is the magic, length 8 and the opcode.
  char err[VRXC_ERROR_BUFFER_SIZE];
  peer_.add(reply(0).bytes());
  EXPECT_EQ(VRXC_Ping(err, "127.0.0.1", peer_.port(), 1000), 0) << err;
  EXPECT_EQ(last_request(), "MOKO" + be32(8) + be32(3));
  // A null and an empty text are the same five bytes.
  peer_.add(reply(0).bytes());
  EXPECT_EQ(VRXC_AddSelectQuery(t_, nullptr, ""), 0) << msg_;
  EXPECT_EQ(last_request(), "MOKO" + be32(22) + be32(5029) + be32(65538) + be32(1) + std::string(1, '\0') + be32(1) +
                                std::string(1, '\0'));
}

std::string text(const std::string& t) { return be32(static_cast<int32_t>(t.size() + 1)) + t + std::string(1, '\0'); }

// The requests of table calls, byte for byte: the fields after the opcode
// and the table handle (5).
TEST_F(Hostile, TableRequestFields) {
  open_table(3);
  char* values[3] = {};
  int lengths[3] = {};
  int id = 0;
  int three[] = {4, 5, 6};
  char zero_inside[] = {'a', '\0', 'b', 'c'};
  char query[64];
  int query_length = 0;
  const struct {
    const char* name;
    int32_t opcode;
    std::string fields;
    std::function<int()> call;
    std::string answer;
  } rows[] = {
      {"GetByID of 3 fields", 5019, be32(12) + be32(3), [&] { return VRXC_GetByID(t_, 12, values, lengths); },
       reply(0).i(0).bytes()},
      {"GetLastROWID", 5044, text("LAST ROWID"), [&] { return VRXC_GetLastROWID(t_, &id); }, reply(0).i(7).bytes()},
      {"SetSearchCondition", 5036, be32(-1) + be32(7), [&] { return VRXC_SetSearchCondition(t_, 7); },
       reply(0).bytes()},
      {"AddSearchQuery", 5028,
       text("IX") + text("v") + text("") + be32(2) + be32(-1) + be32(1) + be32(0) + be32(1) + be32(3),
       [&] { return VRXC_AddSearchQuery(t_, "IX", "v", nullptr, 2, 1, 0, 1, 3); }, reply(0).bytes()},
      {"AddSearchQueryByDocValue with a zero byte", 5031,
       text("IX") + text("F") + be32(4) + be32(5) + std::string(zero_inside, 4) + std::string(1, '\0') + be32(1) +
           be32(1),
       [&] { return VRXC_AddSearchQueryByDocValue(t_, "IX", "F", zero_inside, 4, 1, 1); }, reply(0).bytes()},
      {"ControlRelevance", 5043, be32(0) + be32(3) + be32(4) + be32(5) + be32(6),
       [&] { return _VRXC_ControlRelevance(t_, three, 3); }, reply(0).bytes()},
      {"Retrieve lengths before texts", 5022,
       be32(0) + be32(2) + be32(0) + be32(3) + be32(10) + text("abc") + text("0123456789") + be32(1) + be32(1),
       [&] {
         int ids[2], got, total;
         unsigned ranks[2];
         return VRXC_Retrieve(t_, ids, ranks, &got, &total, 0, 2, "abc", "0123456789", 1, 1);
       },
       reply(0).i(0).i(0).bytes()},
      {"DeleteByIDs", 5016, be32(3) + be32(0) + be32(4) + be32(5) + be32(6),
       [&] { return VRXC_DeleteByIDs(t_, three, 3, 0); }, reply(0).bytes()},
  };
  for (const auto& row : rows) {
    peer_.add(row.answer);
    EXPECT_EQ(row.call(), 0) << row.name << ": " << msg_;
    std::string body = be32(row.opcode) + be32(5) + row.fields;
    EXPECT_EQ(last_request(), "MOKO" + be32(static_cast<int32_t>(body.size() + 4)) + body) << row.name;
  }
  // CookUserQuery is a session's call: the session handle, the query,
  // then size, mode 0, language, charset, compound level.
  peer_.add(reply(0).i(1).t("q").bytes());
  EXPECT_EQ(VRXC_CookUserQuery(s_, query, &query_length, "q", sizeof query, 1, 2, 3), 0) << msg_;
  std::string body = be32(5037) + be32(9) + text("q") + be32(64) + be32(0) + be32(1) + be32(2) + be32(3);
  EXPECT_EQ(last_request(), "MOKO" + be32(static_cast<int32_t>(body.size() + 4)) + body);
  EXPECT_STREQ(query, "q");
  EXPECT_EQ(query_length, 1);
}

// The edge cases of link and session calls.
TEST_F(Hostile, LinkAndSessionEdges) {
  // A link without a client name goes as "NONAME".
  T_VRXC_LINK* other = nullptr;
  peer_.add_link();
  ASSERT_EQ(VRXC_Initialize(err_, nullptr, peer_.address().c_str(), &other), 0) << err_;
  EXPECT_NE(last_request().find("[NONAME."), std::string::npos);
  EXPECT_EQ(VRXC_Finalize(err_, other), 0);
  // A refused link exchange leaves no link and the daemon's message.
  other = nullptr;
  peer_.add(reply(-3, "no links today").bytes());
  EXPECT_EQ(VRXC_Initialize(err_, "TQV", peer_.address().c_str(), &other), -3);
  EXPECT_STREQ(err_, "VRXC_Initialize() no links today");
  EXPECT_EQ(other, nullptr);
  // The active-session count stays as it was on a refusal.
  int count = -7;
  peer_.add(reply(-1, "busy").bytes());
  EXPECT_EQ(vrxc_rpc_link_get_active_session_count(err_, link_, &count), -1);
  EXPECT_EQ(count, -7);
  // A statement answered with a positive code still delivers its results;
  // the end flag ends the loop.
  peer_.add(reply(1).t("").t("NEWV").t("out").i(3).i(0).i(0).i(5).i(1).i(5).i(0).i(0).bytes());
  peer_.add(reply(0).t("").t("NEWV").t("").i(0).i(1).i(0).i(5).i(1).i(5).i(0).i(0).bytes());
  char volume[64] = "";
  std::string seen;
  auto keep = [](const char*, const char* vol, const char* out, int length, int*, void* user) {
    *static_cast<std::string*>(user) += std::string(vol) + ":" + std::string(out, static_cast<size_t>(length));
  };
  EXPECT_EQ(VRXC_Query(err_, link_, "", volume, "show x ;", keep, &seen), 1) << err_;
  EXPECT_STREQ(volume, "NEWV");
  EXPECT_EQ(seen, "NEWV:out");
  open_table(3);
  // 6000 with null markers sends two empty texts.
  char summary[16];
  int summary_length = 0;
  peer_.add(reply(0).t("sum").i(3).bytes());
  EXPECT_EQ(VRXC_SummarizeText(s_, "k", "text", 4, nullptr, nullptr, summary, sizeof summary, &summary_length), 0)
      << msg_;
  std::string body = be32(6000) + text("k") + text("text") + be32(4) + text("") + text("") + be32(16);
  EXPECT_EQ(last_request(), "MOKO" + be32(static_cast<int32_t>(body.size() + 4)) + body);
  EXPECT_STREQ(summary, "sum");
  // A bulk insert of 2 records of 3 fields: six values, record 1 first;
  // a value of length 0 goes as a null value.
  char a[] = "a", b[] = "b", c[] = "c", d[] = "d", e[] = "e";
  char* values[] = {a, b, c, d, nullptr, e};
  int lengths[] = {1, 0, 1, 1, 0, 1};
  peer_.add(reply(0).bytes());
  EXPECT_EQ(VRXC_BulkInsert(t_, values, lengths, 2, 1, 1), 0) << msg_;
  body = be32(5008) + be32(5) + be32(3) + be32(2) + be32(1) + be32(1) + text("a") + be32(1) + text("") + be32(0) +
         text("c") + be32(1) + text("d") + be32(1) + text("") + be32(0) + text("e") + be32(1);
  EXPECT_EQ(last_request(), "MOKO" + be32(static_cast<int32_t>(body.size() + 4)) + body);
  // Update selection's count only on 0.
  int updated = -7;
  peer_.add(reply(-1, "locked").bytes());
  then_log();
  EXPECT_EQ(VRXC_UpdateSelection(t_, "", values, lengths, 1, 1, &updated), -1);
  EXPECT_EQ(updated, -7);
  // A table the daemon cannot open: its code, its message behind the
  // daemon's address, no table.
  T_VRXC_TABLE* none = nullptr;
  peer_.add(reply(-5, "'X' not exists.").bytes());
  then_log();
  EXPECT_EQ(VRXC_OpenTable(v_, "X", &none), -5);
  EXPECT_EQ(std::string(msg_), "(" + peer_.address() + ") 'X' not exists.");
  EXPECT_EQ(none, nullptr);
}

// The edge cases of reads and selections.
TEST_F(Hostile, ReadAndSelectionEdges) {
  open_table(2);
  // A value holding zero bytes comes back whole; one of length 0 as an
  // empty text.
  char* values[2] = {};
  int lengths[2] = {-1, -1};
  peer_.add(reply(0).i(2).v(std::string("a\0b", 3)).v("").bytes());
  ASSERT_EQ(VRXC_GetByID(t_, 1, values, lengths), 0) << msg_;
  EXPECT_EQ(std::string(values[0], static_cast<size_t>(lengths[0])), std::string("a\0b", 3));
  EXPECT_EQ(lengths[1], 0);
  EXPECT_STREQ(values[1], "");
  // A selection of no rows: count 0, the ids untouched, the total stored.
  int ids[2] = {-7, -7};
  int got = -1, total = -1;
  peer_.add(reply(0).i(0).i(42).bytes());
  EXPECT_EQ(VRXC_Select(t_, ids, &got, &total, 0, 2, nullptr, nullptr, 1, 1), 0) << msg_;
  EXPECT_EQ(got, 0);
  EXPECT_EQ(total, 42);
  EXPECT_EQ(ids[0], -7);
  // A volume without tables lists none.
  char** names = nullptr;
  int n = -1;
  peer_.add(reply(0).i(0).bytes());
  EXPECT_EQ(VRXC_ListTables(v_, &names, &n), 0) << msg_;
  EXPECT_EQ(n, 0);
  // A reply half that fails (the daemon went away between the halves)
  // clears the pending mark and closes the one-shot connection: the next
  // call goes out.
  peer_.add("");
  ASSERT_EQ(vrxc_rpc_table_select_send(t_, "", nullptr, 1, 1, 0, 2, 0), 0) << msg_;
  EXPECT_LT(vrxc_rpc_table_select_recv(t_, ids, 2, &got, &total, nullptr, 0), 0);
  EXPECT_EQ(t_->reply_pending, 0);
  EXPECT_EQ(s_->reply_pending, 0);
  EXPECT_LT(s_->connection.fd, 0);
  peer_.add(reply(0).i(3).bytes());
  int count = -1;
  EXPECT_EQ(VRXC_GetRecordCount(t_, &count), 0) << msg_;
  EXPECT_EQ(count, 3);
}

// Replies to a call with one int result (5044); each is refused.
TEST_F(Hostile, BadFramesFailTheCall) {
  open_table(1);
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
    bool logged;  // a whole reply came: the failure line goes to the daemon
  } rows[] = {
      {"length 4", be32(4), "RPC packet format error.", true},
      {"length 7", be32(7) + "abc", "RPC packet format error.", true},
      {"length below 4", be32(3), "error on receiving from a remote host.", false},
      {"message past the length", be32(13) + be32(0) + be32(100) + std::string(1, '\0'), "RPC packet format error.",
       true},
      {"message count 0", be32(12) + be32(0) + be32(0), "RPC packet format error.", true},
      {"message count negative", be32(13) + be32(0) + be32(-5) + std::string(1, '\0'), "RPC packet format error.",
       true},
      {"message without its NUL", be32(13) + be32(0) + be32(1) + "x", "RPC packet format error.", true},
      {"result missing", reply(0).bytes(), "RPC packet format error.", true},
      {"above the packet limit", be32(RPC_PACKET_MAX + 1), "RPC packet too large (268435457).", false},
      {"2^31 - 1", be32(INT32_MAX), "RPC packet too large (2147483647).", false},
      {"closed before a byte", "", "remote host not responded (C704).", false},
      {"closed in the middle", reply(0).bytes().substr(0, 9), "remote host not responded (C704).", false},
  };
  for (const auto& row : rows) {
    peer_.add(row.bytes);
    if (row.logged) then_log();
    size_t before = peer_.request_count();
    int n = -7;
    EXPECT_LT(VRXC_GetRecordCount(t_, &n), 0) << row.name;
    EXPECT_STREQ(msg_, row.message) << row.name;
    EXPECT_EQ(n, -7) << row.name;
    EXPECT_EQ(peer_.request_count(), before + (row.logged ? 2 : 1)) << row.name;
  }
  // The smallest reply is a success for a call without results, and a
  // positive code passes as it is, its results not read.
  peer_.add(reply(0).bytes());
  EXPECT_EQ(VRXC_AgeTable(t_), 0) << msg_;
  peer_.add(reply(1, "not there").bytes());
  int n = -7;
  EXPECT_EQ(VRXC_GetRecordCount(t_, &n), 1);
  EXPECT_STREQ(msg_, "not there");
  EXPECT_EQ(n, -7);
}

// An announced length reserves nothing the peer has not sent.
TEST_F(Hostile, ALargeAnnouncedLengthReservesOnlyWhatArrives) {
  open_table(1);
  peer_.add(be32(200 << 20) + std::string(6, 'x'));
  int n = 0;
  EXPECT_LT(VRXC_GetRecordCount(t_, &n), 0);
  EXPECT_STREQ(msg_, "remote host not responded (C704).");
  EXPECT_LE(s_->packet->capacity(), static_cast<size_t>(2 * RPC_GROW_AHEAD));
}

// A peer that goes silent in the middle of a reply is given up an hour
// after its last byte (compressed here).
TEST_F(Hostile, ASilentPeerTimesOut) {
  open_table(1);
  peer_.add(reply(0).i(1).bytes().substr(0, 8), false);
  SyClockSpeedScope fast(100000);
  int n = 0;
  EXPECT_LT(VRXC_GetRecordCount(t_, &n), 0);
  EXPECT_STREQ(msg_, "remote host not responded (C702).");
}

// Counts and sizes of results above what the request said the caller
// holds: a format error, nothing stored past the caller's arrays.
TEST_F(Hostile, ResultsThatDoNotFitTheCallersArrays) {
  open_table(2);
  {
    char* values[2] = {};
    int lengths[2] = {};
    peer_.add(reply(0).i(3).v("a").v("b").v("c").bytes());
    then_log();
    EXPECT_EQ(VRXC_GetByID(t_, 1, values, lengths), -1);
    EXPECT_STREQ(msg_, "RPC packet format error.");
    EXPECT_EQ(values[0], nullptr);
    // A length other than the text's count less one.
    peer_.add(reply(0).i(1).t("abc").i(2).bytes());
    then_log();
    EXPECT_EQ(VRXC_GetByID(t_, 1, values, lengths), -1);
    EXPECT_STREQ(msg_, "RPC packet format error.");
    peer_.add(reply(0).i(2).v("ab").v("").bytes());
    EXPECT_EQ(VRXC_GetByID(t_, 1, values, lengths), 0) << msg_;
    EXPECT_EQ(std::string(values[0], lengths[0]), "ab");
    EXPECT_EQ(lengths[1], 0);
  }
  {
    int ids[4];
    int got = -1, total = -1;
    peer_.add(reply(0).i(5).i(1).i(2).i(3).i(4).i(5).i(9).bytes());
    then_log();
    EXPECT_EQ(VRXC_Select(t_, ids, &got, &total, 0, 4, "", nullptr, 1, 1), -1);
    EXPECT_STREQ(msg_, "RPC packet format error.");
    peer_.add(reply(0).i(2).i(7).i(8).i(9).bytes());
    EXPECT_EQ(VRXC_Select(t_, ids, &got, &total, 0, 4, "", nullptr, 1, 1), 0) << msg_;
    EXPECT_EQ(got, 2);
    EXPECT_EQ(total, 9);
    EXPECT_EQ(ids[1], 8);
  }
  {
    int ids[2], matches[2], got = -1, total = -1, kc = -1;
    unsigned ranks[2];
    char k0[4], k1[4];
    char* kw[2] = {k0, k1};
    int kl[2];
    // 5024: hits, then slots; a slot text longer than its room.
    peer_.add(reply(0).i(1).i(1).i(4).i(100).i(0).i(1).i(5).t("abcde").bytes());
    then_log();
    EXPECT_EQ(VRXC_QXSearch(t_, ids, ranks, matches, &got, &total, 0, 2, 2, kw, kl, &kc, 4), -1);
    EXPECT_STREQ(msg_, "RPC packet format error.");
    // More hits than asked for.
    peer_.add(reply(0).i(3).i(3).i(1).i(1).i(1).i(2).i(2).i(2).i(3).i(3).i(3).i(0).bytes());
    then_log();
    EXPECT_EQ(VRXC_QXSearch(t_, ids, ranks, matches, &got, &total, 0, 2, 2, kw, kl, &kc, 4), -1);
    EXPECT_STREQ(msg_, "RPC packet format error.");
  }
}

TEST_F(Hostile, DescriptionCountsThatGrewAreRefused) {
  open_table(2);
  // A first description with arrays asks for the counts first; the table
  // then grew a field.
  peer_.add(reply(0).i(0).i(0).i(2).i(0).i(0).i(0).t("A").t("x").t("s").t("B").t("x").t("s").bytes());
  peer_.add(reply(0).i(0).i(0).i(3).i(0).i(0).i(0).t("A").t("x").t("s").t("B").t("x").t("s").t("C").t("x").t("s").bytes());
  then_log();
  int records = -1, hwm = -1, fields = -1, constraints = -1, indexes = -1, gateways = -1;
  char* names[2] = {};
  char* types[2] = {};
  char* stats[2] = {};
  size_t before = peer_.request_count();
  EXPECT_EQ(VRXC_DescribeTable(t_, &records, &hwm, &fields, names, types, stats, &constraints, nullptr, nullptr,
                               &indexes, nullptr, nullptr, &gateways, nullptr, nullptr),
            -1);
  EXPECT_NE(strstr(msg_, "table description changed; describe it again."), nullptr) << msg_;
  EXPECT_EQ(names[0], nullptr);
  EXPECT_EQ(peer_.request_count(), before + 3);
  // With the counts delivered (3), arrays of 3 are taken.
  char* n3[3] = {};
  char* t3[3] = {};
  char* s3[3] = {};
  peer_.add(reply(0).i(0).i(0).i(3).i(0).i(0).i(0).t("A").t("x").t("s").t("B").t("x").t("s").t("C").t("x").t("s").bytes());
  EXPECT_EQ(VRXC_DescribeTable(t_, &records, &hwm, &fields, n3, t3, s3, &constraints, nullptr, nullptr, &indexes,
                               nullptr, nullptr, &gateways, nullptr, nullptr),
            0)
      << msg_;
  EXPECT_STREQ(n3[2], "C");
}

// The texts of link calls: 2002's value is cut to its documented size,
// 2003's volume name and output length must agree with what came.
TEST_F(Hostile, LinkCallTexts) {
  char value[RPC_SYS_INFO_SIZE];
  peer_.add(reply(0).t(std::string(1000, 'v')).bytes());
  EXPECT_EQ(_VRXC_GetSysInfo(err_, link_, "PACKAGE VERSION", value), 0) << err_;
  EXPECT_EQ(strlen(value), static_cast<size_t>(RPC_SYS_INFO_SIZE - 1));
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"volume name of 64 bytes",
       reply(0).t("").t(std::string(64, 'n')).t("out").i(3).i(0).i(0).i(1).i(1).i(0).i(0).i(0).bytes()},
      {"output length not its text's", reply(0).t("").t("V").t("out").i(7).i(0).i(0).i(1).i(1).i(0).i(0).i(0).bytes()},
  };
  for (const auto& row : rows) {
    peer_.add(row.bytes);
    char volume[64] = "before";
    EXPECT_EQ(VRXC_Query(err_, link_, "", volume, "show tables ;", nullptr, nullptr), -1) << row.name;
    EXPECT_STREQ(err_, "RPC packet format error.") << row.name;
    EXPECT_STREQ(volume, "before") << row.name;
  }
}

// Requests the client refuses to send: the peer sees nothing.
TEST_F(Hostile, RequestsRefusedBeforeSending) {
  open_table(1);
  size_t before = peer_.request_count();
  int ids[2], got, total;
  unsigned ranks[2];
  std::string long_text(1024, 'w');
  EXPECT_EQ(VRXC_Select(t_, ids, &got, &total, 0, 2, long_text.c_str(), nullptr, 1, 1), -1);
  EXPECT_STREQ(msg_, "text too long for the engine daemon (1025 bytes, at most 1024).");
  EXPECT_EQ(VRXC_Search(t_, nullptr, ranks, 0, 2, &got, &total, nullptr, nullptr, 0), -1);
  EXPECT_STREQ(msg_, "input argument value error.");
  EXPECT_EQ(VRXC_AddSearchQuery(t_, std::string(200, 'i').c_str(), "a", nullptr, 0, 0, 0, 1, 1), -1);
  EXPECT_NE(strstr(msg_, "text too long for the engine daemon"), nullptr) << msg_;
  // A request past the packet limit: refused whole, its value never read
  // (the limit is checked before a byte of it is copied).
  char small[8] = "value";
  EXPECT_EQ(VRXC_AddSearchQueryByDocValue(t_, "IX", "F", small, 300 << 20, 1, 1), -1);
  EXPECT_STREQ(msg_, "request of 314572842 bytes exceeds the RPC packet limit.");
  // Between a request half and its reply half the session takes no other
  // call.
  peer_.add(reply(0).i(1).i(4).i(1).bytes());
  ASSERT_EQ(vrxc_rpc_table_select_send(t_, "", nullptr, 1, 1, 0, 2, 0), 0) << msg_;
  ASSERT_TRUE(peer_.wait_connections(5));
  int n = 0;
  EXPECT_EQ(VRXC_GetRecordCount(t_, &n), -1);
  EXPECT_STREQ(msg_, "session has a reply pending.");
  EXPECT_EQ(vrxc_rpc_table_select_recv(t_, ids, 2, &got, &total, nullptr, 0), 0) << msg_;
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(peer_.request_count(), before + 1);
}

// A kept-open connection that fails with a request in flight breaks the
// session: later calls fail at once and send nothing; the disconnect still
// reaches the daemon one-shot.
TEST_F(Hostile, AFailedKeptConnectionBreaksTheSession) {
  peer_.add(rpcpeer::ScriptedPeer::Script{
      {reply(0).i(9).bytes(), reply(0).i(3).bytes(), reply(0).i(1).i(5).bytes(), reply(0).i(4).bytes().substr(0, 10)},
      true});
  ASSERT_EQ(_VRXC_Connect(err_, link_, &s_), 0) << err_;
  VRXC_BindMessage(s_, msg_);
  ASSERT_EQ(VRXC_OpenVolume(s_, "V", 3, &v_), 0) << msg_;
  ASSERT_EQ(VRXC_OpenTable(v_, "T", &t_), 0) << msg_;
  int n = 0;
  EXPECT_LT(VRXC_GetRecordCount(t_, &n), 0);
  EXPECT_STREQ(msg_, "remote host not responded (C704).");
  int connections = peer_.connections();
  size_t requests = peer_.request_count();
  EXPECT_EQ(VRXC_GetRecordCount(t_, &n), -1);
  EXPECT_EQ(std::string(msg_), "connection to the engine daemon at 127.0.0.1:" + std::to_string(peer_.port()) + " lost.");
  EXPECT_EQ(peer_.connections(), connections);
  EXPECT_EQ(peer_.request_count(), requests);
  EXPECT_EQ(VRXC_CloseTable(t_), -1);
  t_ = nullptr;
  EXPECT_EQ(VRXC_CloseVolume(v_), -1);
  v_ = nullptr;
  EXPECT_EQ(peer_.connections(), connections);
  peer_.add(reply(0).bytes());
  EXPECT_EQ(VRXC_Disconnect(s_), 0) << msg_;
  s_ = nullptr;
  ASSERT_TRUE(peer_.wait_connections(connections + 1));
  EXPECT_EQ(peer_.opcode(peer_.request_count() - 1), 3002);
}

// A failure the daemon answered is written to its trace (2001) from a
// buffer of its own; after a failure of the connection nothing is sent.
TEST_F(Hostile, FailureLines) {
  open_table(1);
  peer_.add(reply(-1, "boom").bytes());
  peer_.add(reply(0).bytes());
  int n = 0;
  EXPECT_EQ(VRXC_GetRecordCount(t_, &n), -1);
  EXPECT_STREQ(msg_, "boom");
  size_t after = peer_.request_count();
  ASSERT_EQ(peer_.opcode(after - 1), 2001);
  EXPECT_NE(peer_.requests().back().find("VRXC_GetRecordCount() boom"), std::string::npos);
  peer_.add("");
  EXPECT_LT(VRXC_GetRecordCount(t_, &n), 0);
  EXPECT_EQ(peer_.request_count(), after + 1);
}

// 6002 stops at the most aliases asked for, as at a full area; 4004's
// names come back whole and stay while a listed table is described.
TEST_F(Hostile, AliasesAndTableNames) {
  open_table(1);
  char buffer[16];
  char* aliases[2] = {};
  int lengths[2] = {};
  int count = -1;
  peer_.add(reply(0).i(3).i(1).t("a").i(2).t("bb").i(1).t("c").bytes());
  EXPECT_EQ(VRXC_GetTermAliases(s_, "x", 1, 1, 1, buffer, sizeof buffer, aliases, lengths, 2, &count), 0) << msg_;
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(aliases[1], "bb");
  // An alias whose length is not its text's.
  peer_.add(reply(0).i(1).i(5).t("a").bytes());
  then_log();
  EXPECT_EQ(VRXC_GetTermAliases(s_, "x", 1, 1, 1, buffer, sizeof buffer, aliases, lengths, 2, &count), -1);
  EXPECT_STREQ(msg_, "RPC packet format error.");
  char** names = nullptr;
  int n = -1;
  peer_.add(reply(0).i(2).i(12).i(12).i(12).i(12).t("ALPHA").t("BETA").bytes());
  ASSERT_EQ(VRXC_ListTables(v_, &names, &n), 0) << msg_;
  ASSERT_EQ(n, 2);
  peer_.add(reply(0).i(0).i(0).i(0).i(0).i(0).i(0).bytes());
  int fields = -1;
  EXPECT_EQ(VRXC_DescribeTable(t_, nullptr, nullptr, &fields, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0)
      << msg_;
  EXPECT_STREQ(names[0], "ALPHA");
  EXPECT_STREQ(names[1], "BETA");
  // A count the reply's bytes cannot hold.
  peer_.add(reply(0).i(1000).i(0).i(0).bytes());
  then_log();
  EXPECT_EQ(VRXC_ListTables(v_, &names, &n), -1);
  EXPECT_STREQ(msg_, "RPC packet format error.");
}

TEST_F(Hostile, PingReadsIntoItsFixedArea) {
  char err[VRXC_ERROR_BUFFER_SIZE];
  peer_.add(reply(0).bytes());
  EXPECT_EQ(VRXC_Ping(err, "127.0.0.1", peer_.port(), 1000), 0) << err;
  peer_.add(reply(0, std::string(600, 'm')).bytes());
  EXPECT_EQ(VRXC_Ping(err, "127.0.0.1", peer_.port(), 1000), -1);
  EXPECT_NE(strstr(err, "RPC packet too large"), nullptr) << err;
}

// Edge cases of session, volume, table and selection calls: the requests'
// bytes where the calls leave texts out, the outputs a positive or failed
// answer leaves alone, the handles a refused or unreachable daemon leaves
// (none left open: the leak check sees a handle that is not freed), and
// the connections the halves of a split call take.
TEST_F(Hostile, SelectionsAndTheirOutputs) {
  open_table(2);
  int ids[2] = {-7, -7};
  unsigned ranks[2] = {7, 7};
  int got = -7, total = -7;
  // No condition, no sorting, no text buffer: two empty texts and a text
  // size of 0; the reply's term text is not read.
  peer_.add(reply(0).i(2).i(11).i(12).i(40).t("term").bytes());
  EXPECT_EQ(VRXC_Select(t_, ids, &got, &total, 0, 2, nullptr, nullptr, 1, 1), 0) << msg_;
  std::string select = be32(5026) + be32(5) + be32(0) + be32(2) + be32(0) + text("") + text("") + be32(1) + be32(1);
  EXPECT_EQ(last_request(), "MOKO" + be32(static_cast<int32_t>(select.size() + 4)) + select);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(ids[1], 12);
  EXPECT_EQ(total, 40);
  // A retrieve without a rank array stores the ids in order and reads
  // past every score.
  ids[0] = ids[1] = -7;
  peer_.add(reply(0).i(2).i(21).i(900).i(22).i(800).i(2).t("").bytes());
  EXPECT_EQ(VRXC_Retrieve(t_, ids, nullptr, &got, &total, 0, 2, "abc", "", 1, 1), 0) << msg_;
  EXPECT_EQ(ids[0], 21);
  EXPECT_EQ(ids[1], 22);
  EXPECT_EQ(total, 2);
  // A positive code: passed on, every output left as it was.
  const struct {
    const char* name;
    std::function<int()> call;
  } positives[] = {
      {"select", [&] { return VRXC_Select(t_, ids, &got, &total, 0, 2, "K = 1", nullptr, 1, 1); }},
      {"retrieve", [&] { return VRXC_Retrieve(t_, ids, ranks, &got, &total, 0, 2, "abc", "", 1, 1); }},
  };
  for (const auto& p : positives) {
    ids[0] = ids[1] = -7;
    got = total = -7;
    peer_.add(reply(1, "no records.").i(2).i(1).i(2).i(3).bytes());
    EXPECT_EQ(p.call(), 1) << p.name;
    EXPECT_STREQ(msg_, "no records.") << p.name;
    EXPECT_EQ(got, -7) << p.name;
    EXPECT_EQ(total, -7) << p.name;
    EXPECT_EQ(ids[0], -7) << p.name;
    EXPECT_EQ(ranks[0], 7u) << p.name;
  }
}

// The halves of an update: on a kept-open session both go over its one
// connection, which stays open; on a one-shot session the request half
// opens a connection of its own.
TEST_F(Hostile, TheHalvesOfAnUpdate) {
  char a[] = "a", b[] = "b";
  char* values[] = {a, b};
  int lengths[] = {1, 1};
  // 3001, 4002, 5002, two updates, 5003, 4003, 3002.
  peer_.add(rpcpeer::ScriptedPeer::Script{
      {reply(0).i(9).bytes(), reply(0).i(3).bytes(), reply(0).i(2).i(5).bytes(), reply(0).bytes(), reply(0).bytes(),
       reply(0).bytes(), reply(0).bytes(), reply(0).bytes()},
      true});
  ASSERT_EQ(_VRXC_Connect(err_, link_, &s_), 0) << err_;
  VRXC_BindMessage(s_, msg_);
  ASSERT_EQ(VRXC_OpenVolume(s_, "V", 3, &v_), 0) << msg_;
  ASSERT_EQ(VRXC_OpenTable(v_, "T", &t_), 0) << msg_;
  int connections = peer_.connections();
  EXPECT_EQ(VRXC_Update(t_, values, lengths, 1, 1), 0) << msg_;
  EXPECT_EQ(VRXC_Update(t_, values, lengths, 1, 1), 0) << msg_;
  EXPECT_EQ(peer_.connections(), connections);
  EXPECT_EQ(peer_.opcode(peer_.request_count() - 1), 5009);
  VRXC_CloseTable(t_);
  t_ = nullptr;
  VRXC_CloseVolume(v_);
  v_ = nullptr;
  VRXC_Disconnect(s_);
  s_ = nullptr;
  open_table(2);
  connections = peer_.connections();
  peer_.add(reply(0).bytes());
  EXPECT_EQ(VRXC_Update(t_, values, lengths, 1, 1), 0) << msg_;
  EXPECT_TRUE(peer_.wait_connections(connections + 1));
  EXPECT_EQ(peer_.connections(), connections + 1);
}

// A refused open leaves no handle; a disconnect the daemon answers with a
// failure still frees the session and closes its connection; handles
// whose daemon is gone are freed all the same.
TEST_F(Hostile, HandlesOfRefusalsAndOfAGoneDaemon) {
  peer_.add_session();
  ASSERT_EQ(VRXC_Connect(err_, link_, &s_), 0) << err_;
  VRXC_BindMessage(s_, msg_);
  T_VRXC_VOLUME* none = nullptr;
  peer_.add(reply(-5, "volume 'NOPE' not exists.").bytes());
  then_log();
  EXPECT_EQ(VRXC_OpenVolume(s_, "NOPE", 3, &none), -5);
  EXPECT_NE(strstr(msg_, "volume 'NOPE' not exists."), nullptr) << msg_;
  EXPECT_EQ(none, nullptr);
  VRXC_Disconnect(s_);
  s_ = nullptr;

  T_VRXC_SESSION* kept = nullptr;
  peer_.add(rpcpeer::ScriptedPeer::Script{{reply(0).i(9).bytes(), reply(-1, "session 9 not found.").bytes()}, true});
  ASSERT_EQ(_VRXC_Connect(err_, link_, &kept), 0) << err_;
  VRXC_BindMessage(kept, msg_);
  EXPECT_EQ(VRXC_Disconnect(kept), -1);
  EXPECT_EQ(peer_.opcode(peer_.request_count() - 1), 3002);

  // The daemon closes before a byte: the transport's code, the handle gone.
  open_table(2);
  peer_.add("");
  EXPECT_EQ(VRXC_CloseTable(t_), -10);
  t_ = nullptr;
  peer_.add(reply(0).i(2).i(6).bytes());
  ASSERT_EQ(VRXC_OpenTable(v_, "T", &t_), 0) << msg_;
  // The daemon gone: a describe names it in front of the connection's
  // failure; the closes fail and free their handles.
  peer_.stop();
  struct PeerWait {
    PeerWait() { _VRXC_SetPeerWaitTime(300000); }
    ~PeerWait() { _VRXC_SetPeerWaitTime(5000000); }
  } short_wait;
  int records = -1, hwm = -1, fields = -1, constraints = -1, indexes = -1, gateways = -1;
  EXPECT_LT(VRXC_DescribeTable(t_, &records, &hwm, &fields, nullptr, nullptr, nullptr, &constraints, nullptr, nullptr,
                               &indexes, nullptr, nullptr, &gateways, nullptr, nullptr),
            0);
  std::string address = peer_.address();
  EXPECT_EQ(std::string(msg_).rfind("(" + address + ") cannot connect to " + address, 0), 0u) << msg_;
  EXPECT_EQ(fields, -1);
  EXPECT_LT(VRXC_CloseTable(t_), 0);
  t_ = nullptr;
  EXPECT_LT(VRXC_CloseVolume(v_), 0);
  EXPECT_NE(strstr(msg_, "cannot connect to"), nullptr) << msg_;
  v_ = nullptr;
  VRXC_Disconnect(s_);
  s_ = nullptr;
}

}  // namespace
