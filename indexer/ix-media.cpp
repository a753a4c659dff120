// Media information through the media program (see indexer/ix-media.h).
#include "indexer/ix-media.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/iz-text.h"
#include "sys/sy-clock.h"
#include "websupport/ws-reg.h"

extern char** environ;

namespace {

std::atomic<int64_t> deadlineMs{MEDIA_DEADLINE_MS};
std::atomic<bool> idleChild{true};

void setErr(char* err, const char* text) { snprintf(err, 1024, "%s", text); }

// The media program reads files from outside and needs nothing of the
// indexer's environment, so it gets none of it, as the filter daemon's
// workers get none: only its own TQV_MF_ settings. (A sanitizer's options
// in the environment, say, would turn on the exit-time leak check, whose
// ptrace the program's system-call filter forbids.)
std::vector<char*> mediaEnvironment() {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; e++)
    if (strncmp(*e, "TQV_MF_", 7) == 0) env.push_back(*e);
  env.push_back(nullptr);
  return env;
}

// Runs the program with argv and reads its standard output until "<EOF>"
// after the marker: 0 with the text after the marker, or -1 with
// prefix + the reason.
int runMedia(char* err, const std::vector<std::string>& argv, const char* marker, size_t room, const char* prefix,
             const char* markerError, std::string& text) {
  text.clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    snprintf(err, 1024, "%s::cannot create pipe", prefix);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  std::vector<char*> env = mediaEnvironment();
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    snprintf(err, 1024, "%s::CreateProcess error", prefix);
    return -1;
  }
  if (idleChild.load(std::memory_order_relaxed)) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
  std::string got;
  size_t markerLength = strlen(marker);
  bool marked = false, done = false, failed = false;
  int64_t end = sy_clock_ms() + deadlineMs.load(std::memory_order_relaxed);
  const char* reason = "ReadFile error";
  while (!done && !failed) {
    int64_t left = end - sy_clock_ms();
    if (left <= 0) {
      reason = "time-out";
      failed = true;
      break;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    int64_t waitMs = sy_clock_real_us(left) / 1000 + 1;
    int n = poll(&p, 1, static_cast<int>(waitMs > 1000 ? 1000 : waitMs));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char piece[1024];
    ssize_t r = read(fds[0], piece, sizeof piece);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      failed = true;  // the pipe ended before "<EOF>"
      break;
    }
    if (got.size() < room + markerLength + 8) got.append(piece, static_cast<size_t>(r));
    if (!marked) {
      size_t at = got.find(marker);
      if (at == std::string::npos) {
        if (got.size() >= MEDIA_MARKER_WAIT) {
          reason = markerError;
          failed = true;
        }
        continue;
      }
      got.erase(0, at + markerLength);
      marked = true;
    }
    size_t eof = got.find("<EOF>");
    if (eof != std::string::npos) {
      got.resize(eof);
      done = true;
    }
  }
  close(fds[0]);
  // The child is ended (when it still runs) and always waited for.
  if (!done) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!done) {
    snprintf(err, 1024, "%s::%s", prefix, reason);
    return -1;
  }
  text = got.size() > room ? got.substr(0, room) : got;
  return 0;
}

int fieldNumber(const std::vector<std::string>& f, size_t i) {
  if (i >= f.size() || f[i].empty() || f[i][0] == '\t') return 0;
  return atoi(f[i].c_str());
}

}  // namespace

void setMediaDeadlineForTests(int64_t ms) { deadlineMs.store(ms > 0 ? ms : MEDIA_DEADLINE_MS); }

void setMediaIdlePriorityForTests(bool idle) { idleChild.store(idle); }

std::string mediaProgramPath() {
  char value[1025] = "";
  uint32_t type = 0, size = sizeof value - 1;
  if (GetRegValue("SOFTWARE\\TQV", "app_path", &type, value, &size, 0) == 0 && value[0] != '\0') {
    std::string v(value, strnlen(value, sizeof value - 1));
    if (v.back() != '/') v += '/';
    return (v + "TQV-MF").substr(0, 1024);
  }
  return joinPath(programFolder(), "TQV-MF");
}

