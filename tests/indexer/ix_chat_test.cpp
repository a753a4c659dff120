// The chat-log reader: sessions, participants and time stamps of messenger
// logs, the plain-text route for other XML, the file test, and the debug
// lines in the engine's log rather than on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "indexer/hwzi.h"
#include "indexer/ix-chat.h"
#include "indexer/iz-log.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/tqv-test-scratch.h"

namespace {

// Put before a time, this word marks the afternoon, so the reader has to add twelve hours.
const std::string kAfternoon = "\xEC\x98\xA4\xED\x9B\x84";  // 오후

// Builds one message element. Nothing is escaped, so a caller that wants an entity in the text
// writes it out itself, as with "a &amp; b".
std::string message(int session, const std::string& from, const std::string& to, const std::string& text,
                    const std::string& date = "2007-12-31", const std::string& time = "3:04:05") {
  return "<Message Date=\"" + date + "\" Time=\"" + time + "\" SessionID=\"" + std::to_string(session) +
         "\"><From><User FriendlyName=\"" + from + "\"/></From><To><User FriendlyName=\"" + to +
         "\"/></To><Text Style=\"x\">" + text + "</Text></Message>";
}

// With closed false the end tag is left off, as in a log still being written. The two session
// attributes stay 1 and 2 whatever the body holds.
std::string chatLog(const std::string& body, bool closed = true) {
  return "<?xml version=\"1.0\"?><Log FirstSessionID=\"1\" LastSessionID=\"2\">" + body + (closed ? "</Log>" : "");
}

// One call's whole outcome: the returned kind, the error text and the result, owned here so that a
// test can hold several reads side by side.
struct Read {
  int kind;
  std::string error;
  std::unique_ptr<ChatLogResult> result;
};

// The defaults read from the first session on, with a limit wide enough for the short logs here.
// The error buffer starts empty, so a text in it comes from this call.
Read read(const std::string& text, int first = 0, int limit = 4096) {
  Read r;
  char err[1024] = "";
  r.kind = XMLChatReader(err, text.data(), static_cast<int>(text.size()), limit, first, r.result);
  r.error = err;
  return r;
}

class ChatFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("chat"));
    dir_ = scratch_.path();
  }
  void TearDown() override { scratch_.remove(); }
  std::string write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // its path is handed out.
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  TqvScratchDir scratch_;
  std::string dir_;
};

// The reader's debug lines go to the engine's log: into the test's folder,
// not beside the test program.
class ChatLog : public ChatFile {
 protected:
  void SetUp() override {
    // The base comes first because it fills dir_, which the log folder is then set to. TearDown
    // goes the other way round, so the log has left the folder before it is removed.
    ChatFile::SetUp();
    setProgramFolder(dir_);
  }
  void TearDown() override {
    setProgramFolder("");
    ChatFile::TearDown();
  }
};

TEST_F(ChatLog, SessionsCloseAtTheirEndOrTheLogsEnd) {
  std::string three = message(1, "Kim", "Lee", "hello") + message(1, "Lee", "Kim", "hi") + message(2, "Kim", "Park", "bye");
  Read r = read(chatLog(three));
  ASSERT_EQ(r.kind, 3) << r.error;
  ASSERT_EQ(r.result->sessions.size(), 2u);
  const ChatSession& s = r.result->sessions[0];
  EXPECT_EQ(s.sessionId, 1);
  EXPECT_EQ(s.participants, "Kim, Lee");  // Lee named twice, listed once
  EXPECT_EQ(s.text, "Kim : hello\nLee : hi\n");
  EXPECT_EQ(s.textLength, static_cast<int>(s.text.size()));
  EXPECT_EQ(s.startTime, "20071231030405");
  EXPECT_EQ(r.result->sessions[1].participants, "Kim, Park");

  // The arrival of session 2 closed session 1, so that one is returned; session 2 has neither a
  // successor nor the log's end tag and is held back.
  Read open = read(chatLog(three, false));
  ASSERT_EQ(open.kind, 3);
  ASSERT_EQ(open.result->sessions.size(), 1u);
  EXPECT_EQ(open.result->sessions[0].sessionId, 1);

  // Starting from session 2 leaves out session 1, and the text holds the one message of session 2
  // alone.
  Read later = read(chatLog(three), 2);
  ASSERT_EQ(later.kind, 3);
  ASSERT_EQ(later.result->sessions.size(), 1u);
  EXPECT_EQ(later.result->sessions[0].sessionId, 2);
  EXPECT_EQ(later.result->sessions[0].text, "Kim : bye\n");
}

