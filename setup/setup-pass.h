// First-run configuration: the passes setupwait makes over an installation
// (settings import, default folders, engine configuration files, first
// index volumes, the completion mark) and the wait for iconprep's report.
//
// The seams: volume creation (HWZI_CreateVolume in the program), the
// user's messages and the retry question, and the folders the defaults
// are chosen from, so that a test runs a pass over a scratch root.
//
// Invariants:
// - Config\Etc E3 = 1 is written only at the end of a pass whose volumes
//   exist; VOL_INIT = "Y" just before it.
// - Volumes already present in the volume folders are never made again,
//   whatever VOL_INIT says: making them over existing ones empties them.
// - A pass that fails leaves E3 as it was.
#ifndef SETUP_SETUP_PASS_H
#define SETUP_SETUP_PASS_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "setup/default-folders.h"

struct SetupEnv {
  std::string root;       // installation root (registry, settings files)
  std::string home;       // the user's home
  std::string templates;  // the XDG templates folder, or ""
  std::vector<MountEntry> mounts;
  std::function<bool(const std::string&)> removable;
  // 0 on success, else the engine's message in err.
  std::function<int(std::string* err)> createVolume;
  // An error message for the user (UTF-8).
  std::function<void(const std::string&)> tell;
  // A yes/no question for the user; true is Yes.
  std::function<bool(const std::string&)> ask;
  // A log line (English); may be empty.
  std::function<void(const std::string&)> log;
  // Pause between polls of iconprep's report, and how many polls.
  int64_t iconPollMs = 2000;
  int iconPolls = 50;
};

// Pass results.
constexpr int kPassDone = 0;
constexpr int kPassFailed = -1;       // repeated by the caller
constexpr int kPassVolumesFailed = -2;  // volume creation failed three times: no repeat

// One configuration pass.
int runConfigurationPass(SetupEnv& env);

// Refuses to start (-1, with its message) while the indexer host holds its
// instance lock: its engine keeps the volumes open. Then passes until one
// succeeds (three in a row, then the question); then the wait for
// iconprep, and the product's line in the user's Firefox profiles. 0, or
// -1 when the user said No or the volumes could not be made.
int runSetupWait(SetupEnv& env);

// The user messages, in UTF-8.
extern const char kMsgNoRegistry[];
extern const char kMsgNoAppPath[];
extern const char kMsgVolumesFailed[];
extern const char kMsgRetry[];
extern const char kMsgBadVolumeFolder[];
extern const char kMsgProductRunning[];

#endif
