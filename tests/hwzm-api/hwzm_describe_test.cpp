// Listing a volume's tables and describing a table through the client:
// the names and texts come back whole, the longest ones included (a gateway
// name of 200 characters, an index over 32 fields of the longest names), and the
// counts without arrays.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

class Describe : public LocalLink {
 protected:
  // Adds an index over every field and a gateway of a long name to the
  // table, through the kernel's exports.
  void add_index_and_gateway(const char* table, const std::vector<std::string>& fields, const std::string& gateway) {
    // Works in a kernel session of its own, which is closed again before the client opens the
    // table. The index and the gateway are made in one transaction, so the caller has to run this
    // after make_table() and before open().
    char msg[1024] = "";
    int session = 0, volume = 0, handle = 0, count = 0;
    ASSERT_EQ(ts_session_connect(msg, &session), 0) << msg;
    ASSERT_EQ(ts_volume_open(msg, session, (char*)"DOCS", 0, &volume), 0) << msg;
    ASSERT_EQ(ts_volume_bot(msg, volume, 1, 0, 0), 0) << msg;
    ASSERT_EQ(ts_table_open(msg, volume, (char*)table, &handle, &count), 0) << msg;
    std::vector<char*> members;
    // The pointers refer to the caller's strings, which have to stay unchanged until the index is
    // made.
    for (const std::string& f : fields) members.push_back((char*)f.c_str());
    ASSERT_EQ(ts_table_create_index(msg, handle, (char*)"everything", members.data(), (int)members.size()), 0) << msg;
    const char* rights[] = {"URL"};
    const char* lefts[] = {fields[0].c_str()};
    int formats[] = {1};
    std::string source = "PAGES";
    // The definition is an untyped array of seven slots, the number passed along with it. Some
    // slots hold a plain number cast to a pointer, others the address of a text or of a
    // one-element array, so order and types have to be kept exactly.
    void* def[] = {(void*)2, (void*)gateway.c_str(), source.data(), (void*)1, rights, formats, lefts};
    ASSERT_EQ(ts_table_create_gateway(msg, handle, (char*)gateway.c_str(), 2, def, 7), 0) << msg;
    ASSERT_EQ(ts_table_close(msg, handle), 0) << msg;
    ASSERT_EQ(ts_volume_eot(msg, volume), 0) << msg;
    ASSERT_EQ(ts_session_disconnect(msg, session), 0) << msg;
  }
};

TEST_F(Describe, ListingGivesEveryTableName) {
  const std::set<std::string> names = {"DOC", "MAIL", "HIST", "CHAT", "A_TABLE_WITH_A_LONGER_NAME"};
  for (const std::string& n : names) make_table(n.c_str(), {{"KEY", "STRING PRIMARY"}}, {});
  open("DOC");
  char** list = nullptr;
  int count = -1;
  ASSERT_EQ(VRXC_ListTables(volume_, &list, &count), 0) << msg_;
  // The count is asserted before the list is read, since a wrong one would lead past its end. Five
  // entries that form the same set of five names also rule out duplicates; the order is left open.
  ASSERT_EQ(count, (int)names.size());
  // The list is an array of pointers handed out by the library, so it has to start at an address
  // that suits a pointer.
  EXPECT_EQ((uintptr_t)list % alignof(char*), 0u);
  std::set<std::string> got(list, list + count);
  EXPECT_EQ(got, names);
}

// The loop every caller writes: list, then describe each listed table.
// Each call kind has its own pool, so the listed names outlive the
// descriptions (under AddressSanitizer a shared pool is a use after free).
TEST_F(Describe, ListedNamesStayValidWhileEachTableIsDescribed) {
  const std::set<std::string> names = {"DOC", "MAIL", "HIST", "A_TABLE_WITH_A_LONGER_NAME"};
  for (const std::string& n : names) make_table(n.c_str(), {{"KEY", "STRING PRIMARY"}, {"BODY", "TEXT"}}, {});
  open("DOC");
  char** list = nullptr;
  int count = -1;
  ASSERT_EQ(VRXC_ListTables(volume_, &list, &count), 0) << msg_;
  ASSERT_EQ(count, (int)names.size());
  std::set<std::string> described;
  for (int i = 0; i < count; i++) {
    T_VRXC_TABLE* t = nullptr;
    // From the second round on, this reads a listed name after another table has been described.
    ASSERT_EQ(VRXC_OpenTable(volume_, list[i], &t), 0) << msg_ << ": " << list[i];
    int records = -1, hwm = -1, fields = -1, constraints = -1, indexes = -1, gateways = -1;
    // Two entries are enough because each table here is made with two fields.
    char* f[2] = {};
    ASSERT_EQ(VRXC_DescribeTable(t, &records, &hwm, &fields, f, nullptr, nullptr, &constraints, nullptr, nullptr,
                                 &indexes, nullptr, nullptr, &gateways, nullptr, nullptr),
              0)
        << msg_;
    EXPECT_EQ(fields, 2);
    EXPECT_STREQ(f[0], "KEY");
    EXPECT_EQ(VRXC_CloseTable(t), 0) << msg_;
    // The name is read once more after the description and the close, so the set also proves that
    // the text is unchanged.
    described.insert(list[i]);
  }
  EXPECT_EQ(described, names);
  // And the other way round: a listing leaves the last description alone.
  ASSERT_EQ(VRXC_ListTables(volume_, &list, &count), 0) << msg_;
  char* f[2] = {};
  int records = -1, hwm = -1, fields = -1, constraints = -1, indexes = -1, gateways = -1;
  ASSERT_EQ(VRXC_DescribeTable(table_, &records, &hwm, &fields, f, nullptr, nullptr, &constraints, nullptr, nullptr,
                               &indexes, nullptr, nullptr, &gateways, nullptr, nullptr),
            0)
      << msg_;
  ASSERT_EQ(VRXC_ListTables(volume_, &list, &count), 0) << msg_;
  // The description was taken before the second listing, so its text must have survived that call.
  EXPECT_STREQ(f[1], "BODY");
}

