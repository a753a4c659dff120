// Step files, answers, agent requests and request files, HANDLING texts,
// quoting, key constraints and the log's scrubbing: the formats the
// programs read from others are checked against damaged input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "modules/gateway-common/gw-answer.h"
#include "modules/gateway-common/gw-log.h"
#include "modules/gateway-common/gw-request.h"
#include "modules/gateway-common/gw-sql.h"
#include "modules/gateway-common/gw-stepfile.h"
#include "modules/gateway-common/gw-store.h"
#include "tests/tqv-test-paths.h"
#include "tests/tqv-test-scratch.h"

namespace {

// A scratch folder (tests/tqv-test-scratch.h) with its path as a field.
struct TempDir {
  // Must stay above path: members are initialized in the order of their declaration, and path is
  // read from dir.
  TqvScratchDir dir{"gwfiles"};
  const std::string path = dir.path();
};

// A missing file reads as an empty string, so an expected text that is not empty also proves that
// the file exists.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a real step file with GwStepWriter and returns its bytes, so that the tests can damage
// them in memory after the scratch folder is gone. A mark of 0 leaves the file without a call to
// gw_step_mark. The checks are EXPECT, as gtest's ASSERT needs a function that returns void.
std::string step_bytes(const std::vector<GwStepRecord>& records, uint64_t mark) {
  TempDir d;
  const std::string path = d.path + "/step";
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  GwStepWriter w;
  std::string err;
  EXPECT_TRUE(w.begin(fd, {"KEY", "BODY"}, &err)) << err;
  for (const auto& r : records) EXPECT_TRUE(w.add(r, &err)) << err;
  EXPECT_TRUE(w.finish(&err)) << err;
  if (mark > 0) {
    EXPECT_TRUE(gw_step_mark(fd, mark, &err)) << err;
  }
  close(fd);
  return read_all(path);
}

TEST(GatewayStepFile, RoundTripAndMark) {
  // The sequences have gaps, and the second values cover a text of several bytes a letter, a null
  // and an empty string; the last two must come back as different things.
  std::vector<GwStepRecord> in = {{7, 'I', {std::string("k1"), std::string("본문 하나")}},
                                  {9, 'D', {std::string("k2"), std::nullopt}},
                                  {12, 'U', {std::string("k3"), std::string()}}};
  // Two of the three records are marked as applied, so that count and applied cannot be mixed up
  // unnoticed.
  const std::string bytes = step_bytes(in, 2);
  GwStepReader r;
  std::string err;
  ASSERT_TRUE(gw_step_open_bytes(&r, bytes, &err)) << err;
  EXPECT_EQ(r.fields(), (std::vector<std::string>{"KEY", "BODY"}));
  EXPECT_EQ(r.count(), 3u);
  EXPECT_EQ(r.applied(), 2u);
  for (const auto& want : in) {
    GwStepRecord got;
    ASSERT_EQ(r.next(&got, &err), 1) << err;
    EXPECT_EQ(got.sequence, want.sequence);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.values, want.values);
  }
  GwStepRecord end;
  // next gives 1 for a record, 0 at the clean end and -1 for damage.
  EXPECT_EQ(r.next(&end, &err), 0);
}

TEST(GatewayStepFile, DamagedFilesAreRefusedNeverReadPast) {
  const std::string good = step_bytes({{1, 'I', {std::string("a"), std::string("b")}}}, 0);
  // Every cut of the file and every single-byte change either reads
  // cleanly or is refused; none reads outside the bytes (ASan watches).
  for (size_t n = 0; n < good.size(); n++) {
    GwStepReader r;
    std::string err;
    const std::string cut = good.substr(0, n);
    // A refusal at opening is good enough. If the cut file does open, its only record has lost
    // bytes, so next must report damage and not a clean end.
    if (!gw_step_open_bytes(&r, cut, &err)) continue;
    GwStepRecord rec;
    EXPECT_EQ(r.next(&rec, &err), -1) << "cut at " << n;
  }
  for (size_t i = 0; i < good.size(); i++) {
    // Each byte takes three values in turn: zero, the largest signed byte and all bits set.
    for (unsigned char v : {0x00, 0x7F, 0xFF}) {
      std::string bad = good;
      bad[i] = static_cast<char>(v);
      GwStepReader r;
      std::string err;
      if (!gw_step_open_bytes(&r, bad, &err)) continue;
      GwStepRecord rec;
      // Nothing is expected of the records, because a changed byte inside a value may still make a
      // valid one. The point is that the loop ends and stays within the bytes.
      while (r.next(&rec, &err) == 1) {
      }
    }
  }
  // A mark above the record count, an unfinished file (count 0) and a
  // record count the bytes cannot hold.
  std::string above = good;
  // The file holds one record, so an applied mark of 2 lies above its count.
  above[24] = 2;
  GwStepReader r;
  std::string err;
  EXPECT_FALSE(gw_step_open_bytes(&r, above, &err));
  std::string unfinished = good;
  // Byte 16 is the low byte of the record count. With the count at 0 the file still opens, but the
  // record behind the header is not handed out.
  unfinished[16] = 0;
  ASSERT_TRUE(gw_step_open_bytes(&r, unfinished, &err));
  GwStepRecord rec;
  EXPECT_EQ(r.next(&rec, &err), 0);
  std::string many = good;
  many[16] = 0;
  // With byte 16 cleared and byte 20 set, the count is 4,294,967,296. Its low 32 bits are all
  // zero, so a reader that kept only those would take the file for an unfinished one and accept
  // it.
  many[20] = 1;
  EXPECT_FALSE(gw_step_open_bytes(&r, many, &err));
}

