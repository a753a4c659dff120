// The daemon's request path without sockets: whole request packets, made
// by the tests' own client, through daemon_serve_packet, against the
// in-process operations of a local engine (the same answers as the local
// calls give) or against stubs that record what the kernel would be
// handed. Golden bytes for the frame's edge cases; the bounds each opcode
// checks before it allocates or calls anything.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/daemon/daemon-dispatch.h"
#include "client/daemon/daemon-ops.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/rpc-wire.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-api/hwzm_fixture.h"
#include "tests/hwzm-daemon/rpc-test-client.h"

namespace {

using rpct::Reply;
using rpct::Req;

// One request served by the daemon's frame over the given operations.
class Served {
 public:
  // The request keeps pointers to this object's own pool and reply string, so a Served must stay
  // where it was built: a copy would still point into the first one. The operations table is
  // borrowed too and has to outlive it.
  explicit Served(const DaemonOperations* ops, bool other_user = false) {
    sy_mbl_init(&pool_, RPC_POOL_BLOCKS, DAEMON_POOL_BUFFER, nullptr);
    q_.pool = &pool_;
    q_.reply = &reply_;
    q_.ops = ops;
    q_.other_user = other_user;
  }
  ~Served() { sy_mbl_finalize(&pool_); }
  // Whatever the daemon returns is ignored, because success and failure alike are read from the
  // reply bytes. Tests send many packets through one Served, so each call must leave exactly one
  // reply in the string, with nothing of the previous one.
  Reply serve(const std::string& packet) {
    daemon_serve_packet(&q_, packet.data(), static_cast<int32_t>(packet.size()));
    return Reply(reply_);
  }
  Reply serve(const Req& r) { return serve(r.bytes()); }
  // A reference to the live string, so it shows the latest reply and changes with the next
  // serve().
  const std::string& raw() const { return reply_; }

 private:
  C_MBL pool_ = {};
  std::string reply_;
  DaemonRequest q_;
};

// The loop variable is unsigned so that c >> 4 stays within 0 to 15: byte 8F gives digits[8] and
// digits[15], where a signed char would give a negative index. The space goes in front of all
// bytes but the first, which leaves none at the end.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// ---- Stub operations: what the kernel would be handed ----
struct Seen {
  // Counts calls of the insert stub alone; the describe stub has its own counter below, and the
  // read stub counts nothing.
  int calls = 0;
  std::vector<std::string> values;
  std::vector<int> lengths;
  int bound = 3;
  int describe_growth = 0;  // fields added at every describe call
  int described = 0;
};
// Global because the stubs have no parameter through which a test could hand them state.
// Frame::SetUp resets it, so nothing carries over from one test to the next.
Seen seen;

int stub_insert(char*, int, char** values, int* lengths, int n, int, int) {
  seen.calls++;
  for (int i = 0; i < n; i++) {
    // Copied with the length that was handed over, not up to the NUL, so a wrong length would show
    // in the recorded value. The copy also keeps the value readable after the request's memory is
    // reused.
    seen.values.emplace_back(values[i], static_cast<size_t>(lengths[i]));
    seen.lengths.push_back(lengths[i]);
  }
  return 0;
}
int stub_bound(int) { return seen.bound; }
int stub_describe(char*, int, C_MBL*, const VrxcTableDescription* d) {
  seen.described++;
  // The counter has already been raised here, so with a growth of 1 the first call reports 2
  // fields and the second 3; with a growth of 0 every call reports 1.
  int fields = 1 + seen.describe_growth * seen.described;
  *d->record_count = 7;
  *d->record_count_hwm = 9;
  *d->field_count = fields;
  *d->constraint_count = *d->index_count = *d->gateway_count = 0;
  // Without name arrays the call is a pure count, and the caller sizes its arrays from it.
  if (d->field_names) {
    // A capped call fills no more entries than the caller has room for, while field_count above
    // still tells the full number. That difference is how the caller can notice that the table
    // grew between two calls.
    int fill = d->capped ? std::min(fields, d->field_capacity) : fields;
    // Static, because the caller reads these pointers after the stub has returned.
    static char name[] = "F", type[] = "string", stats[] = "0 0 0.00";
    for (int i = 0; i < fill; i++) {
      d->field_names[i] = name;
      d->field_types[i] = type;
      d->field_stats[i] = stats;
    }
  }
  return 0;
}
// Writes two values whatever count it is given, so a test that reaches it sets seen.bound to 2 and
// asks for at least two values.
int stub_read(char*, int, int, char** values, int* lengths, int*, int*) {
  static char abc[] = "abc", empty[] = "";
  values[0] = abc;
  lengths[0] = 3;
  values[1] = empty;
  lengths[1] = 0;
  return 0;
}

// Works on a copy of the local table, which leaves the shared one untouched. Operations not
// replaced here remain the real in-process ones.
DaemonOperations stubs() {
  DaemonOperations ops = *daemon_local_operations();
  ops.insert = stub_insert;
  ops.bound_fields = stub_bound;
  ops.describe_table = stub_describe;
  ops.read_record = stub_read;
  return ops;
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen();
    ops_ = stubs();
  }
  // A member, since each Served built in a test keeps a pointer to it.
  DaemonOperations ops_;
};

