// Tells whether the next open of an installation's index volumes needs a
// recovery: each volume of the engine configuration is attached with the
// automatic recovery switched off, so a transaction that a process left
// unfinished stays visible, and its state is printed.
//
// Usage: volume_clean_check SYS_RC
//   one line per volume, "<name> consistent" or "<name> needs recovery";
//   status 0 when every volume is consistent, 1 when one needs recovery,
//   2 when the configuration or a volume cannot be read.
//
// The volumes' files are only read (the attach claims each volume for the
// time of the check, so run it while no program of the product runs); the
// configuration is copied with the switch added, the original is not
// touched.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src-ts/hwzl.h"
#include "sys/sy-msg.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: volume_clean_check SYS_RC\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "volume_clean_check: cannot read %s\n", argv[1]);
    return 2;
  }
  std::stringstream conf;
  conf << "AUTO_VOLUME_RECOVERY = NO\n" << in.rdbuf();
  char copy[] = "/tmp/volume-clean-check-XXXXXX";
  int fd = mkstemp(copy);
  if (fd < 0) {
    perror("volume_clean_check: mkstemp");
    return 2;
  }
  std::string text = conf.str();
  bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  close(fd);
  char msg[SY_MSG_SIZE] = "";
  int status = 2;
  if (written && ts_sys_initialize(msg, copy) == 0) {
    status = 0;
    for (int i = 0; i < ts_sys_get_volume_count(); i++) {
      const char* name = ts_sys_get_volume_name(i);
      if (!name) continue;
      int consistent = -1;
      if (ts_sys_volume_consistent(msg, name, &consistent) != 0) {
        fprintf(stderr, "volume_clean_check: %s: %s\n", name, msg);
        status = 2;
        continue;
      }
      printf("%s %s\n", name, consistent ? "consistent" : "needs recovery");
      if (!consistent && status == 0) status = 1;
    }
    ts_sys_finalize();
  } else {
    fprintf(stderr, "volume_clean_check: %s\n", written ? msg : "cannot write the configuration copy");
  }
  unlink(copy);
  return status;
}