TEST_F(Describe, FieldsIndexesAndGatewaysComeBackWhole) {
  std::vector<std::pair<const char*, const char*>> fields = {{"KEY", "STRING PRIMARY"}};
  std::vector<std::string> long_names;
  // Field names hold at most 31 characters.
  for (int i = 0; i < 32; i++) {
    // The number is padded to exactly 31 characters: "F0_" gets 28 X, "F31_" gets 27.
    std::string n = "F" + std::to_string(i) + "_";
    long_names.push_back(n + std::string(31 - n.size(), 'X'));
  }
  // A second loop, because fields keeps bare pointers into long_names: adding more names could
  // move the strings.
  for (const std::string& n : long_names) fields.push_back({n.c_str(), "STRING NULL"});
  make_table("DOC", fields, {});
  std::string gateway(200, 'g');
  add_index_and_gateway("DOC", long_names, gateway);
  open("DOC");
  int records = -1, hwm = -1, field_count = -1, constraints = -1, indexes = -1, gateways = -1;
  // Counts first, arrays left out.
  ASSERT_EQ(VRXC_DescribeTable(table_, &records, &hwm, &field_count, nullptr, nullptr, nullptr, &constraints, nullptr,
                               nullptr, &indexes, nullptr, nullptr, &gateways, nullptr, nullptr),
            0)
      << msg_;
  EXPECT_EQ(records, 0);
  // KEY and the 32 long names.
  EXPECT_EQ(field_count, 33);
  // The table may have indexes besides the one added here, so the test sets a lower bound and
  // later looks the index up by name.
  ASSERT_GE(indexes, 1);
  EXPECT_EQ(gateways, 1);
  std::vector<char*> names(field_count), types(field_count), stats(field_count);
  // One entry more than needed keeps data() from being null when there are no constraints; a null
  // array means that it is left out.
  std::vector<char*> cnames(constraints + 1), ctexts(constraints + 1);
  std::vector<char*> inames(indexes), ifields(indexes);
  std::vector<char*> gnames(gateways), gtexts(gateways);
  ASSERT_EQ(VRXC_DescribeTable(table_, &records, &hwm, &field_count, names.data(), types.data(), stats.data(),
                               &constraints, cnames.data(), ctexts.data(), &indexes, inames.data(), ifields.data(),
                               &gateways, gnames.data(), gtexts.data()),
            0)
      << msg_;
  EXPECT_STREQ(names[0], "KEY");
  // KEY is entry 0, so the long name i is entry i + 1 and the last one is entry 32.
  EXPECT_STREQ(names[32], long_names[31].c_str());
  EXPECT_STREQ(stats[1], "0 0 0.00");
  std::string joined;
  for (const std::string& n : long_names) joined += (joined.empty() ? "" : " ") + n;
  // 32 names of 31 characters and 31 blanks between them make 992 + 31 = 1023.
  ASSERT_EQ(joined.size(), 32u * 32u - 1u);
  bool found = false;
  for (int i = 0; i < indexes; i++)
    if (strcmp(inames[i], "everything") == 0) {
      found = true;
      // The field list must come back in the order in which the index was made, with single blanks
      // and without being cut.
      EXPECT_EQ(std::string(ifields[i]), joined);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(std::string(gnames[0]), gateway);
}

TEST_F(Describe, ATableWithoutIndexesOrGatewaysLeavesThoseArraysAlone) {
  make_table("DOC", {{"KEY", "STRING PRIMARY"}, {"BODY", "TEXT"}}, {});
  open("DOC");
  int records = -1, hwm = -1, fields = -1, constraints = -1, indexes = -1, gateways = -1;
  char* f[2] = {};
  char* t[2] = {};
  char* s[2] = {};
  // Marks the entries before the call. The checks on the gateway and constraint names compare
  // addresses, so even an equal text from elsewhere would count as a write.
  char* untouched = (char*)"untouched";
  char* cn[4] = {untouched, untouched, untouched, untouched};
  char* ct[4] = {untouched, untouched, untouched, untouched};
  char* in[1] = {untouched};
  char* ix[1] = {untouched};
  char* gn[1] = {untouched};
  char* gt[1] = {untouched};
  ASSERT_EQ(VRXC_DescribeTable(table_, &records, &hwm, &fields, f, t, s, &constraints, cn, ct, &indexes, in, ix,
                               &gateways, gn, gt),
            0)
      << msg_;
  EXPECT_EQ(fields, 2);
  EXPECT_STREQ(t[1], "TEXT");
  EXPECT_EQ(gateways, 0);
  EXPECT_EQ(gn[0], untouched);
  EXPECT_EQ(gt[0], untouched);
  // The number of constraints is not fixed here: entries below it may be filled, and those from it
  // up to the array's 4 must keep the marker.
  for (int i = constraints; i < 4; i++) EXPECT_EQ(cn[i], untouched);
}

}  // namespace
