// The store file reader over stores the tests' writer makes: opening and
// its refusals, the index walk (entry order, counts that do not match, and
// the tree shapes of a damaged or hostile file: a node naming itself, a
// child of two parents, a chain of 200,000 nodes), the records (items
// missing, a table past its body, a datum past the data), the text chains
// (empty and oversized blocks, loops, the limit), the FILETIMEs past 2038,
// and the last error kept per thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "indexer/mail/ml-dbx-file.h"
#include "tests/indexer-mail/dbx-writer.h"
#include "tests/tqv-test-scratch.h"

namespace {

using dbxw::Builder;
using dbxw::Entry;

// Deleter that ties a DbxFile to its Store, so the file is closed when the Store leaves scope,
// also when a failed ASSERT returns early from a test.
struct Closer {
  void operator()(DbxFile* f) const {
    // Closing null is itself an error to the reader: it returns -1 and replaces the last error
    // text, which a test may still want to read.
    if (f) dbx_close_file(f);
  }
};
using Store = std::unique_ptr<DbxFile, Closer>;

// Callers pass temporaries and keep reading from the Store after the string is gone, so these
// tests rely on the reader not needing the caller's bytes once it has opened.
Store open(const std::string& bytes) { return Store(dbx_open_memory(bytes.data(), bytes.size())); }

// The outcome of opening: "" when it opened, else the reader's text.
std::string openError(const std::string& bytes) {
  // The error text is read only when the open failed. It is the last error of the thread, so after
  // a success it could still be the text of an earlier failure.
  Store s = open(bytes);
  return s ? std::string() : std::string(dbx_error_text());
}

// A record holding only a message id.
int32_t idRecord(Builder& b, int32_t id) { return b.record({dbxw::direct(0x00, static_cast<uint32_t>(id))}); }

// Reads the id behind an index entry, or -99 when the read fails, a value no record here uses. The
// index is not checked, so it must lie below f->count.
int32_t idOf(DbxFile* f, int index) {
  int32_t id = -99;
  // Null outputs ask for the id alone. That matters for the records of idRecord, which hold no
  // text offset: a read that wants the body would fail on them.
  if (!dbx_read_message_info(f, f->offsets[static_cast<size_t>(index)], &id, nullptr, 0, nullptr, nullptr))
    return -99;
  return id;
}

TEST(DbxFile, OpensOnlyTheStoresItKnows) {
  std::string oe4(0x100, '\0');
  sy_put_le32(&oe4[0], 0x36464D4A);
  // A zeroed block with just these two words set is enough to be told apart as "oe4 dbx", while a
  // store with neither known signature gives "unknown oe".
  sy_put_le32(&oe4[4], 0x00010003);
  std::string other = dbxw::messageStore({});
  // One flipped bit in the second 32-bit word of a valid header is enough for the refusal, so the
  // signature is compared beyond its first word.
  other[4] ^= 1;
  struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"an empty message store", dbxw::messageStore({}), ""},
      {"an empty folder store", dbxw::folderStore({}), ""},
      {"an Outlook Express 4 store", oe4, "oe4 dbx"},
      {"ten bytes", std::string(10, 'x'), "unknown oe"},
      {"another signature", other, "unknown oe"},
      {"a header cut before the root", dbxw::messageStore({}).substr(0, 0xE6), "cannot get first table of indexs"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(openError(k.bytes), k.error);
  }
  Store empty = open(dbxw::messageStore({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count, 0);
  // With a count of 0 even index 0 is out of range; the reader answers null and sets a text.
  EXPECT_EQ(dbx_get(empty.get(), 0, 0), nullptr);
  EXPECT_STREQ(dbx_error_text(), "wrong index count");
  Store folders = open(dbxw::folderStore({{3, 0, "Inbox", "Inbox.dbx"}}));
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->kind, kDbxFolderStore);
  int32_t id = 0;
  // A folder store opens like a message store, so the kind has to be checked on each read. Here 0
  // means failure: dbx_read_message_info returns 1 on success, while dbx_close_file and
  // dbx_free_item return 0 on success.
  EXPECT_EQ(dbx_read_message_info(folders.get(), folders->offsets[0], &id, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_STREQ(dbx_error_text(), "not email dbx type");
  EXPECT_EQ(dbx_close_file(nullptr), -1);
  EXPECT_STREQ(dbx_error_text(), "close null pointer");
  EXPECT_EQ(dbx_free_item(nullptr), 1);
}

TEST(DbxFile, OpensRegularFilesOnly) {
  TqvScratchDir scratch;
  ASSERT_TRUE(scratch.make("dbx-file"));
  const std::string& dir = scratch.path();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the reader opens the path.
  std::ofstream(dir + "/s.dbx", std::ios::binary) << dbxw::messageStore({{7, "Subject: a\n\nb", 0, "", true}});
  ASSERT_EQ(mkfifo((dir + "/fifo.dbx").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir + "/s.dbx").c_str(), (dir + "/link.dbx").c_str()), 0);
  DbxFile* f = dbx_open_path((dir + "/s.dbx").c_str());
  ASSERT_NE(f, nullptr) << dbx_error_text();
  EXPECT_EQ(idOf(f, 0), 7);
  EXPECT_EQ(dbx_close_file(f), 0);
  // A link to a store is its store; a FIFO would block a reader for ever.
  f = dbx_open_path((dir + "/link.dbx").c_str());
  EXPECT_NE(f, nullptr);
  if (f) dbx_close_file(f);
  // The name "/" makes the path the scratch directory itself. The FIFO has no writer, so a reader
  // that opened it in blocking mode would hang the test instead of failing it.
  for (const char* name : {"/fifo.dbx", "/", "/missing.dbx"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dbx_open_path((dir + name).c_str()), nullptr);
    EXPECT_STREQ(dbx_error_text(), "cannot open");
  }
}

TEST(DbxFile, WalksTheIndexInOrderAndFillsItsEntriesFromTheLast) {
  Builder b(dbxw::kMessages);
  int32_t e1 = idRecord(b, 1), e2 = idRecord(b, 2), e3 = idRecord(b, 3), e4 = idRecord(b, 4);
  // e1 in the root's first child, e2 in the root, e3 in the child after
  // e2, e4 in the root again: the walk meets e1 e2 e3 e4.
  int32_t first = b.node({{e1}});
  int32_t after = b.node({{e3}});
  // The second value of an entry is the child walked after it, and the argument after the list is
  // the child walked before the first entry.
  int32_t root = b.node({{e2, after}, {e4}}, first);
  Store s = open(b.finish(4, root));
  ASSERT_TRUE(s) << dbx_error_text();
  std::vector<int32_t> ids;
  for (int i = 0; i < 4; i++) ids.push_back(idOf(s.get(), i));
  // The first entry met goes into the last slot: with a count of 4, e1 lands at index 3 and e4 at
  // index 0. Index 0 is therefore the entry the walk meets last.
  EXPECT_EQ(ids, (std::vector<int32_t>{4, 3, 2, 1}));
}

TEST(DbxFile, RefusesIndexesThatDoNotMatchTheirCountOrShape) {
  // Writes the count into the header apart from the tree that make builds, so that the two can
  // disagree. make returns the offset of the root node.
  auto store = [](const std::function<int32_t(Builder&)>& make, int32_t count) {
    Builder b(dbxw::kMessages);
    int32_t root = make(b);
    return b.finish(count, root);
  };
  auto three = [](Builder& b) { return b.node({{idRecord(b, 1)}, {idRecord(b, 2)}, {idRecord(b, 3)}}); };
  struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"one entry more than the count", store(three, 2), "read too many indexes"},
      {"one entry fewer", store(three, 4), "index count doesnot match"},
      {"a count past the limit", store(three, 1000001), "wrong item count"},
      {"a negative count", store(three, -1), "wrong item count"},
      {"a node that names itself as its child",
       store([](Builder& b) {
         // Reserving the node first gives its offset before it is written, which is the only way
         // it can name itself. The count of 2 leaves room after its one entry, so the walk is
         // stopped by the repeated node and not by "read too many indexes".
         int32_t at = b.reserveNode(1);
         return b.node({{idRecord(b, 1), at}}, 0, -1, at);
       }, 2),
       "wrong table index count"},
      {"a node that names itself as its first child",
       store([](Builder& b) {
         int32_t at = b.reserveNode(1);
         return b.node({{idRecord(b, 1)}}, at, -1, at);
       }, 2),
       "wrong table index count"},
      // Two entries lead to one node: walked once, the second meeting stops.
      {"a child of two parents",
       store([](Builder& b) {
         // Walked twice, the shared node would give the entries 1, 9, 2, 9, just the 4 that the
         // header claims. The count would match, so only a check for nodes already visited can
         // refuse this tree.
         int32_t shared = b.node({{idRecord(b, 9)}});
         return b.node({{idRecord(b, 1), shared}, {idRecord(b, 2), shared}});
       }, 4),
       "wrong table index count"},
      {"a first child's value count past the limit",
       store([](Builder& b) { return b.node({{idRecord(b, 1)}}, b.node({{idRecord(b, 2)}}), 1000001); }, 2),
       "wrong table index count"},
      {"an entry's value count past the limit",
       store([](Builder& b) { return b.node({{idRecord(b, 1), b.node({{idRecord(b, 2)}}), 1000001}}); }, 2),
       "wrong index count"},
      {"a negative record offset", store([](Builder& b) { return b.node({{-4}}); }, 1), "wrong index pointer"},
      {"a negative entry count",
       store([](Builder& b) {
         int32_t at = b.node({{idRecord(b, 1)}});
         // The node is written whole with its one entry and then patched in place, which leaves
         // everything else in it valid.
         b.bytes()[static_cast<size_t>(at) + 17] = static_cast<char>(0xFF);
         return at;
       }, 1),
       "wrong table pointer count"},
      {"a root past the end", store([](Builder& b) { return b.size() + 64; }, 1), "cannot read table index structure"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(openError(k.bytes), k.error);
  }
  // A node whose entries run past the end of the file.
  std::string cut = store(three, 3);
  // Several entries may name the same record, as r1 does three times here; it is nodes that may be
  // met only once.
  Builder probe(dbxw::kMessages);
  int32_t r1 = idRecord(probe, 1);
  int32_t root = probe.node({{r1}, {r1}, {r1}});
  // The root is written last, so the cut falls inside it: 24 bytes of node header, one whole entry
  // of 12 bytes and 6 bytes of the second. The node header can be read, and the failure comes from
  // the entries.
  std::string bytes = probe.finish(3, root).substr(0, static_cast<size_t>(root) + 24 + 12 + 6);
  EXPECT_EQ(openError(bytes), "cannot read index structure");
}

TEST(DbxFile, WalksAChainOfTwoHundredThousandNodesWithoutRecursion) {
  // Each node holds one entry and names the next as its first child: the
  // deepest tree a file of this size can hold.
  const int kNodes = 200000;
  // The chain is built from its deepest node upwards: child starts at 0, meaning no child, and
  // each new node takes the previous one as its first child. The last node made is the root.
  Builder b(dbxw::kMessages);
  int32_t record = idRecord(b, 5);
  int32_t child = 0;
  for (int i = 0; i < kNodes; i++) child = b.node({{record}}, child);
  Store s = open(b.finish(kNodes, child));
  ASSERT_TRUE(s) << dbx_error_text();
  EXPECT_EQ(s->count, kNodes);
  // The last index belongs to the entry met first, the one in the deepest node. All entries share
  // one record, so this shows that the slot was filled, not which node filled it.
  EXPECT_EQ(idOf(s.get(), kNodes - 1), 5);
}

TEST(DbxFile, ReadsTheItemsOfARecordWithinItsBody) {
  Builder b(dbxw::kMessages);
  // The text is written before the records, since item 0x04 of a record holds its offset.
  int32_t text = b.message("Subject: s\n\nbody");
  std::vector<dbxw::Item> base = {dbxw::direct(0x00, 42), dbxw::direct(0x04, static_cast<uint32_t>(text)),
                                  dbxw::text(0x08, "item eight"), dbxw::filetime(0x12, dbxw::filetimeOf(1000000000))};
  std::vector<int32_t> records;
  records.push_back(b.record(base));                                 // whole
  records.push_back(b.record({base[0], base[1], base[3]}));          // no item 8
  records.push_back(b.record({base[0], base[1], base[2]}));          // no time
  records.push_back(b.record({base[1]}));                            // no id
  records.push_back(b.record({base[0]}));                            // no text offset
  records.push_back(b.record(base, 8));                              // table past its body
  // An integer whose datum starts at the data's last byte.
  dbxw::Item last = dbxw::int32(0x00, 7);
  // The data is the 4 bytes of this integer, so an offset of 3 would need bytes 3 to 6, three of
  // them past the end.
  last.offsetOverride = 3;
  records.push_back(b.record({last}));
  dbxw::Item far = dbxw::text(0x08, "x");
  far.offsetOverride = 400;
  records.push_back(b.record({base[0], base[1], far}));              // text past the data
  records.push_back(b.record(base, 0x100001));                       // body past the limit
  records.push_back(b.record(base, -1, 129));                        // too many items
  // The damaged records do not stop the store from opening: the index walk takes their offsets
  // without reading their bodies, and each fault shows up only when its record is read.
  Store s = open(b.finish(static_cast<int32_t>(records.size()), b.tree(records)));
  ASSERT_TRUE(s) << dbx_error_text();
  // Most of the damaged records lack a time too, so those rows do not ask for one; otherwise the
  // missing time could be a second reason to fail.
  struct {
    int record;
    bool withTime;
    int ok;
    std::string error, item08;
  } cases[] = {
      {0, true, 1, "", "item eight"},
      {1, true, 1, "", ""},
      {2, true, 0, "item count doesn't match", ""},
      {3, false, 0, "cannot read id", ""},
      {4, false, 0, "cannot read email data offset", ""},
      {5, false, 0, "wrong email-info table item count", ""},
      {6, false, 0, "wrong email-info table item value", ""},
      {7, false, 0, "wrong email-info table item value", ""},
      {8, false, 0, "wrong email-info block size", ""},
      {9, false, 0, "wrong email-info table item count", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.record);
    int32_t id = 0;
    // The output starts as "stale" so that record 1, which has no item 8, shows that a missing
    // item empties the string and does not leave the old value.
    std::string body, item08 = "stale";
    DbxFileTime t;
    int ok = dbx_read_message_info(s.get(), records[static_cast<size_t>(k.record)], &id,
                                   k.record == 6 ? nullptr : &body, 1000, &item08, k.withTime ? &t : nullptr);
    EXPECT_EQ(ok, k.ok);
    if (!ok) {
      EXPECT_EQ(std::string(dbx_error_text()), k.error);
      continue;
    }
    EXPECT_EQ(id, 42);
    EXPECT_EQ(body, "Subject: s\n\nbody");
    EXPECT_EQ(item08, k.item08);
    // t has a value only if the time was asked for, so a row that expects success must have
    // withTime set.
    EXPECT_EQ(dbx_filetime_to_time(t, nullptr), 1000000000);
  }
  // The whole read: every item it knows, and the text.
  DbxItem* item = dbx_get(s.get(), static_cast<int>(records.size()) - 1, kDbxWithText);
  // The last index is records[0], the whole record, because entries are filled from the last.
  ASSERT_NE(item, nullptr) << dbx_error_text();
  // The cast is valid because the file is a message store; dbx_get hands out the base type for
  // both kinds.
  auto* m = static_cast<DbxMessageItem*>(item);
  EXPECT_EQ(m->messageId, 42);
  ASSERT_TRUE(m->item08 && m->text);
  EXPECT_EQ(*m->item08, "item eight");
  EXPECT_EQ(*m->text, "Subject: s\n\nbody");
  EXPECT_EQ(dbx_free_item(item), 0);
}

TEST(DbxFile, FollowsTextChainsToTheirEndOrTheLimitAndRefusesLoops) {
  std::string full(512, 'a');
  // A block is its length, its bytes and the place of the next block in the chain, -1 for none.
  // With a limit of 100 the first block of 512 is still returned whole, so a text can be longer
  // than the limit. Empty blocks never bring the text nearer to the limit, so a loop of them must
  // be detected by itself; the loop of full blocks gets a limit of 0x1000000, or 32768 blocks, so
  // that the limit does not end it first.
  struct {
    const char* name;
    std::vector<dbxw::Block> chain;
    int limit;
    std::string text, error;
  } cases[] = {
      {"an empty block in the chain", {{3, "one", 1}, {0, "", 2}, {3, "two", -1}}, 1000, "onetwo", ""},
      {"the limit is checked between blocks", {{512, full, 1}, {512, full, -1}}, 100, full, ""},
      {"a block of 513 bytes", {{3, "one", 1}, {513, std::string(513, 'b'), -1}}, 10000, "", "wrong email block size"},
      {"a negative length", {{-1, "", -1}}, 1000, "", "wrong email block size"},
      {"a loop of empty blocks", {{0, "", 1}, {0, "", 0}}, 1000, "", "email block chain loops"},
      {"a loop of full blocks", {{512, full, 1}, {512, full, 0}}, 0x1000000, "", "email block chain loops"},
      {"a block that names itself", {{5, "again", 0}}, 1000, "", "email block chain loops"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    Builder b(dbxw::kMessages);
    int32_t text = b.blocks(k.chain);
    int32_t record = b.record({dbxw::direct(0x00, 1), dbxw::direct(0x04, static_cast<uint32_t>(text))});
    Store s = open(b.finish(1, b.node({{record}})));
    ASSERT_TRUE(s) << dbx_error_text();
    int32_t id = 0;
    std::string out;
    int ok = dbx_read_message_info(s.get(), record, &id, &out, k.limit, nullptr, nullptr);
    EXPECT_EQ(ok, k.error.empty() ? 1 : 0);
    EXPECT_EQ(std::string(ok ? "" : dbx_error_text()), k.error);
    if (ok) {
      EXPECT_EQ(out, k.text);
    }
  }
  // A chain that leaves the file, and a block cut by its end.
  Builder b(dbxw::kMessages);
  // The offset lies far past the end of this small file. The store still opens, since text offsets
  // are followed only when a message is read.
  int32_t record = b.record({dbxw::direct(0x00, 1), dbxw::direct(0x04, 0xFFFFF0)});
  Store s = open(b.finish(1, b.node({{record}})));
  ASSERT_TRUE(s);
  int32_t id = 0;
  std::string out;
  EXPECT_EQ(dbx_read_message_info(s.get(), record, &id, &out, 1000, nullptr, nullptr), 0);
  EXPECT_STREQ(dbx_error_text(), "cannot read email block header");
}

TEST(DbxFile, TurnsFileTimesIntoSixtyFourBitSeconds) {
  // Splits the value into its low and high halves, in that order.
  auto ft = [](uint64_t v) { return DbxFileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)}; };
  // A FILETIME counts units of 100 ns, 10,000,000 to a second, and 1970 lies 11,644,473,600
  // seconds after its start. One unit before 1970 is second -1 with remainder 9999999: the
  // division rounds down, so the remainder is never negative. Where taking off the epoch would
  // pass INT64_MIN the units stop there, which gives -922337203686 and 5224192.
  struct {
    const char* name;
    uint64_t filetime;
    int64_t seconds;
    int32_t remainder;
  } cases[] = {
      {"1970", 116444736000000000ULL, 0, 0},
      {"2100-01-01, past 2038", dbxw::filetimeOf(4102444800LL), 4102444800LL, 0},
      {"the largest FILETIME, in 30828", 0x7FFFFFFFFFFFFFFFULL, 910692730085LL, 4775807},
      {"before 1970 rounds down", 116444736000000000ULL - 1, -1, 9999999},
      {"1601", 0, -11644473600LL, 0},
      // Past INT64_MAX: before 1601 either way, never a wrap into the future.
      {"the top bit set, at the signed limit", 0x8000000000000000ULL, -922337203686LL, 5224192},
      {"the top bit set, within the epoch's shift of it", 0x8001234500000000ULL, -922337203686LL, 5224192},
      {"all bits set", 0xFFFFFFFFFFFFFFFFULL, -11644473601LL, 9999999},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // -1 can never be a remainder, so a value left unset would show.
    int32_t rest = -1;
    EXPECT_EQ(dbx_filetime_to_time(ft(k.filetime), &rest), k.seconds);
    EXPECT_EQ(rest, k.remainder);
  }
}

TEST(DbxFile, KeepsTheLastErrorPerThread) {
  // This thread's error is set first; the other thread then fails in a different way, and the
  // check at the end finds the first text unchanged.
  EXPECT_EQ(openError("short"), "unknown oe");
  std::string other;
  std::thread t([&] {
    Store s = open(dbxw::messageStore({}));
    dbx_get(s.get(), 3, 0);
    other = dbx_error_text();
  });
  // The join must come before other is read, as the thread writes it without a lock.
  t.join();
  EXPECT_EQ(other, "wrong index count");
  EXPECT_STREQ(dbx_error_text(), "unknown oe");
}

}  // namespace
