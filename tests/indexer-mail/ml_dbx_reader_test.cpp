// The store reader over writer-made stores in a store folder named by the
// registry: messages by index and by offset, the fields of a parsed message,
// the folder store's mail boxes and folder paths, the spelling of Korean
// store names on disk, the settings page's folder list, and the writers
// that put a stored message or attachment into the item layer's file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-eml.h"
#include "indexer/iz-mail-folders.h"
#include "indexer/mail/ml-dbx.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/mail/ml-writers.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "tests/indexer-mail/dbx-writer.h"
#include "tests/sys/sy-iconv_fixture.h"
#include "tests/tqv-test-scratch.h"

namespace {

// 받은 편지함
const std::string kInbox = "\xEB\xB0\x9B\xEC\x9D\x80 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8";

// One scratch folder serves as both the registry's root and the mail store folder. The code under
// test finds the stores through the registry value, so most calls here pass only a store's file
// name.
class StoreFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("dbx-reader"));
    dir_ = scratch_.path();
    reg_set_root(dir_.c_str());
    reg_set_durable(0);
    char msg[REG_MSG_SIZE] = "";
    std::string root = dir_ + "/";  // a trailing "/" goes
    // The length includes the terminating NUL, as is usual for a REG_SZ value.
    ASSERT_EQ(reg_set_value(msg, REG_HKLM, kIndexKey, OE_STORE_ROOT_VALUE, REG_SZ, root.c_str(),
                            static_cast<uint32_t>(root.size() + 1)),
              0);
  }
  void TearDown() override {
    // The registry is taken off the folder before the folder is removed, so that nothing uses a
    // root that is gone.
    reg_set_root(nullptr);
    scratch_.remove();
  }
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  // What a writer puts into a new file: its bytes, or "error: " and its text.
  std::string written(const std::function<int(char*, int)>& writer) {
    // Each call takes a new number, because O_EXCL makes the open fail on a file that exists.
    std::string path = dir_ + "/out-" + std::to_string(outs_++);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    char err[HWZI_ERRBUF_SIZE] = "";
    // A writer returns 0 on success, or else leaves its text in err. The descriptor stays with
    // this helper, which closes it in both cases before reading the file back by its path.
    int rc = writer(err, fd);
    close(fd);
    if (rc != 0) return std::string("error: ") + err;
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TqvScratchDir scratch_;
  std::string dir_;
  int outs_ = 0;
};

// extra must be whole header lines, each ending in a newline, because the Subject line follows it
// directly.
std::string message(const std::string& extra, const std::string& body = "body") {
  return "From: \"Kim\" <kim@example.com>\nTo: a@example.com\n" + extra + "Subject: s\n\n" + body + "\n";
}

