// The apply's journal "<root>/update/journal": what updapply has changed
// in the installation, so that an apply cut off by a kill or a power loss
// is undone at the next start.
//
// Format (one line each, LF, every line synced before the change it names):
//   TQV-APPLY 1 <old version> <new version>
//   D <folder>     a folder about to be made (mode 0755)
//   R <path>       <path> about to be replaced; its old file is in backup/
//   A <path>       <path> about to be added (there was none)
//   DONE           every change made and the new version written
//
// Invariants: a line is in the journal, synced, before the change it names
// is made, so the journal always names at least every change made; a
// rollback (up-apply.h) undoes the lines last first and each only while
// its file is there, so it can itself be cut off and run again. A last
// line without its LF was cut off while being written: the change it
// names was never begun, and the reader drops it.
#ifndef UPDATE_UP_JOURNAL_H
#define UPDATE_UP_JOURNAL_H

#include <string>
#include <vector>

constexpr char kJournalMagic[] = "TQV-APPLY 1";
constexpr char kJournalDone[] = "DONE";

struct JournalEntry {
  char kind = 0;  // 'D', 'R' or 'A'
  std::string path;
};

struct JournalState {
  std::string oldVersion, newVersion;
  std::vector<JournalEntry> entries;
  bool done = false;
};

// Appends lines to a journal, each synced.
class JournalWriter {
 public:
  JournalWriter() = default;
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Makes the journal (none may exist) with its first line, synced, and
  // syncs its folder; false with the reason.
  bool create(const std::string& path, const std::string& oldVersion, const std::string& newVersion,
              std::string* why);
  // Appends "<kind> <path>" or "DONE" and syncs; false with the reason.
  bool add(char kind, const std::string& path, std::string* why);
  bool done(std::string* why);

 private:
  bool line(const std::string& text, std::string* why);
  int fd_ = -1;
};

// Reads a journal; false with the reason when it is missing or its first
// line is not a journal's (a journal is never guessed at).
bool readJournal(const std::string& path, JournalState* out, std::string* why);

// The text readJournal reads back (for tests and the fuzz program).
bool parseJournal(const std::string& text, JournalState* out, std::string* why);

#endif