TEST_F(Frame, SmallestReplyAndUnknownOpcodes) {
  Served s(&ops_);
  s.serve(Req(_OP_API_PING));
  // Four big-endian parts: the length 13, which counts its own four bytes, the code 0, the
  // message's count 1, and the message itself, a lone NUL.
  EXPECT_EQ(hex(s.raw()), "00 00 00 0D 00 00 00 00 00 00 00 01 00");
  // 2000 does have a name in rpc_opcode_name, yet is answered like numbers that have none: being
  // named does not make an opcode served.
  for (int op : {0, 1001, 9999, 5039, 2000, -1}) {
    Reply r = s.serve(Req(op).i(1));
    EXPECT_EQ(r.code, -1) << op;
    EXPECT_EQ(r.message, "unknown operation requested (" + std::to_string(op) + ").");
    EXPECT_TRUE(r.at_end()) << "no results after a failure";
  }
}

TEST_F(Frame, MalformedFieldsAreFormatErrorsAndCallNothing) {
  // 5007 of table 1, one value, language and charset 1: each row spoils it.
  struct Case {
    // The two f x r rows aim at the product: 65536 x 65536 is 2^32, which wraps to 0 in 32 bits,
    // and -1 x -1 is 1, just the one value that was sent. Both would pass a check made on the
    // product alone.
    const char* what;
    std::string packet;
  } cases[] = {
      {"text count past the packet", Req(5007).i(1).i(1).i(1).i(1).i(50).raw("abc").bytes()},
      {"text count 0", Req(5007).i(1).i(1).i(1).i(1).i(0).i(0).bytes()},
      {"text count -1", Req(5007).i(1).i(1).i(1).i(1).i(-1).i(0).bytes()},
      {"text without its NUL", Req(5007).i(1).i(1).i(1).i(1).i(3).raw("abc").i(3).bytes()},
      {"value without its length", Req(5007).i(1).i(1).i(1).i(1).t("abc").bytes()},
      {"a count the packet cannot carry", Req(5007).i(1).i(1000).i(1).i(1).v("abc").bytes()},
      {"a negative count", Req(5007).i(1).i(-2).i(1).i(1).v("abc").bytes()},
      {"f x r past 32 bits", Req(5008).i(1).i(65536).i(65536).i(1).i(1).v("a").bytes()},
      {"negative f", Req(5008).i(1).i(-1).i(-1).i(1).i(1).v("a").bytes()},
      {"the length word alone", std::string("\0\0\0\4", 4)},
      {"length and half an opcode", std::string("\0\0\0\6\0\0", 6)},
  };
  // One Served takes all the rows, so a refused packet must not disturb the next.
  Served s(&ops_);
  for (const Case& c : cases) {
    Reply r = s.serve(c.packet);
    EXPECT_EQ(r.code, -1) << c.what;
    EXPECT_EQ(r.message, "RPC packet format error.") << c.what;
  }
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(Frame, InsertRequestBytesAndWhatTheKernelIsHanded) {
  seen.bound = 2;
  Req r = Req(5007).i(65538).i(2).i(1).i(1).v("alpha").v("");
  // The length 2F is 47: 24 bytes for the length word, the opcode and four ints, 14 for "alpha"
  // and 9 for the empty value. A text's count includes its NUL, the length after it does not,
  // hence 6 and then 5. Table 65538 is 00 01 00 02, which would expose a wrong byte order.
  EXPECT_EQ(hex(r.bytes()),
            "00 00 00 2F 00 00 13 8F 00 01 00 02 00 00 00 02 00 00 00 01 00 00 00 01 "
            "00 00 00 06 61 6C 70 68 61 00 00 00 00 05 00 00 00 01 00 00 00 00 00");
  Served s(&ops_);
  EXPECT_EQ(s.serve(r).code, 0);
  ASSERT_EQ(seen.values.size(), 2u);
  EXPECT_EQ(seen.values[0], "alpha");
  EXPECT_EQ(seen.lengths[0], 5);
  EXPECT_EQ(seen.lengths[1], 0);
}

TEST_F(Frame, ValueLengthComesFromItsText) {
  // A length int larger than the text: the kernel must never read past it.
  seen.bound = 1;
  Served s(&ops_);
  // The text travels with a count of 3, NUL included, so the kernel is handed 2 whatever the int
  // after it says.
  EXPECT_EQ(s.serve(Req(5007).i(1).i(1).i(1).i(1).t("ab").i(100000)).code, 0);
  ASSERT_EQ(seen.lengths.size(), 1u);
  EXPECT_EQ(seen.lengths[0], 2);
}

TEST_F(Frame, ValueCountBelowTheBoundFieldsIsRefused) {
  seen.bound = 3;
  Served s(&ops_);
  Reply r = s.serve(Req(5007).i(1).i(2).i(1).i(1).v("a").v("b"));
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "value count 2 below the 3 bound fields.");
  // A read has the same rule as an insert, here because the kernel fills one entry for each bound
  // field and would write past arrays made for fewer.
  r = s.serve(Req(5019).i(1).i(1).i(1));
  EXPECT_EQ(r.message, "value count 1 below the 3 bound fields.");
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(Frame, ArraysAreCountedInTrueBytes) {
  // Row ids take 4 bytes an entry: 262145 of them pass one pool block.
  Served s(&ops_);
  Req big(5016);
  big.i(1).i(262145).i(0);
  // 262145 x 4 is 1048580, one entry more than 1048576 bytes hold. The ids are really in the
  // packet, otherwise the count would already be refused as more than the packet can carry.
  std::string ids(262145 * 4, '\0');
  Reply r = s.serve(big.raw(ids));
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "cannot allocate 1048580 byte (C4830).");
  // Pointer arrays are 8 bytes an entry: 131073 keys are over a block.
  Req keys(5015);
  keys.i(1).i(131073).i(0);
  std::string texts;
  // The shortest text there is: a count of 1 and the NUL. The explicit size 5 is needed because
  // the literal would otherwise end at its first zero byte.
  for (int i = 0; i < 131073; i++) texts += std::string("\0\0\0\1\0", 5);
  r = s.serve(keys.raw(texts));
  EXPECT_EQ(r.message, "cannot allocate 1048584 byte (C4829).");
}

