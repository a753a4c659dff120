// Media information through the media program (see indexer/ix-media.h).
#include "indexer/ix-media.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/iz-text.h"
#include "indexer/media/mf-run.h"
#include "platform/config/registry-values.h"
#include "sys/sy-clock.h"
#include "sys/sy-spawn.h"
#include "websupport/ws-reg.h"

extern char** environ;

namespace {

std::atomic<int64_t> deadlineMs{MEDIA_DEADLINE_MS};
std::atomic<bool> idleChild{true};

void setErr(char* err, const char* text) { snprintf(err, HWZI_ERRBUF_SIZE, "%s", text); }

// The media program reads files from outside and needs nothing of the
// indexer's environment, so it gets none of it, as the filter daemon's
// workers get none: only its own TQV_MF_ settings. (A sanitizer's options
// in the environment, say, would turn on the exit-time leak check, whose
// ptrace the program's system-call filter forbids.)
std::vector<char*> mediaEnvironment() {
  std::vector<char*> env = environmentWithPrefix("TQV_MF_");
  env.push_back(nullptr);
  return env;
}

// A program that failed its first request is given this long to end by
// itself (as one that does not serve does) before it is killed.
constexpr int kFirstAnswerGraceMs = 200;
constexpr int kEndPollMs = 5;

// The media program kept for the calling thread's requests ("TQV-MF
// --serve"), on one socket of a pair as its standard input and output: a
// request costs a write and the answer's reads, not a program start.
struct MediaServer {
  pid_t pid = -1;
  int socket = -1;
  int served = 0;
  std::string program;