void parseMediaInfo(const std::string& answer, int* width, int* height, int* runningTime) {
  std::vector<std::string> f;
  static const std::string kSep = "|#||#|";
  size_t pos = 0;
  while (pos <= answer.size()) {
    size_t next = answer.find(kSep, pos);
    std::string piece = answer.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (!piece.empty()) f.push_back(piece);
    if (next == std::string::npos) break;
    pos = next + kSep.size();
  }
  if (f.empty()) return;
  if (f[0] == "IMAGE") {
    *width = fieldNumber(f, 4);
    *height = fieldNumber(f, 5);
    *runningTime = 0;
  } else if (f[0] == "AUDIO") {
    *width = *height = 0;
    *runningTime = fieldNumber(f, 14);
  } else if (f[0] == "VIDEO") {
    *width = fieldNumber(f, 5);
    *height = fieldNumber(f, 6);
    *runningTime = fieldNumber(f, 3);
  }
}

int GetInfo(char* err, const std::string& program, int mode, const std::string& input, std::string& answer) {
  static const char* const kSwitches[] = {"-U", "-I", "-A", "-V"};
  if (mode < 0 || mode > 3) {
    snprintf(err, 1024, "Invalid media type(nType = %d) (C9998)", mode);
    return -1;
  }
  std::string text;
  if (runMedia(err, {program, kSwitches[mode], input}, "<BODY>|#||#|", MEDIA_ANSWER_MAX, "GetInfo",
               "mmf filter error ", text) != 0)
    return -1;
  // The answer keeps the separator that follows "<BODY>".
  answer = "|#||#|" + text;
  return 0;
}

int Thumbnail(char* err, const std::string& program, const std::string& input, int offset, int width, int height,
              std::string& picture) {
  picture.clear();
  if (offset < 0) {
    snprintf(err, 1024, "Invalid offset_time [%d<0]", offset);
    return -1;
  }
  if (width <= 0 && height <= 0) {
    snprintf(err, 1024, "Invalid frame size [size = %dx%d]", width, height);
    return -1;
  }
  std::string text;
  if (runMedia(err,
               {program, "-i", input, "-o", "NULL", "-s", std::to_string(offset), "-w", std::to_string(width), "-h",
                std::to_string(height)},
               "<BODY>==ENCODED BY BASE64==", MEDIA_BASE64_MAX, "Thumbnail", "mmf filter error (buffer)", text) != 0)
    return -1;
  if (text.empty()) {
    setErr(err, "Thumbnail::Thumbnail image is empty!!");
    return -1;
  }
  std::string out(text.size() + 4, '\0');
  char* end = nullptr;
  unsigned length = 0;
  if (base64Decode(err, out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                   &end, static_cast<int>(out.size()), &length) != 0)
    return -1;
  out.resize(length);
  picture = out;
  return 0;
}

int getMediaInfo(char* err, const char* path, std::string& answer, size_t answerSize, int* width, int* height,
                 int* runningTime, const char* code, std::string& thumbnail) {
  std::string program = mediaProgramPath();
  int result = -1;
  std::string text;
  if (GetInfo(err, program, 0, path, text) != 0) {
    writeLog(std::string("\tMMF cannot get meta information: ") + err, true, true);
  } else {
    if (!text.empty()) {
      answer = answerSize > 0 && text.size() >= answerSize ? text.substr(0, answerSize - 1) : text;
      parseMediaInfo(text, width, height, runningTime);
    }
    result = 1;
  }
  thumbnail.clear();
  if (code != nullptr && strcmp(code, "3") == 0) {
    if (Thumbnail(err, program, path, 10, 160, 120, thumbnail) != 0) {
      writeLog(std::string("\tMMF Error: ") + err, true, true);
      thumbnail.clear();
    } else {
      result = result == -1 ? 2 : 0;
    }
  }
  return result;
}
