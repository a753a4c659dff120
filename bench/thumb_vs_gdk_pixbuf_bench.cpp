// A 160 x 120 thumbnail of a 4000 x 3000 JPEG made on the spot by the
// thumbnail maker (read, DCT-scaled decode, exact scale, JPEG encode)
// against gdk-pixbuf-thumbnailer -s 160 on the same file, which starts a
// program, decodes and writes a PNG: the whole road of one answer on each
// side. The picture is generated (smooth gradients with detail, as a photo
// has). Ten runs of each, side by side; the last lines printed are
//   thumb_ms <median of ours>
//   gdk_pixbuf_ms <median of gdk-pixbuf-thumbnailer>
//   thumb_vs_gdk_pixbuf <ours / theirs>   (goal: at most 1.0)
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/img-thumb.h"
#include "sys/sy-spawn.h"

namespace {

constexpr int kRuns = 10;

double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double gdkPixbuf(const std::string& in, const std::string& out) {
  char* argv[] = {const_cast<char*>("gdk-pixbuf-thumbnailer"), const_cast<char*>("-s"),
                  const_cast<char*>("160"), const_cast<char*>(in.c_str()),
                  const_cast<char*>(out.c_str()), nullptr};
  double start = nowMs();
  pid_t pid = -1;
  T_SPAWN_PLAN plan = {};
  plan.close_from = SY_SPAWN_KEEP_ALL;
  plan.search_path = true;
  if (sy_spawn(&pid, argv[0], argv, nullptr, &plan) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
  return nowMs() - start;
}

}  // namespace

int main() {
  char dir[] = "/tmp/thumb-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string jpegPath = std::string(dir) + "/photo.jpg", pngPath = std::string(dir) + "/t.png";
  Raster photo;
  rasterAllocate(&photo, 4000, 3000);
  for (int y = 0; y < 3000; y++)
    for (int x = 0; x < 4000; x++) {
      uint8_t* p = &photo.rgb[((size_t)y * 4000 + x) * 3];
      p[0] = (uint8_t)(x * 255 / 4000);
      p[1] = (uint8_t)(y * 255 / 3000);
      p[2] = (uint8_t)(((x / 7) ^ (y / 5)) & 255);
    }
  std::string jpeg, err;
  if (encodeJpeg(photo, &jpeg, &err) != 0) return 1;
  std::ofstream(jpegPath, std::ios::binary) << jpeg;
  printf("picture: 4000 x 3000 JPEG, %zu bytes\n", jpeg.size());

  std::vector<double> ours, theirs;
  for (int i = 0; i < kRuns; i++) {
    std::string thumb;
    double t0 = nowMs();
    if (makeThumbnailFromFile(jpegPath.c_str(), 160, 120, &thumb, &err) != 0) {
      fprintf(stderr, "thumbnail failed: %s\n", err.c_str());
      return 1;
    }
    ours.push_back(nowMs() - t0);
    double g = gdkPixbuf(jpegPath, pngPath);
    if (g < 0) {
      fprintf(stderr, "gdk-pixbuf-thumbnailer failed (package libgdk-pixbuf2.0-bin)\n");
      return 1;
    }
    theirs.push_back(g);
    printf("run %d: thumb %.2f ms, gdk-pixbuf %.2f ms\n", i + 1, ours.back(), theirs.back());
  }
  unlink(jpegPath.c_str());
  unlink(pngPath.c_str());
  rmdir(dir);
  double a = median(ours), b = median(theirs);
  printf("thumb_ms %.2f\n", a);
  printf("gdk_pixbuf_ms %.2f\n", b);
  printf("thumb_vs_gdk_pixbuf %.3f\n", a / b);
  return 0;
}
