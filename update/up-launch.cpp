/*
 * Builds an argument vector and hands it to procSpawn. A failed start returns -1 with the program
 * path and procSpawn's own text in why, which a success leaves untouched.
 */
#include "update/up-launch.h"

#include "platform/proc/proc-spawn.h"

namespace {
constexpr size_t kErrSize = 256;
constexpr char kLauncherProgram[] = "TQV";
}  // namespace

int launchInstalled(const std::string& appPath, const char* program, const std::vector<std::string>& args,
                    std::string* why) {
  std::vector<std::string> argv{appPath + "/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  char err[kErrSize] = "";
  pid_t pid = 0;
  if (procSpawn(err, sizeof err, argv, ProcSpawnOptions{}, &pid) != 0) {
    *why = argv[0] + ": " + err;
    return -1;
  }
  return 0;
}

// With appPath "/a" and boot set, the vector is "/a/TQV", "-1".
int launchProduct(const std::string& appPath, bool boot, std::string* why) {
  std::vector<std::string> args;
  if (boot) args.push_back(kBootArgument);
  return launchInstalled(appPath, kLauncherProgram, args, why);
}