TEST(GatewayAnswer, CutAtCharactersWithTheCountKept) {
  const std::string korean = "가나다라마바사아자차카타파하";  // 3 bytes a letter
  // A limit of 4 or 5 falls inside the second letter and must not leave a part of it, so each
  // result is a multiple of 3 bytes.
  for (size_t max = 0; max < korean.size(); max++) EXPECT_EQ(gw_cut_utf8(korean, max).size() % 3, 0u) << max;
  std::string reason;
  // Twenty times 42 bytes make 840, well above kGwAnswerMax, so the reason has to be shortened
  // while the count after it stays whole.
  for (int i = 0; i < 20; i++) reason += korean;
  const std::string a = gw_failure_answer(reason + ".", 12345);
  EXPECT_LE(a.size(), kGwAnswerMax);
  EXPECT_NE(a.find("; 12345 records stored."), std::string::npos);
  // The full stop that ends the reason is dropped before the count is joined on with a semicolon.
  EXPECT_EQ(gw_failure_answer("Access denied.", 0), "Access denied; 0 records stored.");
  EXPECT_EQ(gw_imported_answer(1000), "1000 records imported.");
}

TEST(GatewayAnswer, WrittenOnlyIntoTheEnginesFile) {
  TempDir d;
  std::string err;
  const std::string made = d.path + "/answer";
  // The file has to be there first, because gw_write_answer fills an existing file and makes none.
  close(open(made.c_str(), O_WRONLY | O_CREAT, 0600));
  // 300 bytes are more than an answer may hold; the call succeeds and the text is cut to
  // kGwAnswerMax.
  ASSERT_TRUE(gw_write_answer(made, std::string(300, 'x'), &err)) << err;
  EXPECT_EQ(read_all(made).size(), kGwAnswerMax);
  // No file: nothing made. A link: not followed, its target untouched.
  EXPECT_FALSE(gw_write_answer(d.path + "/missing", "x", &err));
  EXPECT_FALSE(std::filesystem::exists(d.path + "/missing"));
  const std::string target = d.path + "/target", link = d.path + "/link";
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(gw_write_answer(link, "x", &err));
  EXPECT_EQ(read_all(target), "keep");
  EXPECT_FALSE(gw_write_answer("relative", "x", &err));
}

TEST(GatewayRequest, MessagesAndNames) {
  // A good message is 16 bytes: "DBWC", one byte that is "C" or "1" here, eight characters of name
  // and three NULs. Each refused row breaks one of these: the fourth letter, a small letter in the
  // name, a filled last part, a short name, a zero fifth byte, or the length. The lengths are
  // given by hand since the literals hold NULs.
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {
      {std::string("DBWCC0A1B2C3D\0\0\0", 16), true},
      {std::string("DBWC10A1B2C3D\0\0\0", 16), true},
      {std::string("DBWXC0A1B2C3D\0\0\0", 16), false},
      {std::string("DBWCC0a1B2C3D\0\0\0", 16), false},
      {std::string("DBWCC0A1B2C3DX\0\0", 16), false},
      {std::string("DBWCC0A1B2C3\0\0\0\0", 16), false},
      {std::string("DBWC\0" "0A1B2C3D\0\0\0", 16), false},
      {std::string("DBWCC0A1B2C3D\0\0", 15), false},
  };
  for (const Case& c : cases) {
    GwRequest r;
    EXPECT_EQ(gw_decode_request(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &r), c.ok)
        << c.bytes.substr(0, 13);
  }
  for (const char* ok : {"0A1B2C3D.A", "a", "x_y-z.1"}) EXPECT_TRUE(gw_answer_name_ok(ok)) << ok;
  // "0A1B2C3D.A" above has ten characters and passes, "elevenchars" has eleven and does not.
  for (const char* bad : {"", ".hidden", "../x", "a/b", "elevenchars", "sp ace"}) EXPECT_FALSE(gw_answer_name_ok(bad)) << bad;
  unsigned char reply[kGwMessageSize];
  ASSERT_TRUE(gw_encode_reply(reply, false, "0A1B2C3D.A"));
  // The ten characters and one NUL fill the 16 bytes exactly. The literal is split after \x01
  // because the "0A1B" behind it would be read as more hex digits.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 16), std::string("DBWS\x01" "0A1B2C3D.A\0", 16));
  EXPECT_FALSE(gw_encode_reply(reply, true, "../.bashrc"));
}

