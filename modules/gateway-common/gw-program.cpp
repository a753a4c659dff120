// Program start and end.
#include "modules/gateway-common/gw-program.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "modules/gateway-common/gw-answer.h"
#include "modules/gateway-common/gw-args.h"
#include "modules/gateway-common/gw-secret.h"
#include "sys/sy-clock.h"

// Frames a program's run: the start takes the clock speed, the program's file name, the arguments
// and the password into a GwRun, and the end writes the answer and turns the outcome into an exit
// status.
std::string gw_program_file() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string p(exe, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool gw_begin_run(int argc, char** argv, GwRun* run, std::string* err) {
  // Comes first because the wait for the password is measured on this clock.
  gw_apply_clock_speed();
  run->program = gw_program_file();
  run->argv.assign(argv, argv + argc);
  return gw_read_secret(&run->secret, err);
}

int gw_finish_run(const std::string& answer_path, bool ok, const std::string& answer) {
  std::string err;
  const std::string path = gw_plain_entry(answer_path);
  // A failed write is not reported: the exit status follows ok alone, and "(nil)" or an empty path
  // writes no answer.
  if (!path.empty()) gw_write_answer(path, answer, &err);
  return ok ? kGwExitOk : kGwExitFailed;
}

void gw_apply_clock_speed() {
  const char* v = getenv("TQV_CLOCK_SPEED");
  if (v == nullptr) return;
  int speed = atoi(v);
  // Values outside 1 to 1000000, and text that atoi reads as 0, leave the speed as it was.
  if (speed >= 1 && speed <= 1000000) sy_clock_set_speed(speed);
}
