// What every gateway program does around its work.
//
// Its role comes from the name of its own file (/proc/self/exe: vrx024.mod
// is the MYSQL crawler, vrx032.mod the DB2 import, ...), never from
// argument 0, which an import vector uses for its data source name. It
// reads the password from fd 3 once, before anything else, and ends with 0
// when its work succeeded, 1 when it failed; its answer goes into the
// answer file the vector names.
#ifndef MODULES_GATEWAY_COMMON_GW_PROGRAM_H
#define MODULES_GATEWAY_COMMON_GW_PROGRAM_H

#include <string>
#include <vector>

inline constexpr int kGwExitOk = 0;
inline constexpr int kGwExitFailed = 1;

// The file name this process runs from ("vrx024.mod"), or "" when it
// cannot be had.
std::string gw_program_file();

struct GwRun {
  std::string program;            // gw_program_file()
  std::vector<std::string> argv;  // as the spawn call passed them
  std::string secret;             // from fd 3, empty without one
};

// Reads the run; false with the reason when fd 3 is unusable.
bool gw_begin_run(int argc, char** argv, GwRun* run, std::string* err);
// Writes the answer (when the path is usable) and gives the exit status.
int gw_finish_run(const std::string& answer_path, bool ok, const std::string& answer);
// Applies TQV_CLOCK_SPEED (tests compress timed waits with it).
void gw_apply_clock_speed();

#endif
