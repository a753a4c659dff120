// The update server's protocol as TQV-U and updapply speak it: the check
// answer, the list answer and its notes, the request texts, the failure
// message's encoding, the server address setting, the adapter choices and
// the version text.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "update/up-list.h"
#include "update/up-mac.h"
#include "update/up-request.h"
#include "update/up-version.h"

namespace {

TEST(UpdateAnswers, OnlyNopWithItsLineEndMeansNoUpdate) {
  struct Row {
    std::string body;
    bool noUpdate;
  } rows[] = {
      {"NOP\r\n", true},   {"NOP", false},          {"NOP\n", false}, {"NOP\r\n ", false},
      {"nop\r\n", false},  {"", false},             {"UPDATE", false},
      {std::string("NOP\r\n\0", 6), false},  // a NUL after it is a byte more
  };
  for (const Row& r : rows)
    EXPECT_EQ(isNoUpdateAnswer(r.body.data(), r.body.size()), r.noUpdate) << "[" << r.body << "]";
  EXPECT_FALSE(isNoUpdateAnswer(nullptr, 0));
}

TEST(UpdateAnswers, TheListGivesItsVersionAndItsNamedSizes) {
  UpdateListAnswer a;
  ASSERT_TRUE(splitListAnswer("OK\t2.1.0\tbin\\a.exe\t1234\r\n", &a));
  EXPECT_EQ(a.version, "2.1.0");
  std::vector<UpdateFileEntry> list = parseUpdateList(a.rest);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].listed, "bin\\a.exe");
  EXPECT_EQ(list[0].size, 1234);
  EXPECT_TRUE(list[0].hasFolder);
  EXPECT_EQ(list[0].folder, "bin");
  EXPECT_EQ(list[0].file, "a.exe");

  // Without its two tabs the answer is no list; with them and no pair, a
  // list of nothing.
  EXPECT_FALSE(splitListAnswer("OK 2.1.0 bin\\a 3", &a));
  EXPECT_FALSE(splitListAnswer("OK\t2.1.0", &a));
  ASSERT_TRUE(splitListAnswer("OK\t2.1.0\t", &a));
  EXPECT_TRUE(parseUpdateList(a.rest).empty());
  ASSERT_TRUE(splitListAnswer("\t\t\t\tonly-a-name\t", &a));
  EXPECT_EQ(a.version, "");
  EXPECT_TRUE(parseUpdateList(a.rest).empty());
}

TEST(UpdateAnswers, ListPiecesPairUpAndNamesSplitAtTheirLastBackslash) {
  struct Row {
    std::string text;
    std::vector<std::string> names, folders, files;
    std::vector<int64_t> sizes;
  } rows[] = {
      // Empty pieces are dropped before pairing; a last piece alone is ignored.
      {"a\t\t1\t\tb\t2\tc", {"a", "b"}, {"", ""}, {"a", "b"}, {1, 2}},
      // A name whose only "\" is its first byte has no folder part.
      {"\\a.exe\t5", {"\\a.exe"}, {""}, {"\\a.exe"}, {5}},
      {"bin\\sub\\x\t7\tdata\\\t8", {"bin\\sub\\x", "data\\"}, {"bin\\sub", "data"}, {"x", ""}, {7, 8}},
      // Sizes: blanks and a sign taken, trailing text ignored, no digits 0,
      // past 64 bits saturated rather than wrapped.
      {"a\t  +12abc\tb\t-3\tc\tx9\td\t99999999999999999999999",
       {"a", "b", "c", "d"}, {"", "", "", ""}, {"a", "b", "c", "d"}, {12, -3, 0, INT64_MAX}},
      {"e\t-99999999999999999999\tf\t9223372036854775807\r\n",
       {"e", "f"}, {"", ""}, {"e", "f"}, {INT64_MIN, INT64_MAX}},
  };
  for (const Row& r : rows) {
    std::vector<UpdateFileEntry> list = parseUpdateList(r.text);
    ASSERT_EQ(list.size(), r.names.size()) << r.text;
    for (size_t i = 0; i < list.size(); i++) {
      EXPECT_EQ(list[i].listed, r.names[i]) << r.text;
      EXPECT_EQ(list[i].hasFolder, !r.folders[i].empty()) << r.text;
      EXPECT_EQ(list[i].folder, r.folders[i]) << r.text;
      EXPECT_EQ(list[i].file, r.files[i]) << r.text;
      EXPECT_EQ(list[i].size, r.sizes[i]) << r.text;
    }
  }
}

