// The chat log indexer on a real local link: sessions of a generated log
// in a chat folder of the setting become CHAT records; a fourth session
// appended updates session 3 and inserts 4 while 1 and 2 are not touched;
// an unchanged log is passed; a non-XML file and an XML file that is no
// log are not stored; a deleted log's records are swept, an unchanged
// log's stay; the folder setting and its fallback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-chatlog.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "tests/indexer-tables/ix-tables-fixture.h"
#include "tests/sys/sy-iconv_fixture.h"
#include "websupport/ws-reg.h"

namespace {

const int kChat = HWZI_TABLE_CHAT;

std::string message(int session, const std::string& from, const std::string& to, const std::string& text,
                    const std::string& time) {
  return "<Message Date=\"2007-12-31\" Time=\"" + time + "\" SessionID=\"" + std::to_string(session) +
         "\"><From><User FriendlyName=\"" + from + "\"/></From><To><User FriendlyName=\"" + to +
         "\"/></To><Text>" + text + "</Text></Message>";
}

std::string chatLog(const std::vector<std::string>& messages) {
  std::string body;
  for (const std::string& m : messages) body += m;
  return "<?xml version=\"1.0\"?><Log FirstSessionID=\"1\" LastSessionID=\"9\">" + body + "</Log>";
}

class ChatRecords : public IndexTables {
 protected:
  void SetUp() override {
    IndexTables::SetUp();
    if (HasFatalFailure()) return;
    reg_set_root(dir_.c_str());
    reg_set_durable(0);
    chats_ = root_ + "/chats";
    mkdir(chats_.c_str(), 0700);
    setFolders(chats_ + " ; %TQV_TEST_CHATS%/");
    setenv("TQV_TEST_CHATS", (dir_ + "/second").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TQV_TEST_CHATS");
    reg_set_root(nullptr);
    IndexTables::TearDown();
  }
  void setFolders(const std::string& v) {
    ASSERT_EQ(SetRegValue(kIndexKey, CHAT_FOLDERS_VALUE, REG_SZ, v.c_str(), static_cast<uint32_t>(v.size() + 1), 0),
              0);
  }
  std::vector<std::map<std::string, std::string>> chat(const std::string& key, const std::vector<std::string>& f) {
    return recordsIn(HWZI_VOLUME_FILE, kChat, key, f);
  }
  std::string chats_;
};

TEST_F(ChatRecords, SessionsAreWrittenIncrementally) {
  withFilter(false);
  if (HasFatalFailure()) return;
  std::vector<std::string> m = {message(1, "Kim", "Lee", "one", "3:00:00"), message(2, "Kim", "Park", "two", "4:00:00"),
                                message(3, "Lee", "Kim", "three", "5:00:00")};
  std::string log = chats_ + "/it's.xml";
  write(log, chatLog(m));
  struct utimbuf t0 = {1700000000, 1700000000};
  utime(log.c_str(), &t0);
  write(chats_ + "/notes.txt", "not a log");
  write(chats_ + "/page.xml", "<?xml version=\"1.0\"?><note>memo</note>");

  ASSERT_EQ(indexChatBulk(), 0);
  std::vector<std::string> fields = {"TITLE", "BODY", "SIZE", "TIME", "TYPE", "CHATTER", "START_TIME", "MOD_TIME",
                                     "DRIVE", "REC_TIME"};
  for (int s = 1; s <= 3; s++) ASSERT_EQ(chat(log + "\\" + std::to_string(s), fields).size(), 1u) << s;
  auto r = chat(log + "\\1", fields);
  EXPECT_EQ(r[0]["TITLE"], "Kim, Lee" + cp949(" \xEC\x99\x80\xEC\x9D\x98 \xEB\x8C\x80\xED\x99\x94"));
  EXPECT_EQ(r[0]["BODY"], "Kim : one\n");
  EXPECT_EQ(r[0]["SIZE"], "10");
  EXPECT_EQ(r[0]["CHATTER"], "Kim, Lee");
  EXPECT_EQ(r[0]["START_TIME"], "20071231030000");
  EXPECT_EQ(r[0]["TIME"], "20071231030000");
  EXPECT_EQ(r[0]["TYPE"], "1");
  EXPECT_EQ(r[0]["MOD_TIME"], timeText(1700000000));
  EXPECT_EQ(r[0]["DRIVE"], "/");
  EXPECT_EQ(chat(chats_ + "/page.xml\\1", {"KEY"}).size(), 0u);
  EXPECT_EQ(chat(chats_ + "/notes.txt\\1", {"KEY"}).size(), 0u);
  EXPECT_NE(this->log().find("\t\tError: not chat type(1)\n"), std::string::npos);
  EXPECT_EQ(indexChatConditional(rt_, (chats_ + "/notes.txt").c_str(), kIndexModeRealTime), 0);

  // Unchanged: passed.
  EXPECT_EQ(indexChatLog(rt_, log.c_str(), 3, kIndexModeRealTime), 0);
  EXPECT_NE(this->log().find("\tPass"), std::string::npos);

  // A fourth session appended and session 3 grown: 3 updated, 4 inserted,
  // 1 and 2 not touched.
  ageRecords(HWZI_VOLUME_FILE, kChat);
  m.push_back(message(3, "Kim", "Lee", "more", "5:30:00"));
  m.push_back(message(4, "Park", "Kim", "four", "6:00:00"));
  write(log, chatLog(m));
  struct utimbuf t1 = {1700000100, 1700000100};
  utime(log.c_str(), &t1);
  ASSERT_EQ(indexChatConditional(rt_, log.c_str(), kIndexModeRealTime), 0);
  for (int s : {1, 2}) {
    auto old = chat(log + "\\" + std::to_string(s), fields);
    EXPECT_EQ(old[0]["REC_TIME"], "20000101000000") << s;
    EXPECT_EQ(old[0]["MOD_TIME"], timeText(1700000000)) << s;
  }
  auto three = chat(log + "\\3", fields);
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0]["BODY"], "Lee : three\nKim : more\n");
  EXPECT_EQ(three[0]["TIME"], "20071231053000");
  EXPECT_EQ(three[0]["MOD_TIME"], timeText(1700000100));
  EXPECT_EQ(chat(log + "\\4", fields).size(), 1u);
  EXPECT_NE(this->log().find("T: " + log), std::string::npos);