TEST_F(Frame, TextsLongerThanTheirBuffersAreRefused) {
  Served s(&ops_);
  // 1024 characters make 1025 bytes with the NUL, one too many; the 128 characters further down
  // make 129 in the same way.
  std::string long_condition(1024, 'x');
  Reply r = s.serve(Req(5026).i(1).i(0).i(10).i(0).t(long_condition).t("").i(0).i(0));
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "text too long (1025 bytes, at most 1024).");
  r = s.serve(Req(5028).i(1).t(std::string(128, 'i')).t("").t("").i(0).i(-1).i(0).i(0).i(0).i(0));
  EXPECT_EQ(r.message, "text too long (129 bytes, at most 128).");
  // A declared length shorter than the text it declares.
  r = s.serve(Req(5022).i(1).i(0).i(10).i(0).i(2).i(0).t(std::string(40, 'q')).t("").i(0).i(0));
  EXPECT_EQ(r.message, "text too long (41 bytes, at most 18).");
  // A negative declared length is a format error and not a limit to compare with, unlike the
  // declared 2 above, which allowed 18 bytes.
  r = s.serve(Req(5022).i(1).i(0).i(10).i(0).i(-1).i(0).t("q").t("").i(0).i(0));
  EXPECT_EQ(r.message, "RPC packet format error.");
}