TEST(UpdateAnswers, NotesFollowTheirMarkerAndFillTheTemplate) {
  UpdateListAnswer a;
  ASSERT_TRUE(splitListAnswer("OK\t3.0\tbin\\a\t4\t__LOG__new search\tpage\r\n", &a));
  EXPECT_EQ(a.notes(), "new search\tpage\r\n");
  // Once the notes file is written the list ends at the marker; without
  // it the marker and the notes are cut up with the list.
  EXPECT_EQ(parseUpdateList(a.listWithoutNotes()).size(), 1u);
  EXPECT_EQ(parseUpdateList(a.rest).size(), 2u);
  std::string notes;
  EXPECT_TRUE(buildUpdateNotes("Before\n__UPDATE_INFO__\nAfter\n", a.notes(), &notes));
  EXPECT_EQ(notes, "Before\nnew search\tpage\r\n\nAfter\n");
  EXPECT_FALSE(buildUpdateNotes("no marker here", a.notes(), &notes));
  ASSERT_TRUE(splitListAnswer("OK\t3.0\tbin\\a\t4", &a));
  EXPECT_EQ(a.notes(), "");
  EXPECT_EQ(a.listWithoutNotes(), a.rest);
}

TEST(UpdateAnswers, RequestsCarryTheirKeysInOrder) {
  const std::string b = "http://updates.example:8080";
  EXPECT_EQ(updateCheckUrl(b, "1.0.5", "4A3B"), b + "/onlineupdate/tqv/Update/Update.cgi?Version=1.0.5&MAC=4A3B");
  EXPECT_EQ(updateListUrl(b, "1.0.5", ""),
            b + "/onlineupdate/tqv/Update/Update2.cgi?Version=1.0.5&MAC=&Command=LIST");
  EXPECT_EQ(updateFileUrl(b, "1.0.5", "M", "bin\\TQV-S"),
            b + "/onlineupdate/tqv/Update/Update2.cgi?Version=1.0.5&MAC=M&Command=FILE&FILE=bin\\TQV-S");
  EXPECT_EQ(downloadReportUrl(b, "1.0.5", "2.1.0", 2, 3000000000LL),
            b + "/onlineupdate/tqv/Update/Update3.cgi?PreVersion=1.0.5&CurVersion=2.1.0&UpdateTime=2"
                "&UpdateSize=3000000000&ProductLine=TQV");
  // updapply's message and its system text are encoded; a blank would end
  // the request line.
  EXPECT_EQ(failureReportUrl(b, "GetFileCount = 0", "debian 12", "00:11:22:33:44:55", "1.0.5"),
            b + "/onlineupdate/tqv/Update/ErrorLog.cgi?msg=GetFileCount+%3d+0&winver=debian+12"
                "&MAC=00:11:22:33:44:55&Version=1.0.5");
}

TEST(UpdateAnswers, TheFailureMessageIsEncodedByteByByte) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"GetFileCount = 0", "GetFileCount+%3d+0"},
      {"\xC7\xD1", "%c7%d1"},
      {"a@b.c/d_e-f%20", "a@b.c/d_e-f%20"},  // "%" is not encoded
      {"x&y=z?#+", "x%26y%3dz%3f%23%2b"},
      {std::string("\r\n\0", 3), "%0d%0a%00"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(urlEncodeMessage(r.in), r.out) << r.in;
}

TEST(UpdateAnswers, OnlyAPlainHttpAddressIsAServer) {
  struct Row {
    const char* value;
    bool ok;
  } rows[] = {
      {"http://updates.example", true}, {"http://127.0.0.1:8123", true}, {"http://h-1.x:1", true},
      {"http://h:65535", true},         {"", false},                     {"https://h", false},
      {"http://", false},               {"http://h/", false},            {"http://h:0", false},
      {"http://h:65536", false},        {"http://h:80x", false},         {"http://h:", false},
      {"http://user@h", false},         {"http://h path", false},        {"HTTP://h", false},
      {"http://h\r\nX: y", false},      {" http://h", false},            {"ftp://h", false},
  };
  for (const Row& r : rows) {
    std::string base = "unchanged";
    EXPECT_EQ(parseUpdateUrl(r.value, &base), r.ok) << r.value;
    EXPECT_EQ(base, r.ok ? r.value : "unchanged") << r.value;
  }
}

