// Gateway support (see gw-support.h).
#include "client/gateways/gw-support.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-private.h"
#include "client/gateways/gw-replies.h"
#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"
#include "sys/sy-file.h"

namespace {

// Gives the other gateway code its common checks: whether a module file may be run, whether an
// agent process lives, and how temporary and answer files are made, read and removed.
// gw_wait_agent_status ties these together by polling a request file through gw_read_agent_status
// and testing the process it names with gw_agent_alive, which in turn relies on gw_module_check.
// The only shared state is the table of agent pids by port, and its functions hold agent_lock for
// their whole run.
struct AgentEntry {
  int port;
  int pid;
};
std::mutex agent_lock;
// A port of 0 marks a free entry. Entries fill from the front and are freed only all at once, so
// the first free one ends the used part.
AgentEntry agents[GW_AGENT_TABLE_SIZE] = {};

std::string shown(const std::string& path) {
  char out[GW_SHOWN_NAME + 1];
  sy_shorten_name(out, sizeof out, path.c_str());
  return out;
}

bool real_path_of(const std::string& path, std::string* out) {
  char buffer[PATH_MAX];
  // realpath resolves links and ".." and fails when the file does not exist, so later checks see
  // the true place.
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  *out = buffer;
  return true;
}

// Owned by this user or root and writable by nobody else.
bool trusted(const struct stat& st) {
  return (st.st_uid == getuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

int gw_module_check(const char* directory, const char* file, std::string* real_path) {
  std::string dir = directory != nullptr ? directory : "";
  std::string path = dir + "/" + (file != nullptr ? file : "");
  if (path.size() >= PATH_MAX) return -1;
  std::string real, real_dir;
  if (!real_path_of(path, &real) || !real_path_of(dir.empty() ? "/" : dir, &real_dir)) return -1;
  // The added slash makes the comparison stop at a folder border: with "/opt/data" as directory,
  // "/opt/data/x" passes and "/opt/database/x" does not.
  std::string inside = real_dir == "/" ? "/" : real_dir + "/";
  if (real.compare(0, inside.size(), inside) != 0) return -1;
  struct stat st;
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !trusted(st)) return -1;
  // This is the folder of the resolved file, which may lie deeper than the given directory. It is
  // checked as well because whoever can write to a folder can replace the files in it.
  std::string folder = real.substr(0, real.rfind('/'));
  if (folder.empty()) folder = "/";
  struct stat fst;
  if (stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode) || !trusted(fst)) return -1;
  if (access(real.c_str(), R_OK) != 0) return -1;
  *real_path = real;
  return 0;
}

int gw_process_alive(int pid) {
  if (pid <= 0) return 0;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "re");
  if (f == nullptr) return 0;
  char line[512];
  size_t n = fread(line, 1, sizeof line - 1, f);
  fclose(f);
  line[n] = 0;
  // The state follows the parenthesised command name.
  const char* close = strrchr(line, ')');
  // The search runs from the end because a command name may itself hold a ')': in "12 (a) Z) S 1"
  // the state is S, not Z.
  if (close == nullptr || close[1] != ' ') return 0;
  // Zombie (Z) and dead (X) processes can still have a stat file although they no longer run.
  return close[2] != 'Z' && close[2] != 'X';
}