TEST_F(Frame, ReadReplyCarriesValuePairs) {
  seen.bound = 2;
  Served s(&ops_);
  Reply r = s.serve(Req(5019).i(1).i(5).i(2));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.i(), 2);
  // Skips the 13 bytes of an empty-message reply head and the 4 of the value count just read.
  std::string rest = r.bytes().substr(17);
  EXPECT_EQ(hex(rest), "00 00 00 04 61 62 63 00 00 00 00 03 00 00 00 01 00 00 00 00 00");
}

TEST_F(Frame, DescribeOfATableThatGrowsIsNeverWrittenPast) {
  seen.describe_growth = 1;  // every call sees one more field
  Served s(&ops_);
  Reply r = s.serve(Req(5004).i(1));
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "table changed while being described.");
  // Also puts the describe counter back to 0, so the second half starts as a fresh test would.
  seen = Seen();
  seen.describe_growth = 0;
  r = s.serve(Req(5004).i(1));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.i(), 7);
  EXPECT_EQ(r.i(), 9);
  EXPECT_EQ(r.i(), 1);
  // The constraint, index and gateway counts, which come after the records, the high-water mark
  // and the fields.
  for (int i = 0; i < 3; i++) EXPECT_EQ(r.i(), 0);
  EXPECT_EQ(r.t(), "F");
  EXPECT_EQ(r.t(), "string");
  EXPECT_EQ(r.t(), "0 0 0.00");
  EXPECT_TRUE(r.at_end());
}

TEST_F(Frame, AnotherUsersPeerReachesNoOwnerOpcode) {
  Served s(&ops_, true);
  // Opcode 2003 is sent without any of its fields and still gets the permission message, not a
  // format error: the peer is checked before the fields are parsed.
  for (const Req& r : {Req(1), Req(2003), Req(2004).t("CPU").i(1), Req(2005).i(2).i(0)}) {
    Reply a = s.serve(r);
    EXPECT_EQ(a.code, -1);
    EXPECT_EQ(a.message, "operation not permitted for another user.");
  }
  // Opcode 3 shows that such a peer is not shut out altogether.
  EXPECT_EQ(s.serve(Req(3)).code, 0);
}

TEST_F(Frame, LinkIdsFollowEachOtherAndNeverZero) {
  Served s(&ops_);
  Reply a = s.serve(Req(1000).t("test client"));
  // Opcodes 1000 and 2 draw their link ids from the same sequence.
  Reply b = s.serve(Req(2).t("test client"));
  ASSERT_EQ(a.code, 0);
  int first = a.i(), second = b.i();
  EXPECT_NE(first, 0);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(s.serve(Req(1000)).message, "RPC packet format error.");
}

TEST_F(Frame, PatchWithOptionsIsRefusedWithoutAStream) {
  Served s(&ops_);
  Reply r = s.serve(Req(7036).t("A").t("B").i(1).i(2));
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "not supported in this version.");
}

TEST(OpcodeNames, EveryServedOpcodeIsNamed) {
  EXPECT_STREQ(rpc_opcode_name(2003), "_OP_API_EVALUATE_VRX_STATEMENT");
  EXPECT_STREQ(rpc_opcode_name(2000), "_OP_API_EVALUATE_VRX_CHUNK");
  EXPECT_STREQ(rpc_opcode_name(7032), "_OP_DOWNLOAD_ENTIRE_VOLUME_PATCH");
  EXPECT_STREQ(rpc_opcode_name(5044), "_OP_API_TABLE_GET_INFO_INT32");
  EXPECT_STREQ(rpc_opcode_name(7031), "_OP_REPLICATION_RECEIVE_PATCH");
  EXPECT_STREQ(rpc_opcode_name(-1), "unregistered rpc opcode");
  EXPECT_STREQ(rpc_opcode_name(5014), "unregistered rpc opcode");
  int served = 0, named = 0;
  for (int op = -10; op < 8000; op++) {
    if (strcmp(rpc_opcode_name(op), "unregistered rpc opcode") != 0) named++;
    if (rpc_opcode_served(op)) served++;
  }
  // Serving another opcode changes the 61 in both checks; one that merely gets a name changes the
  // 43.
  EXPECT_EQ(served, 61);
  EXPECT_EQ(named, 61 + 43);
}

