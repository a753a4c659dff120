// A gateway program's own log file.
//
// Lines carry the local time and the process id. The file is made 0600 and
// opened without following a link; the secret the program was given is
// registered with the log, and any line that would carry it carries "***"
// instead, so that a message echoing a connection text cannot leak it.
// Several threads (an agent's connections) write whole lines under one
// lock. A log that cannot be opened writes nothing; the program goes on.
#ifndef MODULES_GATEWAY_COMMON_GW_LOG_H
#define MODULES_GATEWAY_COMMON_GW_LOG_H

#include <mutex>
#include <set>
#include <string>

class GwLog {
 public:
  GwLog() = default;
  ~GwLog();
  GwLog(const GwLog&) = delete;
  GwLog& operator=(const GwLog&) = delete;

  // Opens (appending) the file that the log name stands for (gw-places.h).
  bool open(const std::string& name, std::string* err);
  // A text no line may show.
  void hide(const std::string& secret);
  void line(const std::string& text);
  bool is_open() const { return fd_ >= 0; }

 private:
  std::mutex lock_;
  int fd_ = -1;
  std::set<std::string> hidden_;
};

// Replaces every occurrence of each hidden text in text by "***".
std::string gw_scrub(std::string text, const std::set<std::string>& hidden);

#endif
