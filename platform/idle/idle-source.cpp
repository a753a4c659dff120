/*
 * Derives idle time from the newest timestamp on the event nodes in /dev/input, scanning the
 * folder again at each question and keeping only the start time.
 */
#include "platform/idle/idle-source.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

namespace {

class InputIdleSource : public IdleSource {
 public:
  int initiate() override {
    started_ = time(nullptr);
    return newestInput() > 0 ? 1 : 0;
  }
  int32_t idleSeconds() override {
    time_t now = time(nullptr);
    time_t last = newestInput();
    // Input from before the start does not count: started at 1000 with the last event at 400, a
    // question at 1060 gives 60, not 660.
    if (last < started_) last = started_;
    // A timestamp ahead of the clock gives 0, not a negative count.
    return last >= now ? 0 : (int32_t)(now - last);
  }
  void endUp() override {}

 private:
  // The newest event time of an input device, 0 when none can be seen.
  static time_t newestInput() {
    DIR* d = opendir("/dev/input");
    if (!d) return 0;
    time_t newest = 0;
    while (struct dirent* e = readdir(d)) {
      if (strncmp(e->d_name, "event", 5) != 0) continue;
      struct stat st;
      std::string path = std::string("/dev/input/") + e->d_name;
      if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
      if (st.st_atime > newest) newest = st.st_atime;
      if (st.st_mtime > newest) newest = st.st_mtime;
    }
    closedir(d);
    return newest;
  }

  time_t started_ = time(nullptr);
};

}  // namespace

std::unique_ptr<IdleSource> makeInputIdleSource() { return std::make_unique<InputIdleSource>(); }