  // Ends the program: told by the end of its input and waited for, or
  // killed first when it failed a request. true when it had ended by
  // itself with an exit status (a program that does not serve does so).
  // graceMs: how long it may take to end by itself before it is killed.
  bool end(bool killIt, int graceMs = 0) {
    if (pid <= 0) return false;
    if (socket >= 0) close(socket);
    socket = -1;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    for (int64_t until = sy_clock_ms() + graceMs; r == 0 && sy_clock_ms() < until; r = waitpid(pid, &status, WNOHANG))
      sy_sleep_ms(kEndPollMs);
    bool exited = r == pid && WIFEXITED(status);
    if (r != pid) {
      if (killIt) kill(pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid = -1;
    served = 0;
    return exited;
  }
  ~MediaServer() { end(false); }
};
thread_local MediaServer server;
std::atomic<bool> serving{true};

// Media programs found not to serve ("--serve"), by path.
std::mutex notServingLock;
std::set<std::string> notServing;
bool servesRequests(const std::string& program) {
  std::lock_guard<std::mutex> l(notServingLock);
  return notServing.count(program) == 0;
}
void markNotServing(const std::string& program) {
  std::lock_guard<std::mutex> l(notServingLock);
  notServing.insert(program);
}

// A new media program: pid, with *socket the parent's end (standard
// input and output of the child for a server, its standard output else);
// -1 when it cannot start.
pid_t startMedia(const std::vector<std::string>& argv, bool asServer, int* socket) {
  int fds[2];
  if (asServer ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 : pipe2(fds, O_CLOEXEC) != 0) return -1;
  int parentEnd = fds[0];
  int childEnd = fds[1];
  // A server reads and writes its socket as standard input and output; a
  // one-shot run writes the pipe and reads nothing.
  const T_SPAWN_FD plan_fds[] = {{1, childEnd}, {0, asServer ? childEnd : SY_SPAWN_DEVNULL}, {2, SY_SPAWN_DEVNULL}};
  const T_SPAWN_PLAN plan = {plan_fds, 3, SY_SPAWN_KEEP_ALL, nullptr, false, false, nullptr};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  std::vector<char*> env = mediaEnvironment();
  int rc = sy_spawn(&pid, argv[0].c_str(), args.data(), env.data(), &plan);
  close(childEnd);
  if (rc != 0) {
    close(parentEnd);
    return -1;
  }
  if (idleChild.load(std::memory_order_relaxed)) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
  *socket = parentEnd;
  return pid;
}

// Sends one request to the thread's server, started when there is none:
// false when it cannot be started or taken the request.
bool sendToServer(const std::vector<std::string>& argv) {
  if (server.pid > 0 && server.program != argv[0]) server.end(false);
  std::string frame(4, '\0');
  for (size_t i = 1; i < argv.size(); i++) frame += argv[i] + '\0';
  uint32_t n = static_cast<uint32_t>(frame.size() - 4);
  for (int i = 0; i < 4; i++) frame[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  for (int attempt = 0; attempt < 2; attempt++) {
    if (server.pid <= 0) {
      server.pid = startMedia({argv[0], "--serve"}, true, &server.socket);
      if (server.pid <= 0) return false;
      server.program = argv[0];
    }
    size_t sent = 0;
    while (sent < frame.size()) {
      ssize_t w = send(server.socket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      sent += static_cast<size_t>(w);
    }
    if (sent == frame.size()) return true;
    // A program that ended since its last answer (its request count, a
    // signal) is started again once.
    server.end(true);
  }
  return false;
}

// Runs the program with argv (on the thread's server, or a program of its
// own for this request alone) and reads its answer until "<EOF>"
// after the marker, each read into the work buffer's staging area and
// appended to the text at work + at (room bytes, a NUL after the text): 0
// with the text after the marker in *text, or -1 with prefix + the reason.
int runMedia(char* err, MediaWork& work, size_t at, size_t room, const std::vector<std::string>& argv,
             const char* marker, const char* prefix, const char* markerError, std::string& text,
             bool mayServe = true) {
  text.clear();
  memset(work.data, 0, MEDIA_WORK_SIZE);
  char* region = work.data + at;
  char* staging = work.data + MEDIA_STAGING_AT;
  size_t used = 0;
  const bool persistent = mayServe && serving.load(std::memory_order_relaxed) && servesRequests(argv[0]);
  bool fresh = false;  // the request is a new program's first
  int fd = -1;
  pid_t pid = -1;
  if (persistent) {
    fresh = server.pid <= 0 || server.served == 0;
    if (!sendToServer(argv)) {
      // A program that ends before it takes a request does not serve, or
      // cannot start: asked the old way, which says which.
      int r = runMedia(err, work, at, room, argv, marker, prefix, markerError, text, false);
      if (r == 0) markNotServing(argv[0]);
      return r;
    }
    fd = server.socket;
  } else {
    pid = startMedia(argv, false, &fd);
    if (pid < 0) {
      snprintf(err, HWZI_ERRBUF_SIZE, "%s::CreateProcess error", prefix);
      return -1;
    }
  }

  size_t markerLength = strlen(marker);
  bool marked = false, done = false, failed = false, full = false;
  std::string over;         // once the room is full: the last bytes seen
  size_t overFromRoom = 0;  // how many of them are the room's last bytes
  int64_t end = sy_clock_ms() + deadlineMs.load(std::memory_order_relaxed);
  const char* reason = "ReadFile error";
  while (!done && !failed) {
    int64_t left = end - sy_clock_ms();
    if (left <= 0) {
      reason = "time-out";
      failed = true;
      break;
    }
    struct pollfd p = {fd, POLLIN, 0};
    int64_t waitMs = sy_clock_real_us(left) / 1000 + 1;
    int n = poll(&p, 1, static_cast<int>(waitMs > 1000 ? 1000 : waitMs));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    ssize_t r = read(fd, staging, MEDIA_STAGING_SIZE);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      failed = true;  // the pipe ended before "<EOF>"
      break;
    }
    size_t piece = static_cast<size_t>(r);
    if (full) {
      // Past the room the text is cut; "<EOF>" is still looked for in the
      // last bytes seen and this piece.
      over.append(staging, piece);
      size_t eof = over.find("<EOF>");
      if (eof != std::string::npos) {
        // An "<EOF>" that began inside the room ends the text there.
        if (eof < overFromRoom) used -= overFromRoom - eof;
        region[used] = '\0';
        done = true;
      } else if (over.size() > 4) {
        size_t removed = over.size() - 4;
        over.erase(0, removed);
        overFromRoom = overFromRoom > removed ? overFromRoom - removed : 0;
      }
      continue;
    }
    size_t take = std::min(piece, room - 1 - used);
    memcpy(region + used, staging, take);
    used += take;
    region[used] = '\0';
    if (!marked) {
      const char* found = static_cast<const char*>(memmem(region, used, marker, markerLength));
      if (found == nullptr) {
        if (used >= MEDIA_MARKER_WAIT) {
          reason = markerError;
          failed = true;
        } else if (memmem(region, used, "<EOF>", 5) != nullptr) {
          // A serving program answers a failure with "<EOF>" alone, as a
          // program of its own ends without an answer.
          failed = true;
        }
        continue;
      }
      size_t skip = static_cast<size_t>(found - region) + markerLength;
      memmove(region, region + skip, used - skip);
      used -= skip;
      region[used] = '\0';
      marked = true;
      // What the room could not take before the marker was dropped.
      size_t more = std::min(piece - take, room - 1 - used);
      memcpy(region + used, staging + take, more);
      used += more;
      take += more;
      region[used] = '\0';
    }
    const char* eof = static_cast<const char*>(memmem(region, used, "<EOF>", 5));
    if (eof != nullptr) {
      used = static_cast<size_t>(eof - region);
      region[used] = '\0';
      done = true;
    } else if (take < piece) {
      full = true;
      overFromRoom = std::min(used, static_cast<size_t>(4));
      over.assign(region + used - overFromRoom, overFromRoom);
      over.append(staging + take, piece - take);
      size_t at = over.find("<EOF>");
      if (at != std::string::npos) {
        if (at < overFromRoom) used -= overFromRoom - at;
        region[used] = '\0';
        done = true;
      }
    }
  }
  if (persistent) {
    // A program that failed a request may be stuck in it, or have written
    // more than its answer: it is not asked again.
    bool exited = false;
    if (!done)
      exited = server.end(true, fresh ? kFirstAnswerGraceMs : 0);
    else if (++server.served >= MF_SERVE_REQUESTS)
      server.end(false);
    // A program that does not serve (another media program in its place)
    // answers its first request wrongly and ends by itself: asked the old
    // way, it is from then on asked that way only when it answers so. A
    // program that hung, or was killed, is not asked again.
    if (!done && fresh && exited) {
      int r = runMedia(err, work, at, room, argv, marker, prefix, markerError, text, false);
      if (r == 0) markNotServing(argv[0]);
      return r;
    }
  } else {
    close(fd);
    // The child is ended (when it still runs) and always waited for.
    if (!done) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!done) {
    snprintf(err, HWZI_ERRBUF_SIZE, "%s::%s", prefix, reason);
    return -1;
  }
  text.assign(region, used);
  return 0;
}

// The caller's work buffer, or one of the call's own.
struct WorkScope {
  MediaWork own;
  MediaWork* work = nullptr;
  int take(char* err, MediaWork* given) {
    work = given;
    if (work == nullptr) {
      if (mmfCreateHandle(err, &own) != 0) return -1;
      work = &own;
    }
    return 0;
  }
  ~WorkScope() { mmfDestroyHandle(&own); }
};

int fieldNumber(const std::vector<std::string>& f, size_t i) {
  if (i >= f.size() || f[i].empty() || f[i][0] == '\t') return 0;
  return atoi(f[i].c_str());
}

}  // namespace

void setMediaDeadlineForTests(int64_t ms) { deadlineMs.store(ms > 0 ? ms : MEDIA_DEADLINE_MS); }

void setMediaIdlePriorityForTests(bool idle) { idleChild.store(idle); }

void setMediaServingForTests(bool on) {
  serving.store(on);
  server.end(false);
  std::lock_guard<std::mutex> l(notServingLock);
  notServing.clear();
}

pid_t mediaServerPid() { return server.pid; }

std::string installedProgramPath(const char* name) {
  char value[1025] = "";
  uint32_t type = 0, size = sizeof value - 1;
  if (GetRegValue("SOFTWARE\\TQV", kRegAppPath, &type, value, &size, 0) == 0 && value[0] != '\0') {
    std::string v(value, strnlen(value, sizeof value - 1));
    if (v.back() != '/') v += '/';
    return (v + name).substr(0, 1024);
  }
  return joinPath(programFolder(), name);
}

std::string mediaProgramPath() { return installedProgramPath("TQV-MF"); }

std::vector<char*> environmentWithPrefix(const char* prefix) {
  std::vector<char*> env;
  size_t n = strlen(prefix);
  for (char** e = environ; *e != nullptr; e++)
    if (strncmp(*e, prefix, n) == 0) env.push_back(*e);
  return env;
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

int mmfCreateHandle(char* err, MediaWork* out) {
  out->data = static_cast<char*>(calloc(1, MEDIA_WORK_SIZE));
  if (out->data == nullptr) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot allocate %d bytes (C0101)", MEDIA_WORK_SIZE);
    return -1;
  }
  return 0;
}

void mmfDestroyHandle(MediaWork* work) {
  free(work->data);
  work->data = nullptr;
}

int GetInfo(char* err, const std::string& program, int mode, const std::string& input, std::string& answer,
            MediaWork* work) {
  static const char* const kSwitches[] = {"-U", "-I", "-A", "-V"};
  if (mode < 0 || mode > 3) {
    snprintf(err, HWZI_ERRBUF_SIZE, "Invalid media type(nType = %d) (C9998)", mode);
    return -1;
  }
  WorkScope scope;
  if (scope.take(err, work) != 0) return -1;
  std::string text;
  if (runMedia(err, *scope.work, 0, MEDIA_ANSWER_MAX, {program, kSwitches[mode], input}, "<BODY>|#||#|",
               "GetInfo", "mmf filter error ", text) != 0)
    return -1;
  // The answer keeps the separator that follows "<BODY>".
  answer = "|#||#|" + text;
  return 0;
}

int Thumbnail(char* err, const std::string& program, const std::string& input, int offset, int width, int height,
              std::string& picture, const char* output, MediaWork* work) {
  picture.clear();
  if (offset < 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "Invalid offset_time [%d<0]", offset);
    return -1;
  }
  if (width <= 0 && height <= 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "Invalid frame size [size = %dx%d]", width, height);
    return -1;
  }
  WorkScope scope;
  if (scope.take(err, work) != 0) return -1;
  const bool file = output != nullptr;
  std::vector<std::string> argv = {program, "-i", input, "-o", file ? output : "NULL", "-s", std::to_string(offset),
                                   "-w", std::to_string(width), "-h", std::to_string(height)};
  std::string text;
  if (file)
    return runMedia(err, *scope.work, 0, MEDIA_ANSWER_MAX, argv, "<BODY>OK!", "Thumbnail",
                    "mmf filter error (file)", text);
  if (runMedia(err, *scope.work, MEDIA_BASE64_AT, MEDIA_BASE64_MAX, argv, "<BODY>==ENCODED BY BASE64==",
               "Thumbnail", "mmf filter error (buffer)", text) != 0)
    return -1;
  if (text.empty()) {
    setErr(err, "Thumbnail::Thumbnail image is empty!!");
    return -1;
  }
  // Decoded into a block of the text's length, then to the buffer's start.
  std::string block(text.size() + 4, '\0');
  char* end = nullptr;
  unsigned length = 0;
  if (base64Decode(err, block.data(), reinterpret_cast<const unsigned char*>(text.data()),
                   static_cast<int>(text.size()), &end, static_cast<int>(block.size()), &length) != 0)
    return -1;
  memcpy(scope.work->data, block.data(), length);
  picture.assign(scope.work->data, length);
  return 0;
}

int getMediaInfo(char* err, const char* path, std::string& answer, size_t answerSize, int* width, int* height,
                 int* runningTime, const char* code, std::string& thumbnail) {
  std::string program = mediaProgramPath();
  thumbnail.clear();
  MediaWork work;
  if (mmfCreateHandle(err, &work) != 0) {
    writeLog(std::string("\tMMF cannot create handle: ") + err, true, true);
    return -1;
  }
  int result = -1;
  std::string text;
  if (GetInfo(err, program, 0, path, text, &work) != 0) {
    writeLog(std::string("\tMMF cannot get meta information: ") + err, true, true);
  } else {
    if (!text.empty()) {
      answer = answerSize > 0 && text.size() >= answerSize ? text.substr(0, answerSize - 1) : text;
      parseMediaInfo(text, width, height, runningTime);
    }
    result = 1;
  }
  if (code != nullptr && strcmp(code, "3") == 0) {
    if (Thumbnail(err, program, path, 10, 160, 120, thumbnail, nullptr, &work) != 0) {
      writeLog(std::string("\tMMF Error: ") + err, true, true);
      thumbnail.clear();
    } else {
      result = result == -1 ? 2 : 0;
    }
  }
  mmfDestroyHandle(&work);
  return result;
}
