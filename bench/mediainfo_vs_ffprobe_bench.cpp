// Media information of 200 files through the indexing engine's media
// reader (getMediaInfo, which starts the media program TQV-MF once per
// file and reads its answer) against ffprobe of Debian's ffmpeg on the
// same files, side by side, file after file: each side's whole start, read
// and answer is timed, since that is what the indexing engine waits for.
//
// The files, made here: 50 JPEG and 50 PNG pictures of sizes from 40 x 30
// to 530 x 397, 50 MP3s of 1 to 5 seconds with an ID3v2 tag, 50 MPEG-4
// videos of 1 to 4 seconds (made with libavcodec). Ours: getMediaInfo
// without the video still (the still is timed apart, below). Theirs:
// ffprobe -v error -show_entries format=duration:stream=codec_type,width,
// height -of csv, one process per file, its output read through a pipe as
// ours is. Both at the same priority: the product's child runs at idle
// priority, which on a busy machine would only measure the other load, so
// here both run at this process's priority.
//
// The answers are compared: width and height of every picture and video,
// the running time (seconds, rounded) of every sound and video. Three
// passes over the files; the last lines printed are
//   mediainfo_ms_per_file <median pass of ours / 200>
//   ffprobe_ms_per_file <median pass of ffprobe / 200>
//   mediainfo_vs_ffprobe <ffprobe time / ours>
//   mediainfo_still_ms_per_video <getMediaInfo with the still, per video>
//   answers_differing <count; 0 is required>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "indexer/ix-media.h"
#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "sys/sy-spawn.h"
#include "tests/media-fixtures/media-fixtures.h"
#include "websupport/ws-reg.h"

namespace {

constexpr int kEach = 50;
constexpr int kPasses = 3;

struct Item {
  std::string path;
  const char* code;  // the file type code: "1" picture, "2" sound, "3" video
  bool video;
};

struct Facts {
  int width = 0, height = 0, seconds = 0;
};

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ffprobe's answer for one file: its lines as "type,width,height" for the
// streams and the duration last.
bool ffprobe(const std::string& path, Facts* f) {
  int fds[2];
  // Both ends close on exec: ffprobe gets only the write end, as its output.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const T_SPAWN_FD plan_fds[] = {{1, fds[1]}, {2, SY_SPAWN_DEVNULL}};
  T_SPAWN_PLAN plan = {};
  plan.fds = plan_fds;
  plan.n_fds = 2;
  plan.close_from = SY_SPAWN_KEEP_ALL;
  plan.search_path = true;
  const char* argv[] = {"ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_type,width,height",
                        "-of", "csv=p=0", path.c_str(), nullptr};
  pid_t pid = -1;
  int rc = sy_spawn(&pid, "ffprobe", const_cast<char**>(argv), nullptr, &plan);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  if (rc == 0) waitpid(pid, &st, 0);
  if (rc != 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return false;
  *f = Facts();
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    int w = 0, h = 0;
    double d = 0;
    if (sscanf(line.c_str(), "video,%d,%d", &w, &h) == 2) {
      f->width = w;
      f->height = h;
    } else if (line.find(',') == std::string::npos && sscanf(line.c_str(), "%lf", &d) == 1) {
      f->seconds = static_cast<int>(lround(d));
    }
  }
  return true;
}

bool ours(const Item& it, const char* code, Facts* f) {
  char err[1024] = "";
  std::string answer, thumb;
  *f = Facts();
  return getMediaInfo(err, it.path.c_str(), answer, 3072, &f->width, &f->height, &f->seconds, code, thumb) >= 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  char dir[] = "/tmp/tqv-media-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  reg_set_root(dir);
  reg_set_durable(0);
  std::string program = TQVMF_PROGRAM;
  std::string folder = program.substr(0, program.rfind('/'));
  SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, folder.c_str(), static_cast<uint32_t>(folder.size() + 1), 0);
  setenv("TQV_MF_PRIORITY", "normal", 1);
  setMediaIdlePriorityForTests(false);

  std::vector<Item> items;
  std::string err;
  for (int i = 0; i < kEach; i++) {
    std::string base = std::string(dir) + "/" + std::to_string(i);
    int w = 40 + i * 10, h = 30 + i * 7;
    if (writeJpegFixture(base + ".jpg", w, h, &err) != 0 || writePngFixture(base + ".png", w, h, &err) != 0 ||
        writeMp3Fixture(base + ".mp3", 1 + i % 5, "Song " + std::to_string(i), "TQV", &err) != 0 ||
        writeMp4Fixture(base + ".mp4", 1 + i % 4, 64 + 16 * (i % 4), 48 + 16 * (i % 3), 5, 0, &err) != 0) {
      fprintf(stderr, "mediainfo_vs_ffprobe: %s\n", err.c_str());
      return 1;
    }
    items.push_back({base + ".jpg", "1", false});
    items.push_back({base + ".png", "1", false});
    items.push_back({base + ".mp3", "2", false});
    items.push_back({base + ".mp4", "3", true});
  }

  int differing = 0;
  std::vector<double> oursPasses, theirsPasses;
  for (int pass = 0; pass < kPasses; pass++) {
    double a = 0, b = 0;
    for (const Item& it : items) {
      Facts x, y;
      double start = nowMs();
      // Information only: code "2" asks no still of a video.
      bool okA = ours(it, it.video ? "2" : it.code, &x);
      double mid = nowMs();
      bool okB = ffprobe(it.path, &y);
      b += nowMs() - mid;
      a += mid - start;
      if (pass == 0 && (!okA || !okB || x.width != y.width || x.height != y.height || x.seconds != y.seconds)) {
        differing++;
        fprintf(stderr, "%s: ours %d x %d, %d s; ffprobe %d x %d, %d s\n", it.path.c_str(), x.width, x.height,
                x.seconds, y.width, y.height, y.seconds);
      }
    }
    oursPasses.push_back(a);
    theirsPasses.push_back(b);
  }
  double still = 0;
  int videos = 0;
  for (const Item& it : items) {
    if (!it.video) continue;
    Facts x;
    double start = nowMs();
    ours(it, "3", &x);
    still += nowMs() - start;
    videos++;
  }
  std::string cmd = std::string("rm -rf '") + dir + "'";
  if (system(cmd.c_str()) != 0) return 1;
  double a = median(oursPasses) / items.size(), b = median(theirsPasses) / items.size();
  printf("mediainfo_ms_per_file %.2f\n", a);
  printf("ffprobe_ms_per_file %.2f\n", b);
  printf("mediainfo_vs_ffprobe %.2f\n", a > 0 ? b / a : 0.0);
  printf("mediainfo_still_ms_per_video %.2f\n", videos > 0 ? still / videos : 0.0);
  printf("answers_differing %d\n", differing);
  return differing == 0 ? 0 : 1;
}