TEST(UpdateAnswers, TheSystemTextIsIdAndVersionIdCut) {
  char path[] = "/tmp/os-release-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  auto write = [&](const std::string& text) {
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), (ssize_t)text.size());
  };
  write("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n");
  EXPECT_EQ(osVersionText(path), "debian 12");
  write("ID=\"a-very-long-distribution\"\nVERSION_ID=2024.10\n");
  EXPECT_EQ(osVersionText(path), "a-very-long-dis");
  write("");
  EXPECT_EQ(osVersionText(path), "");
  close(fd);
  unlink(path);
  EXPECT_EQ(osVersionText("/nonexistent/os-release"), "");
}

NetAdapter adapter(const char* mac, bool gateway, const char* ip) { return NetAdapter{mac, gateway, ip}; }

TEST(UpdateAnswers, EachProgramChoosesItsAdapter) {
  const NetAdapter lo = adapter("000000000000", false, "127.0.0.1");
  const NetAdapter pub1 = adapter("0A0000000001", true, "203.0.113.5");
  const NetAdapter pub2 = adapter("0a0000000002", true, "100.64.0.1");  // "100" is not private
  const NetAdapter priv1 = adapter("0A0000000003", true, "192.168.0.2");
  const NetAdapter priv2 = adapter("0A0000000004", true, "172.20.1.1");
  const NetAdapter noGw = adapter("0A0000000005", false, "10.1.1.1");
  const NetAdapter noGw2 = adapter("0A0000000006", false, "203.0.113.9");
  const NetAdapter priv172 = adapter("0A0000000007", true, "172.32.0.1");  // outside 16-31: public
  struct Row {
    std::vector<NetAdapter> list;
    const char* lan;
    const char* report;
  } rows[] = {
      {{}, "", ""},
      {{lo}, "", ""},
      // TQV-U: a public adapter with a gateway ends the walk; updapply: the
      // public one met before the first private one.
      {{priv1, pub1}, "0A:00:00:00:00:01", "0A:00:00:00:00:03"},
      {{pub1, priv1}, "0A:00:00:00:00:01", "0A:00:00:00:00:01"},
      // A later private adapter replaces the first.
      {{priv1, priv2}, "0A:00:00:00:00:04", "0A:00:00:00:00:04"},
      {{priv1, priv2, pub2}, "0A:00:00:00:00:02", "0A:00:00:00:00:04"},
      // Without a gateway: only remembered by TQV-U; updapply reads no gateway.
      {{noGw, noGw2}, "0A:00:00:00:00:06", "0A:00:00:00:00:05"},
      {{noGw, priv1}, "0A:00:00:00:00:03", "0A:00:00:00:00:03"},
      {{noGw2, priv1}, "0A:00:00:00:00:03", "0A:00:00:00:00:06"},
      {{priv172}, "0A:00:00:00:00:07", "0A:00:00:00:00:07"},
      {{lo, adapter("0A00", true, "203.0.113.1")}, "", ""},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    EXPECT_EQ(getLanMacAddress(rows[i].list), rows[i].lan) << "row " << i;
    EXPECT_EQ(getReportMacAddress(rows[i].list), rows[i].report) << "row " << i;
  }
}

TEST(UpdateAnswers, VersionsCompareAsNumbers) {
  struct Row {
    const char *a, *b;
    bool comparable;
    int order;
  } rows[] = {
      {"2.1.0", "1.0.9999", true, 1},   {"2.10", "2.9", true, 1},      {"2.01", "2.1", true, 0},
      {"2.1", "2.1.0", true, 0},        {"1.0.5", "1.0.12", true, -1}, {"3", "2.99.99", true, 1},
      {"999999999", "1", true, 1},      {"2.x", "1.0", false, 0},      {"1.0", "2..1", false, 0},
      {"", "1", false, 0},              {".1", "1", false, 0},         {"1.", "1", false, 0},
      {"1.2.3.4.5.6.7.8", "1", true, 1},  // 15 characters
      {"1.2.3.4.5.6.7.8.", "1", false, 0}, {"1234567890", "1", false, 0},  // a part past nine digits
      {"-1", "1", false, 0},            {"1 .0", "1", false, 0},       {"+1", "1", false, 0},
  };
  for (const Row& r : rows) {
    int order = 7;
    EXPECT_EQ(compareVersions(r.a, r.b, &order), r.comparable) << r.a << " " << r.b;
    if (r.comparable) {
      EXPECT_EQ(order, r.order) << r.a << " " << r.b;
      EXPECT_TRUE(compareVersions(r.b, r.a, &order));
      EXPECT_EQ(order, -r.order) << r.b << " " << r.a;
    }
  }
}

}  // namespace