TEST_F(ChatLog, TextsOutsideMessagesAndSkippedElements) {
  // The Leave and File elements carry the same session number as the messages, yet their texts
  // must not get into the session, nor may they split it in two.
  std::string body = message(1, "Kim", "Lee", "kept") +
                     "<Leave SessionID=\"1\"><User FriendlyName=\"Kim\"/><Text>left</Text></Leave>"
                     "<File SessionID=\"1\"><Text>file</Text></File>"
                     "<Application><Text>app</Text></Application>" +
                     message(1, "Lee", "Kim", "a &amp; b");
  Read r = read(chatLog(body));
  ASSERT_EQ(r.kind, 3) << r.error;
  ASSERT_EQ(r.result->sessions.size(), 1u);
  // Entities stay as they stand.
  EXPECT_EQ(r.result->sessions[0].text, "Kim : kept\nLee : a &amp; b\n");
  EXPECT_EQ(r.result->sessions[0].participants, "Kim, Lee");
}

TEST_F(ChatLog, KindFollowsDateTimeAttributesAndInvitations) {
  // Separate Date and Time attributes give 3, a single DateTime gives 2, and so does an invitation
  // that has no time at all.
  const struct {
    std::string body;
    int kind;
  } kCases[] = {
      {message(1, "a", "b", "x"), 3},
      {"<Message DateTime=\"2007-12-31T03:04:05Z\" SessionID=\"1\"><From><User FriendlyName=\"a\"/></From>"
       "<Text>x</Text></Message>",
       2},
      {"<Invitation SessionID=\"1\"><From><User FriendlyName=\"a\"/></From><Text>come</Text></Invitation>", 2},
  };
  for (const auto& c : kCases) {
    Read r = read(chatLog(c.body));
    EXPECT_EQ(r.kind, c.kind) << c.body << r.error;
  }
}

TEST_F(ChatLog, TimeStamps) {
  // 3 in the afternoon becomes 15, while the same time without the word is kept and only padded:
  // 3:04:05 gives 030405.
  EXPECT_EQ(chatTimeStamp("2007-12-31", kAfternoon + " 3:04:05"), "20071231150405");
  EXPECT_EQ(chatTimeStamp("2007-12-31", "3:04:05"), "20071231030405");
  EXPECT_EQ(chatTimeStamp("2007--12-31", "13:04:05"), "20071231130405");  // empty pieces dropped
  // Pieces that do not split as expected give fourteen zeros, so the stamp keeps its width.
  EXPECT_EQ(chatTimeStamp("2007/12/31", "3:04"), "00000000000000");
  Read r = read(chatLog(message(1, "a", "b", "x", "2007-12-31", "3:04:05") +
                        message(1, "a", "b", "y", "2007-12-31", kAfternoon + " 3:04:06")));
  ASSERT_EQ(r.kind, 3);
  // The start comes from the session's first message and the end from its last: 3:04:05 stays
  // 030405, the afternoon's 3:04:06 becomes 150406.
  EXPECT_EQ(r.result->sessions[0].startTime, "20071231030405");
  EXPECT_EQ(r.result->sessions[0].endTime, "20071231150406");
}

TEST_F(ChatLog, KoreanIsConvertedAndCutToTheLimit) {
  const std::string name = "\xED\x99\x8D";                   // 홍
  const std::string words = "\xED\x95\x9C\xEA\xB8\x80";      // 한글
  Read r = read(chatLog(message(1, name, "b", words)));
  ASSERT_EQ(r.kind, 3);
  // Names and texts come out in CP949, where a Hangul syllable takes two bytes instead of the
  // three of UTF-8.
  EXPECT_EQ(r.result->sessions[0].participants, fixtures::cp949(name) + ", b");
  EXPECT_EQ(r.result->sessions[0].text, fixtures::cp949(name + " : " + words + "\n"));
  // The uncut line would be 505 bytes: "a : ", 500 letters and the newline. The stored length must
  // follow the cut text, not the original.
  Read cut = read(chatLog(message(1, "a", "b", std::string(500, 'x'))), 0, 100);
  ASSERT_EQ(cut.kind, 3);
  EXPECT_LE(cut.result->sessions[0].text.size(), 100u);
  EXPECT_EQ(cut.result->sessions[0].textLength, static_cast<int>(cut.result->sessions[0].text.size()));
}

