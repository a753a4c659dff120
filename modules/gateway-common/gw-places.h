// The folders a gateway program works in.
//
// - The installation root: $TQV_ROOT when set, else the folder above the
//   program's own (the programs live in <root>/data). Logs named without a
//   folder go into <root>/temp, made 0700 when missing.
// - The private runtime folder (sys/sy-runtime.h) and its dbwc/ folder,
//   where the engine and the agents exchange request and answer files;
//   dbwc/ must be a real folder of this user without group or other
//   access, made 0700 when missing.
//
// Invariants: a relative log name may not climb out of <root>/temp (no
// ".." part); a private file is made with O_CREAT | O_EXCL | O_NOFOLLOW and
// mode 0600 in dbwc/ only.
#ifndef MODULES_GATEWAY_COMMON_GW_PLACES_H
#define MODULES_GATEWAY_COMMON_GW_PLACES_H

#include <sys/stat.h>

#include <string>

bool gw_install_root(std::string* root, std::string* err);
// The path a log name stands for: absolute names as given, relative ones
// under <root>/temp.
bool gw_log_path(const std::string& name, std::string* path, std::string* err);
// <runtime>/dbwc, checked (and made when missing).
bool gw_dbwc_dir(std::string* dir, std::string* err);
// The agent's socket path for a port: <runtime>/dbwc-<port>.sock.
bool gw_agent_socket_path(int port, std::string* path, std::string* err);
// Opens path (with flags; O_NOFOLLOW and O_CLOEXEC always) only when it is
// a regular file of this user; its descriptor, or -1 with what it is in
// err (what names the file in the message). st, when given, gets its
// status.
int gw_open_own_file(const std::string& path, int flags, const std::string& what, std::string* err,
                     struct stat* st = nullptr);
// A new empty private file in dbwc/ whose name starts with prefix; its open
// descriptor (read and write) in fd. The caller removes it.
bool gw_private_file(const std::string& prefix, std::string* path, int* fd, std::string* err);

#endif
