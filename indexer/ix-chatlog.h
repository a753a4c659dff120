// The chat log indexer: messenger XML logs in the chat folders become the
// records of the table CHAT (volume file), one per conversation session,
// KEY the log's path, "\" and the session number. A log is read again
// only when its modification time differs from the MOD_TIME stored with
// its sessions, and then only from its last stored session on: that one is
// updated (it may have grown), the newer ones are inserted, the older ones
// are not touched.
//
// The chat folders are our own setting: the ";"-list CHAT_LOG_FOLDERS
// under SOFTWARE\TQV\Config\Index (HKLM), each folder with its %NAME%
// parts expanded; when it names none, "<home>/My Documents/받은 파일".
//
// Invariants: every write of a log's sessions happens under
// indexWriteMutex (the file indexer's route holds it already); each
// thread uses its own table set; engine failures end the file with 1
// after their log line, and the sessions written before stay.
#ifndef INDEXER_IX_CHATLOG_H
#define INDEXER_IX_CHATLOG_H

#include <string>
#include <vector>

#include "platform/config/registry-values.h"

class TS_TableSet;
struct IndexSources;

#define CHAT_FOLDERS_VALUE kRegChatLogFolders
#define CHAT_SESSION_ROOM 60000

// 0 when the pass ran to its end, -1 when it ended at a checkpoint.
int indexChatBulk();
// 0 done or not an XML file, 1 lock failure, -1 the pass must end.
int indexChatConditional(TS_TableSet& tables, const char* path, int mode);
// 0 stored or unchanged, 1 failed, -1 the pass must end. action 3 writes
// the trace line ("T: " or "B: " and the path), 0 does not.
int indexChatLog(TS_TableSet& tables, const char* path, int action, int mode);

// The chat folders (see above); always 0.
int getChatFolders(char* err, std::vector<std::string>& out);
int getMessengerLogFolders(char* err, std::vector<std::string>& out);
// No OnMate on this system: an empty list.
int getOnMateLogFolders(char* err, std::vector<std::string>& out);

// Deletes the CHAT records written before start whose log is gone: 0, or
// -1 when ended at a checkpoint.
int deleteFormerChatRecords(TS_TableSet& tables, const std::string& start);
// The part of the key before its last "\" names a file that is not there.
bool isChatLogGone(const std::string& key);

// The pattern of every session of a log: "KEY = '" + the escaped path +
// "\\\\*'".
std::string chatSessionPattern(const std::string& path);

// Puts the bulk pass, the real-time call and the folder list into the
// threads' record.
void bindChatIndexer(IndexSources& sources);

#endif
