// The messenger chat-log reader: XML logs whose root is Log with a
// FirstSessionID attribute become one entry per session (text, participants,
// first and last time stamps) in the Korean code page; any other XML or HTML
// text becomes one plain text.
//
// Invariants: the reader keeps all its state in the call and writes nothing
// to the process's standard streams (a closed pipe there must not end the
// indexer); the result belongs to the caller. Reads never go past the given
// length; attribute values are cut to fixed lengths before use.
#ifndef INDEXER_IX_CHAT_H
#define INDEXER_IX_CHAT_H

#include <memory>
#include <string>
#include <vector>

// One session of a chat log.
struct ChatSession {
  int sessionId = 0;
  std::string startTime;     // 14 digits, empty when no message had a date
  std::string endTime;
  std::string participants;  // distinct friendly names joined by ", "
  std::string text;          // "name : " and each Text content + "\n"
  int textLength = 0;
};

// kind 1: one text (texts holds it); 2: a log with date-time attributes or
// invitations; 3: a log without them (sessions hold the sessions).
struct ChatLogResult {
  int kind = 0;
  std::vector<std::string> texts;
  std::vector<ChatSession> sessions;
};

// The text's kind (1, 2 or 3) with result set; 0 with "No result" when a log
// holds no complete session (a null text gives 0 without a message); -1 with
// a message on failure.
int XMLChatReader(char* errbuf, const char* text, int length, int bodyLimit, int firstSession,
                  std::unique_ptr<ChatLogResult>& result);

// From the first 300 bytes of the file: kind 1 ordinary XML, 2 a log with
// "DateTime=", 3 a log without. 0, or 1 with the system's text.
int isMessengerChatLog(char* errbuf, const char* path, int* kind);

// The value of the tag's attribute of exactly that name, cut to size - 1
// bytes: 1, or 0 with an empty value.
int getAttribute(const std::vector<std::pair<std::string, std::string>>& attributes, const char* name,
                 std::string& value, size_t size);

// The 14-digit stamp of a Date ("2007-12-31") and Time ("[word ]3:04:05")
// pair; a part that does not split into three gives zeros. The UTF-8 word
// for afternoon in the time adds 12 hours.
std::string chatTimeStamp(const std::string& date, const std::string& time);

#endif