TEST_F(StoreFolder, ReadsMessagesByIndexAndByOffsetAndRefusesTheOtherStore) {
  // Filled in the order the messages are written, while the reader's index runs the other way:
  // offsets[1] is entry 0.
  std::vector<int32_t> offsets;
  put("Inbox.dbx", dbxw::messageStore({{10, message(""), 1000, "eight", true}, {20, message(""), 2000, "", false}},
                                      &offsets));
  put("Folders.dbx", dbxw::folderStore({{2, 0, "Inbox", "Inbox.dbx"}}));
  DbxReader r;
  EXPECT_EQ(r.OpenDbx(dir_ + "/missing.dbx"), 1);
  EXPECT_STREQ(r.GetErrorText(), "cannot open");
  ASSERT_EQ(r.OpenDbx(dir_ + "/Inbox.dbx"), 0);
  EXPECT_EQ(r.GetCount(), 2);
  int32_t offset = 0, id = 0;
  int length = 0;
  const char *text = nullptr, *eight = nullptr;
  int64_t when = 0;
  // Entry 0 is the newest; without item 0x08 its text is empty.
  ASSERT_EQ(r.ReadEmailDbx(0, &offset, &id, &length, &text, 1 << 20, &eight, &when), 0) << r.GetErrorText();
  EXPECT_EQ(id, 20);
  EXPECT_EQ(offset, offsets[1]);
  EXPECT_STREQ(eight, "");
  EXPECT_EQ(std::string(text, length), message(""));
  EXPECT_EQ(when, 2000);
  // The second form takes an offset and the id expected there. An offset can be out of date, so id
  // 11 at the place of message 10 is refused and not answered with the wrong message.
  ASSERT_EQ(r.ReadEmailDbx(offsets[0], 10, &length, &text, 1 << 20, &eight, &when), 0);
  EXPECT_STREQ(eight, "eight");
  EXPECT_EQ(r.ReadEmailDbx(offsets[0], 11, &length, &text, 1 << 20, nullptr, nullptr), 1);
  EXPECT_STREQ(r.GetErrorText(), "id is wrong");
  // The count is 2, so index 2 is the first one out of range.
  EXPECT_EQ(r.ReadEmailDbx(2, &offset, &id, nullptr, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_STREQ(r.GetErrorText(), "index is wrong");
  const char *file = nullptr, *name = nullptr;
  EXPECT_EQ(r.ReadFolderDbx(0, &file, &name, &id, &id), 1);
  EXPECT_STREQ(r.GetErrorText(), "Wrong dbx file\n\t");
  r.CloseDbx();
  ASSERT_EQ(r.OpenDbx(dir_ + "/Folders.dbx"), 0);
  EXPECT_EQ(r.ReadEmailDbx(0, &offset, &id, nullptr, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_STREQ(r.GetErrorText(), "wrong dbx file");
  // The kind of store is checked first: these offsets belong to the other file and mean nothing in
  // this one. The two forms spell the refusal differently, with a small "w" by index and a capital
  // one by offset.
  EXPECT_EQ(r.ReadEmailDbx(offsets[0], 10, &length, &text, 0, nullptr, nullptr), 1);
  EXPECT_STREQ(r.GetErrorText(), "Wrong dbx file");
}

TEST_F(StoreFolder, HandsOutTheFieldsOfAParsedMessage) {
  std::string twoCopies = message("Cc: \"One\" <one@example.com>, \"Two\" <two@example.com>\n");
  std::string noSender = "To: a@example.com\nSubject: s\n\nbody\n";
  std::string many = "From: k@example.com\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n";
  // 300 attachments against arrays of 256: the reader must stop at the size it is given, or it
  // would write past the vectors.
  for (int i = 0; i < 300; i++)
    many += "--B\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"a" + std::to_string(i) +
            ".txt\"\n\nx\n";
  many += "--B--\n";
  DbxReader r;
  const char *subject, *from, *to, *cc, *body;
  int64_t date;
  int bodyLength, count;
  std::vector<const char*> names(256), data(256);
  std::vector<int> lengths(256);
  // Every call overwrites the same output variables, so each result is checked before the next
  // read. The 256 passed here must match the size of the three vectors.
  auto read = [&](const std::string& m) {
    return r.ReadEmail(m.data(), static_cast<int>(m.size()), &subject, &date, &from, &to, &cc, &bodyLength, &body,
                       256, names.data(), lengths.data(), data.data(), &count);
  };
  ASSERT_EQ(read(twoCopies), 0);
  // Name and address are joined by "###" and the receivers by "#@#".
  EXPECT_STREQ(cc, "One###one@example.com#@#Two###two@example.com");
  EXPECT_STREQ(from, "Kim###kim@example.com");
  ASSERT_EQ(read(noSender), 0);
  // A missing header gives an empty string and not null, so the pointer can be used without a
  // check.
  EXPECT_STREQ(from, "");
  ASSERT_EQ(read(many), 0);
  EXPECT_EQ(count, 256);
  // Attachments keep their order in the message: a0 to a255 are returned and the last 44 are
  // dropped.
  EXPECT_STREQ(names[255], "a255.txt");
}

TEST_F(StoreFolder, KnowsTheMailBoxesAndFolderPathsOfTheFolderStore) {
  // Each row is an id, its parent's id, the shown name and the store's file.
  put("Folders.dbx", dbxw::folderStore({
                         {2, 0, "A", "A.dbx"},
                         {5, 2, "B", "B.dbx"},
                         {6, 40, "Orphan", "Orphan.dbx"},
                         {7, 1, "Search", "Search Folder 3.dbx"},
                         {8, 0, "Top", ""},
                         {9, 2, "Holder", ""},
                         {0, 0, "Zero", "Zero.dbx"},
                     }));
  DbxReader r;
  ASSERT_EQ(r.OpenDbx(dir_ + "/Folders.dbx"), 0);
  std::vector<std::string> seen;
  for (int i = 0; i < r.GetCount(); i++) {
    const char *file = "", *name = "";
    int32_t id = 0, parent = 0;
    int rc = r.ReadFolderDbx(i, &file, &name, &id, &parent);
    seen.push_back(std::string(name) + (rc == 0 ? "" : std::string(":") + r.GetErrorText()));
  }
  // Entry 0 is the last written.
  EXPECT_EQ(seen, (std::vector<std::string>{"Zero:not necessary box", "Holder:not necessary box", "Top",
                                            "Search:not necessary box", "Orphan", "B", "A"}));
  r.CloseDbx();
  // LoadFolderList takes no path: it finds Folders.dbx through the store folder in the registry.
  ASSERT_EQ(r.LoadFolderList(), 0) << r.GetErrorText();
  std::string path;
  ASSERT_EQ(r.GetFolderPathById(5, path), 0);
  // B has id 5 and parent 2, which is A with parent 0, so the path is put together from the top
  // down.
  EXPECT_EQ(path, "A\\B");
  ASSERT_EQ(r.GetFolderPathByFile("B.dbx", path), 0);
  EXPECT_EQ(path, "A\\B");
  // Box 6 is in the store but its parent 40 is not, so the climb to the top fails and no partial
  // path is given as a success.
  EXPECT_EQ(r.GetFolderPathById(6, path), 1);
  EXPECT_STREQ(r.GetErrorText(), "no such id");
  EXPECT_EQ(r.GetFolderPathByFile("Orphan.dbx", path), 1);
  EXPECT_STREQ(r.GetErrorText(), "no such id");
  // The file name is compared with its case, so "b.dbx" does not find "B.dbx".
  EXPECT_EQ(r.GetFolderPathByFile("b.dbx", path), 1);
  EXPECT_STREQ(r.GetErrorText(), "no such dbx file");

  // The settings page's list: the tree of the mail boxes, orphans left out.
  std::vector<MailFolderEntry> entries;
  char err[2048] = "";
  ASSERT_EQ(readOeFolderEntries(err, &entries), 0) << err;
  MailFolderList list = izWalkMailFolders(entries);
  std::string shown;
  for (int i = 0; i < list.count(); i++) shown += list.names[i] + "<" + std::to_string(list.parents[i]) + " ";
  // Boxes of one level come in the reader's order, last written first, so Top stands before A, and
  // B follows its parent.
  EXPECT_EQ(shown, "Top<0 A<0 B<2 ");
  unlink((dir_ + "/Folders.dbx").c_str());
  EXPECT_EQ(r.LoadFolderList(), 1);
  // The outer step's text comes first, then a newline, a tab and the reader's own reason.
  EXPECT_STREQ(r.GetErrorText(), "cannot open dbx file\n\tcannot open");
}

TEST_F(StoreFolder, FindsAKoreanStoreByItsNameOnDiskAndMapsItBack) {
  // The callers' spelling of a store name is code page 949, while the file below is written under
  // its UTF-8 name; the lookup has to bridge the two.
  std::string name = cp949(kInbox + ".dbx");
  // Written under its UTF-8 name, as a copy to this system gives it.
  put(kInbox + ".dbx", dbxw::messageStore({{3, message(""), 1, "", true}}));
  EXPECT_EQ(dbxStorePath(dir_, name), dir_ + "/" + kInbox + ".dbx");
  EXPECT_EQ(dbxStoreNameOfPath(dir_ + "/" + kInbox + ".dbx"), name);
  // A raw name on disk is found as it is, and stays raw coming back.
  put(name.substr(0, 4) + ".dbx", "");
  // Korean syllables take two bytes each in code page 949, so the first 4 bytes are two whole
  // characters.
  EXPECT_EQ(dbxStorePath(dir_, name.substr(0, 4) + ".dbx"), dir_ + "/" + name.substr(0, 4) + ".dbx");
  EXPECT_EQ(dbxStoreNameOfPath(dir_ + "/" + name.substr(0, 4) + ".dbx"), name.substr(0, 4) + ".dbx");
  // A name that code page 949 cannot spell stays as it is.
  const std::string emoji = "\xF0\x9F\x98\x80.dbx";
  EXPECT_EQ(dbxConvertName(emoji, kDbxNameFromDisk), emoji);
  int32_t offset = 0;
  char err[HWZI_ERRBUF_SIZE] = "";
  // The search takes the code page 949 name too and still reaches the file with the UTF-8 name.
  ASSERT_EQ(findMessagePosById(err, name, 3, &offset), 0) << err;
}

TEST_F(StoreFolder, WritesAStoredMessageOrAttachmentIntoTheGivenFile) {
  std::string withAttachment = "From: k@example.com\nMIME-Version: 1.0\nContent-Type: multipart/mixed; "
                               "boundary=\"B\"\n\n--B\nContent-Type: text/plain\n\nbody\n--B\nContent-Type: "
                               "application/octet-stream\nContent-Transfer-Encoding: base64\nContent-Disposition: "
                               "attachment; filename=\"r.bin\"\n\nAAEC/w==\n--B--\n";
  std::vector<int32_t> offsets;
  put("Inbox.dbx", dbxw::messageStore({{4, message("", "four"), 1, "", true}, {6, withAttachment, 1, "", true},
                                       {9, message("", "nine"), 1, "", true}},
                                      &offsets));
  // The second row passes the offset of message 9 with id 4: the ids differ, so the message is
  // looked up again by id. The attachment's bytes are given with a length of 4 because the first
  // one is NUL, which would end a plain C string.
  struct {
    const char* name;
    std::function<int(char*, int)> writer;
    std::string out;
  } cases[] = {
      {"a message", [&](char* e, int fd) { return saveEmlToFile(e, "Inbox.dbx", offsets[0], 4, fd); },
       message("", "four")},
      {"an outdated offset, found again by id",
       [&](char* e, int fd) { return saveEmlToFile(e, "Inbox.dbx", offsets[2], 4, fd); }, message("", "four")},
      {"an id no longer in the store",
       [&](char* e, int fd) { return saveEmlToFile(e, "Inbox.dbx", offsets[0], 5, fd); },
       "error: cannot read pos for id\n\tid is wrong"},
      {"an attachment", [&](char* e, int fd) { return saveDbxAttachmentToFile(e, "Inbox.dbx", offsets[1], 6, "r.bin", fd); },
       std::string("\x00\x01\x02\xFF", 4)},
      {"no such attachment",
       [&](char* e, int fd) { return saveDbxAttachmentToFile(e, "Inbox.dbx", offsets[1], 6, "x.bin", fd); },
       "error: cannot read attachment file\n\tNot found"},
      {"no such store", [&](char* e, int fd) { return saveEmlToFile(e, "Other.dbx", 0, 4, fd); },
       "error: cannot open dbx file\n\tcannot open"},
      // A write that fails is a failure with the C library's text.
      {"a descriptor that cannot be written",
       [&](char* e, int) { return saveEmlToFile(e, "Inbox.dbx", offsets[0], 4, -1); },
       "error: cannot write file\n\tBad file descriptor"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(written(k.writer), k.out);
  }
  // The search for an id stops at the first id below it.
  int32_t found = -1;
  char err[HWZI_ERRBUF_SIZE] = "kept";
  // Entries are met from the newest, 9 and then 6; 6 is below 7, so the search ends there. This
  // relies on ids falling along the index. Not finding an id returns 1 but leaves err alone, so
  // the caller has to supply its own text.
  EXPECT_EQ(findMessagePosById(err, "Inbox.dbx", 7, &found), 1);
  EXPECT_STREQ(err, "kept");
  ASSERT_EQ(findMessagePosById(err, "Inbox.dbx", 6, &found), 0);
  EXPECT_EQ(found, offsets[1]);
}

TEST_F(StoreFolder, RefusesAMailFileLargerThanAMailCanBe) {
  std::string big = dir_ + "/big.eml";
  // The comma expression creates the empty file and then yields its path. truncate stretches it to
  // one byte past the limit without writing that much data.
  ASSERT_EQ(truncate((std::ofstream(big), big).c_str(), EML_FILE_MAX + 1), 0);
  EXPECT_EQ(written([&](char* e, int fd) { return saveEmlAttachmentToFile(e, big, "a.txt", fd); }),
            "error: cannot get file size\n\tfile too large");
  // A missing file fails at the same step as one that is too large; only the reason after the tab
  // differs.
  EXPECT_EQ(written([&](char* e, int fd) { return saveEmlAttachmentToFile(e, dir_ + "/none.eml", "a.txt", fd); }),
            "error: cannot get file size\n\tNo such file or directory");
}

}  // namespace