// ---- Against a local engine: the same answers as the local calls ----
const char* kSchema =
    "create volume by force file ;use volume file ;"
    "create table DOC(K\tstring verbatim primary,T\tstring null,N\tint32 null) ;"
    "create index DOC_K on DOC (K) ;create index DOC_N on DOC (N) ;";

class SameAnswers : public LocalLink {
 protected:
  std::string more_conf() override { return volume_conf("file"); }
  void SetUp() override {
    LocalLink::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the schema would run on a link that was never opened.
    if (HasFatalFailure()) return;
    char volume[64] = "";
    ASSERT_EQ(VRXC_Query(err_, link_, "", volume, kSchema, nullptr, nullptr), 0) << err_;
  }
  const DaemonOperations* ops_ = daemon_local_operations();
};

TEST_F(SameAnswers, SessionVolumeTableAndRecordsMatchTheLocalCalls) {
  Served s(ops_);
  Reply r = s.serve(Req(3000).i(7));
  ASSERT_EQ(r.code, 0) << r.message;
  // Handles in the replies are the engine's own, which lets this test pass the same table number
  // to the vrxc_local calls further down.
  int session = r.i();
  r = s.serve(Req(4002).i(session).t("file").i(3));
  ASSERT_EQ(r.code, 0) << r.message;
  int volume = r.i();
  r = s.serve(Req(4004).i(volume));
  ASSERT_EQ(r.code, 0) << r.message;
  ASSERT_EQ(r.i(), 1);
  // The reserved words are the request's length word: 4 + opcode + handle.
  EXPECT_EQ(r.i(), 12);
  EXPECT_EQ(r.i(), 12);
  EXPECT_EQ(r.t(), "DOC");
  r = s.serve(Req(5002).i(volume).t("DOC"));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.i(), 3);
  int table = r.i();
  // A Korean CP949 value, a null and a number, then read back both ways.
  std::string korean = vrx_to_cp949("검색 엔진", true);
  ASSERT_FALSE(korean.empty());
  r = s.serve(Req(5007).i(table).i(3).i(1).i(1).v("k1").v(korean).v("12"));
  ASSERT_EQ(r.code, 0) << r.message;
  r = s.serve(Req(5007).i(table).i(3).i(1).i(1).v("k2").v("").v("13"));
  ASSERT_EQ(r.code, 0) << r.message;
  r = s.serve(Req(5026).i(table).i(0).i(10).i(0).t("N = 12").t("").i(1).i(1));
  ASSERT_EQ(r.code, 0) << r.message;
  ASSERT_EQ(r.i(), 1);
  int row = r.i();
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  int ids[10], count = 0, total = 0;
  char term[4] = "";
  ASSERT_EQ(vrxc_local_select(err, table, "N = 12", "", 1, 1, 0, ids, 10, &count, &total, term, 0), 0) << err;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ids[0], row);
  EXPECT_EQ(r.i(), total);
  r = s.serve(Req(5019).i(table).i(row).i(3));
  ASSERT_EQ(r.code, 0) << r.message;
  ASSERT_EQ(r.i(), 3);
  EXPECT_EQ(r.v(), "k1");
  EXPECT_EQ(r.v(), korean);
  EXPECT_EQ(r.v(), "12");
  EXPECT_FALSE(r.bad);
  r = s.serve(Req(5044).i(table).t("record count"));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.i(), 2);
  // Failures carry the local call's code and message.
  int local_rc = vrxc_local_get_info_int32(err, table, "XYZ", &count);
  r = s.serve(Req(5044).i(table).t("XYZ"));
  EXPECT_EQ(r.code, local_rc);
  EXPECT_EQ(r.message, err);
  r = s.serve(Req(5002).i(volume).t("NOPE"));
  int h = 0, f = 0;
  local_rc = vrxc_local_open_table(err, volume, "NOPE", &h, &f);
  EXPECT_EQ(r.code, local_rc);
  EXPECT_EQ(r.message, err);
  r = s.serve(Req(5007).i(table).i(3).i(1).i(1).v("").v("x").v("1"));
  EXPECT_LT(r.code, 0);
  EXPECT_NE(r.message.find("C9192"), std::string::npos) << r.message;
  r = s.serve(Req(5003).i(table));
  EXPECT_EQ(r.code, 0) << r.message;
  // A handle that is already closed is reported as a connection time out, C108 for a table and
  // C106 for a session below.
  r = s.serve(Req(5003).i(table));
  EXPECT_EQ(r.message, "connection time out (C108).");
  EXPECT_EQ(s.serve(Req(4003).i(volume)).code, 0);
  EXPECT_EQ(s.serve(Req(3002).i(session)).code, 0);
  EXPECT_EQ(s.serve(Req(3002).i(session)).message, "connection time out (C106).");
}

