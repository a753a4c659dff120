// Starting the installation's programs from the update programs: from
// <app_path>, by an argument vector (procSpawn, never a shell), the way
// tools/run.sh starts the product.
//
// Invariants: the program path is app_path joined with a fixed program
// name; no argument is split or quoted, so a version text stays one
// argument; the child is not waited for.
#ifndef UPDATE_UP_LAUNCH_H
#define UPDATE_UP_LAUNCH_H

#include <string>
#include <vector>

// The boot flag's argument: the product was started at log-on.
constexpr char kBootArgument[] = "-1";

// Starts <appPath>/<program> with args; 0, or -1 with the reason in why.
int launchInstalled(const std::string& appPath, const char* program, const std::vector<std::string>& args,
                    std::string* why);

// The launcher TQV, with "-1" when boot is set.
int launchProduct(const std::string& appPath, bool boot, std::string* why);

#endif
