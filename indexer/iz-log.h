// The indexing log and the program folder every relative path of the
// indexing engine is resolved against.
//
// The log is "<program folder>/temp/hwz.log" with one backup "hwz1.log".
// Every entry is appended, and the file rotated past 10,485,760 bytes, under
// one process mutex, so two threads never rotate at once and a fresh backup
// is never deleted by a second rotation. The file stays open from entry to
// entry (a new one is made 0600): one removed is made anew at the next
// entry, one another process rotated is left for the log's name at most a
// second later. The log writer never reports a failure: a log that cannot
// be opened is simply not written.
//
// The program folder is the folder of /proc/self/exe, never the current
// directory; tests set it to a temporary folder.
#ifndef INDEXER_IZ_LOG_H
#define INDEXER_IZ_LOG_H

#include <time.h>

#include <string>

// Process-wide switch; writeLog writes nothing while it is off.
extern bool useLog;

// The folder of the running program (no trailing '/').
std::string programFolder();
// Test seam: replaces the program folder; empty restores the real one.
void setProgramFolder(const std::string& folder);
// "<program folder>/temp", created (0700) on demand by the log writer.
std::string programTempFolder();

// The room of a line its caller formats for the log with a path in it; an
// error text taken from such a line for a caller's buffer is cut to that
// buffer's size.
constexpr int kLogLineSize = 2048;

// Appends text, after a local time stamp when stamp is set and followed by a
// line end when newline is set.
void writeLog(const std::string& text, bool stamp, bool newline);

// While a LogBlock lives on a thread, that thread's entries are gathered
// and appended together when the (outermost) block ends, so that the lines
// of one item stay together in the log when several threads write it.
class LogBlock {
 public:
  LogBlock();
  ~LogBlock();
  LogBlock(const LogBlock&) = delete;
  LogBlock& operator=(const LogBlock&) = delete;
  // The entries gathered so far, no longer to be written by this block
  // (an inner block gives nothing: its entries are its outer block's).
  std::string take();

 private:
  bool outer_;
};

// Appends the entries the calling thread's open block gathered so far, in
// one write, and lets the block go on gathering; nothing without a block.
// For a block that spans several steps whose entries must reach the file
// before what follows a step (a reply sent, a change made).
void flushLogBlock();

// Entries made before (their stamps and line ends included), written as
// writeLog writes one.
void writeLogEntries(const std::string& entries);

// The stamp "YYYYMMDD:HHMMSS " of a broken-down time.
std::string formatLogStamp(const struct tm& t);

#endif