bool gw_agent_alive(const GwFamily& f, int pid) {
  if (!gw_process_alive(pid)) return false;
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/%d", pid);
  struct stat st;
  // The owner of the /proc folder is the user the process runs as, so another user's process with
  // this id does not count.
  if (stat(proc, &st) != 0 || st.st_uid != getuid()) return false;
  std::string module;
  if (gw_module_check(ts_sys_conf_get_data_location(), f.agent.module, &module) != 0) return false;
  char exe[PATH_MAX + 1];
  snprintf(proc, sizeof proc, "/proc/%d/exe", pid);
  ssize_t n = readlink(proc, exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = 0;
  // Both sides are resolved paths, so plain equality is enough. Linux adds " (deleted)" to the
  // link once the file is removed, so an agent whose module file was replaced that way no longer
  // matches.
  return module == exe;
}

int gw_create_temp_file(char* err, const char* volume, std::string* path) {
  path->clear();
  std::string dir;
  std::string name = volume != nullptr ? volume : "";
  // Without a name the first volume stands in; if there is none either, the file goes into the
  // runtime folder.
  if (name.empty() && ts_sys_get_volume_count() > 0 && ts_sys_get_volume_name(0) != nullptr)
    name = ts_sys_get_volume_name(0);
  if (name.empty()) {
    if (gw_runtime_folder(err, &dir) < 0) return -1;
  } else {
    char text[1024] = "";
    char** devices = nullptr;
    int count = 0;
    int rc = ts_volume_get_temp_device(text, (char*)name.c_str(), &devices, &count);
    if (rc < 0) {
      vrxc_copy_message(err, text);
      return rc;
    }
    if (count <= 0 || devices == nullptr || devices[0] == nullptr)
      return vrxc_set_message(err, "no temp device specified.");
    // The programs may run elsewhere than the engine's current folder.
    if (!real_path_of(devices[0], &dir)) return vrxc_set_message(err, "cannot open file '%s'.", shown(devices[0]).c_str());
  }
  std::string pattern = dir + "/vrxXXXXXX";
  if (pattern.size() >= PATH_MAX) return vrxc_set_message(err, "cannot open file '%s'.", shown(pattern).c_str());
  // mkostemp overwrites the six X in place and creates the file in the same step, so the name is
  // taken from then on. Only the name is needed later, hence the close.
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return vrxc_set_message(err, "cannot open file '%s'.", shown(pattern).c_str());
  close(fd);
  *path = pattern;
  return 0;
}

void gw_drop_temp_file(std::string* path) {
  if (path->empty()) return;
  unlink(path->c_str());
  path->clear();
}

bool gw_read_text_file(char* buffer, const char* path) {
  buffer[0] = 0;
  if (path == nullptr) return false;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // The checks look at the opened file, not at the path, so the file checked is the file read.
  // O_NONBLOCK keeps the open from hanging on a FIFO, which S_ISREG then turns away.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || st.st_nlink != 1) {
    if (fd >= 0) close(fd);
    vrxc_set_message(buffer, "cannot open file '%s'.", shown(path).c_str());
    return false;
  }
  char text[GW_TEXT_READ_MAX + 1];
  ssize_t n;
  do {
    // One read is enough: at most GW_TEXT_READ_MAX bytes are wanted, and the rest of a longer file
    // is ignored.
    n = read(fd, text, GW_TEXT_READ_MAX);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0) {
    vrxc_set_message(buffer, "cannot read file '%s'.", shown(path).c_str());
    return false;
  }
  text[n] = 0;
  // The copy ends at the first 0 byte in the file. The caller's buffer must hold GW_TEXT_READ_MAX
  // + 1 bytes and room for the failure messages above.
  memcpy(buffer, text, strlen(text) + 1);
  return true;
}

int gw_read_agent_status(const char* path, char* state) {
  char text[VRXC_ERROR_BUFFER_SIZE];
  // The result can be ignored: after a failed read text holds a message, which does not parse as a
  // status line and so gives -1.
  gw_read_text_file(text, path);
  char s = 0;
  int pid = -1;
  if (gw_parse_agent_status(text, strlen(text), &s, &pid) != 1) return -1;
  if (state != nullptr) *state = s;
  return pid;
}

void gw_wait_agent_status(const GwFamily& f, const char* path, int64_t deadline_ms, int peer_pid) {
  int known = -1, polls = 0, waited = 0;
  for (;;) {
    char state = 0;
    int pid = gw_read_agent_status(path, &state);
    if (pid > 0 && state == 'E') return;
    if (pid > 0) {
      known = pid;
      // Any process of that id is not enough: only our agent is waited for,
      // and only the one the request went to.
      if ((peer_pid > 0 && known != peer_pid) || !gw_agent_alive(f, known)) {
        ts_time_trace("database agent not alive.\n");
        return;
      }
    }
    // This comes after the status read, so an agent that has finished is still noticed when the
    // deadline has already passed.
    if (sy_clock_ms() >= deadline_ms) {
      ts_time_trace("database agent not responding.\n");
      return;
    }
    polls++;
    sy_sleep_ms(GW_STATUS_POLL_MS);
    waited += 5;
    // Until a pid has been seen only the number of polls limits the wait besides the deadline.
    // Once known, the pid is kept, so a later unreadable status still leaves a process to test.
    if (known < 0) {
      if (polls > GW_STATUS_UNSEEN_POLLS) {
        ts_time_trace("database agent not activated.\n");
        return;
      }
    } else if (!gw_agent_alive(f, known)) {
      ts_time_trace("database agent not alive.\n");
      return;
    } else if (waited % GW_STATUS_LOG_EVERY == 0) {
      ts_time_trace("waiting database agent (%d) ...\n", waited);
    }
  }
}

void gw_remember_agent_pid(int port, int pid) {
  std::lock_guard<std::mutex> g(agent_lock);
  // The entry of the same port is overwritten, so each port appears once. When other ports hold
  // all entries nothing is stored, and gw_agent_pid_of_port gives -1 for this one.
  for (AgentEntry& e : agents)
    if (e.port <= 0 || e.port == port) {
      e.port = port;
      e.pid = pid;
      return;
    }
}

int gw_agent_pid_of_port(int port) {
  std::lock_guard<std::mutex> g(agent_lock);
  for (const AgentEntry& e : agents)
    if (e.port > 0 && e.port == port) return e.pid;
  return -1;
}

void gw_agent_table_clear() {
  std::lock_guard<std::mutex> g(agent_lock);
  for (AgentEntry& e : agents) e = AgentEntry{};
}