  // After a bulk pass the records of a deleted log go; an unchanged log's
  // stay though their REC_TIME is older than the pass.
  std::string other = chats_ + "/other.xml";
  write(other, chatLog({message(1, "A", "B", "x", "1:00:00")}));
  ASSERT_EQ(indexChatLog(rt_, other.c_str(), 0, kIndexModeBulk), 0);
  ageRecords(HWZI_VOLUME_FILE, kChat);
  unlink(other.c_str());
  ASSERT_EQ(indexChatBulk(), 0);
  EXPECT_EQ(chat(other + "\\1", {"KEY"}).size(), 0u);
  for (int s = 1; s <= 4; s++) EXPECT_EQ(chat(log + "\\" + std::to_string(s), {"KEY"}).size(), 1u) << s;
}

TEST_F(ChatRecords, FoldersAndPatterns) {
  char err[2048] = "";
  std::vector<std::string> folders;
  ASSERT_EQ(getChatFolders(err, folders), 0);
  EXPECT_EQ(folders, (std::vector<std::string>{chats_, dir_ + "/second"}));
  // No setting: the home's folder of received files.
  setFolders("");
  const char* home = getenv("HOME");
  std::string savedHome = home != nullptr ? home : "";
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  getChatFolders(err, folders);
  if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
  EXPECT_EQ(folders, (std::vector<std::string>{dir_ + "/home/My Documents/\xEB\xB0\x9B\xEC\x9D\x80 \xED\x8C\x8C\xEC\x9D\xBC"}));
  // The pattern of a path with an apostrophe and a backslash.
  EXPECT_EQ(chatSessionPattern("/a\\b/it's.xml"), "KEY = '/a\\\\b/it\\'s.xml\\\\*'");
  EXPECT_TRUE(isChatLogGone(dir_ + "/gone.xml\\3"));
  write(dir_ + "/here.xml", "x");
  EXPECT_FALSE(isChatLogGone(dir_ + "/here.xml\\3"));
}

}  // namespace