TEST_F(SameAnswers, StatementsOneAtATimeAndNoExec) {
  Served s(ops_);
  const std::string text = "show volumes ;show volumes ;";
  Reply r = s.serve(Req(2003).i(2).t("").t(text).i(0).i(0).i(1).i(0).i(0).i(0));
  ASSERT_EQ(r.code, 0) << r.message;
  // Results are read strictly in order, so those of no interest must still be taken: two texts,
  // the output, its size, the end flag, one more int, then the offset, line and column to go on
  // from.
  r.t();
  EXPECT_EQ(r.t(), "");
  std::string output = r.t();
  EXPECT_EQ(r.i(), static_cast<int>(output.size()));
  EXPECT_EQ(r.i(), 0) << "not the end yet";
  r.i();
  int offset = r.i(), line = r.i(), column = r.i();
  EXPECT_GT(offset, 0);
  EXPECT_LT(offset, static_cast<int>(text.size()));
  r = s.serve(Req(2003).i(2).t("").t(text).i(0).i(offset).i(line).i(column).i(0).i(0));
  ASSERT_EQ(r.code, 0) << r.message;
  r.t(), r.t(), r.t(), r.i();
  // The second statement was the last, yet the flag is still 0. The end shows in a further call,
  // which runs nothing, returns an empty output and sets the flag to 1.
  EXPECT_EQ(r.i(), 0);
  r.i();
  offset = r.i(), line = r.i(), column = r.i();
  r = s.serve(Req(2003).i(2).t("").t(text).i(0).i(offset).i(line).i(column).i(0).i(0));
  r.t(), r.t();
  EXPECT_EQ(r.t(), "");
  r.i();
  EXPECT_EQ(r.i(), 1) << "the end";
  // Bounds of the position and the volume name.
  r = s.serve(Req(2003).i(2).t("").t(text).i(0).i(static_cast<int>(text.size()) + 1).i(1).i(0).i(0).i(0));
  EXPECT_EQ(r.message, "RPC packet format error.");
  r = s.serve(Req(2003).i(2).t("").t(text).i(0).i(-1).i(1).i(0).i(0).i(0));
  EXPECT_EQ(r.message, "RPC packet format error.");
  // 64 characters need 65 bytes with the NUL. Here the answer is a format error, not the too-long
  // message that other opcodes give.
  r = s.serve(Req(2003).i(2).t(std::string(64, 'v')).t(text).i(0).i(0).i(1).i(0).i(0).i(0));
  EXPECT_EQ(r.message, "RPC packet format error.");
}

class ExecOn : public SameAnswers {
 protected:
  // The setting allows EXEC, so the refusal tested below can come from nothing but the link being
  // remote.
  std::string more_conf() override { return volume_conf("file") + "ALLOW_EXEC_STATEMENT = YES\n"; }
};

TEST_F(ExecOn, ExecIsRefusedOverTheWire) {
  Served s(ops_);
  Reply r = s.serve(Req(2003).i(2).t("").t("exec 'true' ;").i(0).i(0).i(1).i(0).i(0).i(0));
  EXPECT_LT(r.code, 0);
  EXPECT_NE(r.message.find("EXEC not allowed on a remote link."), std::string::npos) << r.message;
}

}  // namespace