TEST_F(ChatLog, OtherTextsAndFailures) {
  // XML that is no chat log gives kind 1 and fills texts instead of sessions, with the elements'
  // texts joined by a newline.
  Read plain = read("<?xml version=\"1.0\"?><note><to>Tove</to><body>Don't forget</body></note>");
  ASSERT_EQ(plain.kind, 1) << plain.error;
  ASSERT_EQ(plain.result->texts.size(), 1u);
  EXPECT_EQ(plain.result->texts[0], "Tove\nDon't forget");
  // A sound log without messages is no failure: it returns 0 with a text, where the broken tag
  // below returns -1 even though a good message precedes it.
  Read none = read(chatLog(""));
  EXPECT_EQ(none.kind, 0);
  EXPECT_EQ(none.error, "No result");
  Read broken = read(chatLog(message(1, "a", "b", "x") + "<Message SessionID=\"2\" !bad>"));
  EXPECT_EQ(broken.kind, -1);
  EXPECT_EQ(broken.error, "Error in XMLChatReader");
  char err[64] = "untouched";
  std::unique_ptr<ChatLogResult> result;
  // Empty input also returns 0 but, unlike the log without messages, leaves the caller's error
  // buffer as it was.
  EXPECT_EQ(XMLChatReader(err, nullptr, 0, 100, 0, result), 0);
  EXPECT_STREQ(err, "untouched");
  // The length is given because the literal would otherwise end at its NUL byte, the very byte
  // that makes the input binary.
  Read binary = read(std::string("a\0b", 3));
  EXPECT_EQ(binary.kind, -1);
  EXPECT_EQ(binary.error, "HTML2TEXT : Binary input");
}

TEST_F(ChatFile, KindFromTheFirst300Bytes) {
  const struct {
    std::string bytes;
    int kind;
  } kCases[] = {
      {"<?xml version=\"1.0\"?><note/>", 1},
      {chatLog(message(1, "a", "b", "x")), 3},
      {"<Log FirstSessionID=\"1\"><Message DateTime=\"x\" SessionID=\"1\"/></Log>", 2},
      {std::string(300, ' ') + chatLog(message(1, "a", "b", "x")), 1},
  };
  char err[HWZI_ERRBUF_SIZE];
  // In the last case 300 spaces push the log past the bytes that are looked at, so a real chat log
  // is taken for other XML.
  for (const auto& c : kCases) {
    int kind = 0;
    ASSERT_EQ(isMessengerChatLog(err, write("a.xml", c.bytes).c_str(), &kind), 0) << err;
    EXPECT_EQ(kind, c.kind) << c.bytes;
  }
  int kind = 0;
  EXPECT_EQ(isMessengerChatLog(err, (dir_ + "/missing.xml").c_str(), &kind), 1);
  EXPECT_STREQ(err, "No such file or directory");
  // A FIFO is refused at once instead of blocking the reader.
  std::string fifo = dir_ + "/pipe.xml";
  // Nobody opens the other end, so an ordinary open for reading would never return.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(isMessengerChatLog(err, fifo.c_str(), &kind), 1);
}

// The reader's debug lines (each session number, each date and time) go
// to the engine's log, never to standard output: with a pipe there whose
// reader is gone, a write would end the indexer with SIGPIPE.
TEST_F(ChatFile, DebugLinesGoToTheEngineLogNotToStandardOutput) {
  setProgramFolder(dir_);
  useLog = true;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Output buffered earlier must leave now, or it would land in the pipe and be taken for the
  // reader's.
  fflush(stdout);
  int saved = dup(1);
  dup2(fds[1], 1);
  // Descriptor 1 is now the only write end. Restoring the saved one closes it, and the pipe then
  // reports its end instead of waiting for more.
  close(fds[1]);
  Read r = read(chatLog(message(1, "a", "b", "x") + message(2, "a", "b", "y", "2008-02-14", "4:29:05")));
  // Anything the reader left in the stdio buffer has to reach the pipe before the real output
  // returns, or the check would miss it.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  setProgramFolder("");
  EXPECT_EQ(r.kind, 3);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char buffer[64];
  // The system call, not the helper of the same name above. An empty pipe gives 0 or, without
  // blocking, -1; a single stray byte would give 1.
  EXPECT_LE(::read(fds[0], buffer, sizeof buffer), 0);
  close(fds[0]);
  std::ifstream in(dir_ + "/temp/hwz.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line : {"SessionID = 1\n", "Date - 2007-12-31, Time - 3:04:05\n", "SessionID = 2\n",
                           "Date - 2008-02-14, Time - 4:29:05\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
}

}  // namespace