TEST(GatewayRequest, RequestFileReadThenStatusOverTheLines) {
  TempDir d;
  const std::string name = "0A1B2C3D", path = d.path + "/" + name;
  // The empty fourth line must come back as an empty entry, or the lines after it would move up by
  // one.
  std::ofstream(path) << "host\nuser\nsecret pass\n\n6176\n";
  // Set by hand, because the mode an ofstream gives a new file depends on the umask.
  chmod(path.c_str(), 0600);
  std::vector<std::string> lines;
  std::string err;
  {
    GwRequestFile f;
    ASSERT_TRUE(f.open(d.path, name, &lines, &err)) << err;
    EXPECT_EQ(lines, (std::vector<std::string>{"host", "user", "secret pass", "", "6176"}));
    ASSERT_TRUE(f.status('B', &err));
    // The password lines are gone the moment the agent works on them.
    EXPECT_EQ(read_all(path), "DBWCSTAT B " + std::to_string(getpid()) + "\n");
    // The second status takes the place of the first and is not added after it; it also stays in
    // the file once f is gone.
    ASSERT_TRUE(f.status('E', &err));
  }
  EXPECT_EQ(read_all(path), "DBWCSTAT E " + std::to_string(getpid()) + "\n");
  // A link, a FIFO and a file with a second link are not request files.
  const std::string target = d.path + "/target";
  // The content is a whole line and the names below have eight characters, so the refusals come
  // from the kind of file. An ordinary blocking open of the FIFO would wait for a writer and hang
  // the test.
  std::ofstream(target) << "a\n";
  ASSERT_EQ(symlink(target.c_str(), (d.path + "/LINKLINK").c_str()), 0);
  ASSERT_EQ(mkfifo((d.path + "/FIFOFIFO").c_str(), 0600), 0);
  ASSERT_EQ(link(target.c_str(), (d.path + "/HARDHARD").c_str()), 0);
  for (const char* bad : {"LINKLINK", "FIFOFIFO", "HARDHARD", "MISSING0"}) {
    GwRequestFile f;
    EXPECT_FALSE(f.open(d.path, bad, &lines, &err)) << bad;
  }
  EXPECT_EQ(read_all(target), "a\n");
  // A last line without its line end is refused.
  EXPECT_FALSE(gw_split_request_lines("a\nb", &lines, &err));
}

