// The media program's requests (see indexer/media/mf-run.h).
#include "indexer/media/mf-run.h"

#include <errno.h>
#include <stdio.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "indexer/media/mf-answer.h"
#include "indexer/media/mf-audio.h"
#include "indexer/media/mf-image.h"
#include "indexer/media/mf-input.h"
#include "indexer/media/mf-video.h"
#include "src-da/wk-limit.h"

namespace {

// A decimal number of at most nine digits, or -1.
int smallNumber(const char* text) {
  // Nine digits at most keep atoi inside an int (999999999 is below 2147483647). Signs and spaces
  // are refused too, so "-5" gives -1 and a result of -1 always means no number.
  if (text == nullptr || text[0] == '\0' || strlen(text) > 9) return -1;
  for (const char* p = text; *p != '\0'; p++)
    if (*p < '0' || *p > '9') return -1;
  return atoi(text);
}

// The readers run from the narrowest to the broadest: the picture headers on the head alone, then
// libavformat, then taglib, and last a bare running time. Each later one is tried only while the
// answer is still empty.
std::string information(const char* path, std::string* err) {
  int64_t size = 0;
  int fd = openInput(path, &size);
  if (fd < 0) {
    *err = "cannot open the file";
    return "";
  }
  std::string head = readHead(fd, MF_HEAD_MAX);
  std::string answer = imageAnswer(reinterpret_cast<const uint8_t*>(head.data()), head.size(), size);
  if (answer.empty()) {
    MediaProbe p;
    // A failed probe is not the end: taglib may still know a file that libavformat cannot read.
    bool probed = probeMedia(fd, size, &p) == 0;
    if (probed && p.video) {
      answer = videoAnswer(p, size);
    } else {
      answer = audioAnswer(fd, size);
      // Taglib's answer wins because it carries the tags. Without it the audio stream's own bit
      // rate is preferred, and the container's total is used when the stream gives none.
      if (answer.empty() && probed && p.audio)
        answer = audioAnswerOfLength(p.audioCodec.c_str(), size, p.milliseconds,
                                     p.audioKiloBitRate > 0 ? p.audioKiloBitRate : p.kiloBitRate, p.sampleRate,
                                     p.channels);
    }
  }
  close(fd);
  if (answer.empty()) *err = "no media information";
  return answer;
}

// The switches come as pairs in any order, and a repeated one overrides the earlier. The -1
// defaults also catch malformed numbers: "-w abc" ends in the usage message just as a missing -w
// does.
std::string still(int argc, char** argv, std::string* err) {
  const char *input = nullptr, *output = nullptr;
  int offset = -1, width = -1, height = -1;
  // The bound keeps argv[i + 1] inside the list. With three arguments the loop reads the first
  // pair and stops, and the odd count is refused below.
  for (int i = 0; i + 1 < argc; i += 2) {
    const char *o = argv[i], *v = argv[i + 1];
    if (strcmp(o, "-i") == 0) input = v;
    else if (strcmp(o, "-o") == 0) output = v;
    else if (strcmp(o, "-s") == 0) offset = smallNumber(v);
    else if (strcmp(o, "-w") == 0) width = smallNumber(v);
    else if (strcmp(o, "-h") == 0) height = smallNumber(v);
    else {
      *err = "unknown switch";
      return "";
    }
  }
  if (argc % 2 != 0 || input == nullptr || output == nullptr || offset < 0 || width < 1 || height < 1) {
    *err = "usage: -i file -o NULL -s seconds -w width -h height";
    return "";
  }
  if (strcmp(output, "NULL") != 0) {
    *err = "only -o NULL is served";
    return "";
  }
  int64_t size = 0;
  int fd = openInput(input, &size);
  if (fd < 0) {
    *err = "cannot open the file";
    return "";
  }
  std::string jpeg;
  int r = videoStill(fd, size, offset, width, height, &jpeg, err);
  // The container reads through fd, so it is closed only after videoStill has returned.
  close(fd);
  return r == 0 ? thumbnailAnswer(jpeg) : "";
}

// A pipe may take only part of the bytes, so the loop goes on from where the last write stopped.
bool writeAll(const std::string& s) {
  const char* p = s.data();
  size_t n = s.size();
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// An end of input before n bytes is false, like a read error; n = 0 is true without reading.
bool readAll(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Each request's processor time starts from what the process used so far.
void limitNextRequest() {
  // RLIMIT_CPU counts the whole life of the process, so the soft limit must move on with each
  // request. After 12 s of user and 3 s of system time it becomes 12 + 3 + 1 + 30 = 46 s, or the
  // hard limit if that is lower.
  struct rusage u;
  struct rlimit r;
  if (getrusage(RUSAGE_SELF, &u) != 0 || getrlimit(RLIMIT_CPU, &r) != 0) return;
  rlim_t soft = static_cast<rlim_t>(u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1 + MF_REQUEST_CPU_SECONDS);
  r.rlim_cur = soft < r.rlim_max ? soft : r.rlim_max;
  setrlimit(RLIMIT_CPU, &r);
}

// Input that ends while a length is read gives 0, the normal end. A request too long, cut short or
// badly ended, or an answer that cannot be written, gives 1.
int serveRequests() {
  for (int served = 0; served < MF_SERVE_REQUESTS; served++) {
    limitNextRequest();
    unsigned char head[4];
    if (!readAll(0, reinterpret_cast<char*>(head), sizeof head)) return 0;
    // The bytes 2C 01 00 00 give 44 + 256 = 300. The top byte is cast first because shifting a
    // value of 128 or more by 24 would not fit an int.
    uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
    // Tested before the payload is allocated, so the length read cannot ask for more than 64 KiB.
    if (n > MF_REQUEST_MAX) return 1;
    std::string payload(n, '\0');
    if (!readAll(0, payload.data(), n)) return 1;
    std::vector<char*> args;
    // The arguments point into payload, which must stay unchanged until the request is answered.
    // The six bytes "-U", NUL, "/a", NUL give arguments at 0 and 3.
    for (size_t at = 0; at < payload.size();) {
      size_t end = payload.find('\0', at);
      if (end == std::string::npos) return 1;
      args.push_back(payload.data() + at);
      at = end + 1;
    }
    std::string err;
    std::string answer = mediaRequest(static_cast<int>(args.size()), args.data(), &err);
    // The text in err is not sent: the client sees only the bare marker.
    if (!writeAll(answer.empty() ? std::string("<EOF>") : answer)) return 1;
  }
  return 0;
}

}  // namespace

// The count is tested before argv[0] is touched, so an empty list falls through to the usage
// message.
std::string mediaRequest(int argc, char** argv, std::string* err) {
  if (argc == 2 && (strcmp(argv[0], "-U") == 0 || strcmp(argv[0], "-I") == 0 || strcmp(argv[0], "-A") == 0 ||
                    strcmp(argv[0], "-V") == 0))
    return information(argv[1], err);
  if (argc >= 1 && strcmp(argv[0], "-i") == 0) return still(argc, argv, err);
  *err = "usage: TQV-MF -U file | -i file -o NULL -s seconds -w width -h height";
  return "";
}

int mediaMain(int argc, char** argv) {
  // With the signal ignored, a reader that has gone away makes write fail, and writeAll turns that
  // into exit status 1.
  signal(SIGPIPE, SIG_IGN);
  // With no file to grow, output sent to a regular file fails with EFBIG
  // rather than killing the program by a signal.
  signal(SIGXFSZ, SIG_IGN);
  const char* priority = getenv("TQV_MF_PRIORITY");
  if (priority == nullptr || strcmp(priority, "normal") != 0) worker_idle_priority();
  bool serve = argc == 2 && strcmp(argv[1], "--serve") == 0;
  if (serve)
    worker_self_limit_for(MF_SERVE_REQUESTS * (MF_REQUEST_CPU_SECONDS + 1) + 1);
  else
    worker_self_limit();
  const char* test = getenv("TQV_MF_TEST");
  if (test != nullptr && strcmp(test, "hang") == 0)
    for (;;) pause();
  if (serve) return serveRequests();
  std::string err;
  std::string answer = mediaRequest(argc - 1, argv + 1, &err);
  if (answer.empty()) {
    // Standard error: the caller sends it to /dev/null, a person sees it.
    fprintf(stderr, "TQV-MF: %s\n", err.c_str());
    return 1;
  }
  return writeAll(answer) ? 0 : 1;
}