TEST(GatewayRequest, AnswerFilesNeverReplaceAFile) {
  TempDir d;
  std::string name, err;
  ASSERT_TRUE(gw_write_agent_answer(d.path, "0A1B2C3D", "12", &name, &err)) << err;
  EXPECT_EQ(name, "0A1B2C3D.A");
  std::string second;
  // The name ending in ".A" is taken now, so the second answer moves on to ".B" and the first
  // keeps its "12".
  ASSERT_TRUE(gw_write_agent_answer(d.path, "0A1B2C3D", "34", &second, &err)) << err;
  EXPECT_EQ(second, "0A1B2C3D.B");
  EXPECT_EQ(read_all(d.path + "/" + name), "12");
  struct stat st;
  ASSERT_EQ(stat((d.path + "/" + second).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(GatewaySql, QuotingAndHandling) {
  EXPECT_EQ(gw_quote_name("src", "`"), "`src`");
  // A dot separates parts that are quoted one by one, and a quote mark inside a part is doubled.
  EXPECT_EQ(gw_quote_name("db.ta`ble", "`"), "`db`.`ta``ble`");
  // SQL Server's and Sybase's three parts, with an ODBC driver's quote mark.
  EXPECT_EQ(gw_quote_name("db.dbo.ta\"b`le", "\""), "\"db\".\"dbo\".\"ta\"\"b`le\"");
  // The doubled mark keeps the whole text inside one quoted name, so the DROP stays part of the
  // name.
  EXPECT_EQ(gw_quote_name("x`; DROP TABLE t; --", "`"), "`x``; DROP TABLE t; --`");
  // Without a quote mark only plain names may go into the text.
  for (const char* plain : {"src", "db.dbo.t_1", "$x", "표_1", "a.b"}) EXPECT_TRUE(gw_plain_name(plain)) << plain;
  // The rule holds for each part between dots: "a..b" and "a." have an empty part, and "a.1b" has
  // one that starts with a digit.
  for (const char* other : {"", "a b", "t;", "t--", "1t", "a..b", "a.", "x`y", "t\"", "t)", "a.1b"})
    EXPECT_FALSE(gw_plain_name(other)) << other;
  // An empty condition leaves the WHERE out; a given one is put in parentheses, as the next check
  // shows.
  EXPECT_EQ(gw_select_text({"select", "a\"b"}, "t", "", "\""), "SELECT \"select\", \"a\"\"b\" FROM \"t\"");
  EXPECT_EQ(gw_select_text({"id"}, "t", "id < 10", "`"), "SELECT `id` FROM `t` WHERE (id < 10)");
  // The empty text shows the defaults: update on insert, insert on update, ignore on delete. A
  // valid text changes just the one action its operation word names. The words are taken from the
  // end, so "a###b###INSERT###FAIL###" leaves "a###b" as the text.
  struct Case {
    std::string text;
    bool ok;
    GwHandlingAction insert, update, del;
    std::string quoted;
  } cases[] = {
      {"", true, GwHandlingAction::kUpdate, GwHandlingAction::kInsert, GwHandlingAction::kIgnore, ""},
      {"k###UPDATE###IGNORE###", true, GwHandlingAction::kUpdate, GwHandlingAction::kIgnore, GwHandlingAction::kIgnore, "k"},
      {"a###b###INSERT###FAIL###", true, GwHandlingAction::kFail, GwHandlingAction::kInsert, GwHandlingAction::kIgnore,
       "a###b"},
      {"x###DELETE###FAIL###", true, GwHandlingAction::kUpdate, GwHandlingAction::kInsert, GwHandlingAction::kFail, "x"},
      {"x###MERGE###FAIL###", false, {}, {}, {}, ""},
      {"x###UPDATE###SKIP###", false, {}, {}, {}, ""},
      {"x###UPDATE###IGNORE", false, {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    GwHandling h;
    std::string err;
    ASSERT_EQ(gw_parse_handling(c.text, &h, &err), c.ok) << c.text;
    // A refused row has no expected actions; its empty braces only fill the fields.
    if (!c.ok) continue;
    EXPECT_EQ(h.on_insert, c.insert) << c.text;
    EXPECT_EQ(h.on_update, c.update) << c.text;
    EXPECT_EQ(h.on_delete, c.del) << c.text;
    EXPECT_EQ(h.text, c.quoted) << c.text;
  }
}

TEST(GatewayStore, KeysAddressesAndScrubbing) {
  EXPECT_EQ(gw_primary_key_fields("PRIMARY KEY (A, B)"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(gw_primary_key_fields("PRIMARY KEY (KEY)"), (std::vector<std::string>{"KEY"}));
  EXPECT_TRUE(gw_primary_key_fields("REFERENCE TYPE (A) = X").empty());
  EXPECT_TRUE(gw_type_is_primary("STRING PRIMARY"));
  EXPECT_TRUE(gw_type_is_primary("PRIMARY"));
  // PRIMARY counts only as a whole word.
  EXPECT_FALSE(gw_type_is_primary("STRING PRIMARYX"));
  EXPECT_FALSE(gw_type_is_primary("TEXT"));
  std::string err;
  for (const char* ok : {"127.0.0.1", "127.1.2.3", "localhost"}) EXPECT_TRUE(gw_engine_address_ok(ok, &err)) << ok;
  for (const char* bad : {"10.0.0.1", "example.org", "", "128.0.0.1"}) EXPECT_FALSE(gw_engine_address_ok(bad, &err)) << bad;
  EXPECT_EQ(gw_scrub("user tqv pw s3cret at s3cret", {"s3cret"}), "user tqv pw *** at ***");
  // Each value costs nine bytes besides its own: 3 + 9 for "abc" and 9 for the null.
  EXPECT_EQ(gw_wire_size({std::string("abc"), std::nullopt}), 12u + 9u);
}

}  // namespace
