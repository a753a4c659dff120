// The daemon's small configuration file: lines KEY = value, for a tool
// that needs the daemon's port and volumes without starting a kernel.
//
//   DAEMON_PORT_NO = 6176           ; 1 to 65535
//   MAX_CONCURRENT_ACCESS = 16      /* 0 to DAEMON_SMALL_CONF_ACCESS_MAX */
//   VOLUME = "name"                 ; at most DAEMON_SMALL_CONF_VOLUMES
//
// Keys are compared without regard to case; blanks, carriage returns and
// other stray bytes between tokens are skipped, ";" comments to the end of
// the line, "/* */" comments across lines. Strings run to the next double
// quote, unescaped.
#ifndef CLIENT_DAEMON_DAEMON_SMALL_CONF_H
#define CLIENT_DAEMON_DAEMON_SMALL_CONF_H

#include <stddef.h>

#include <string>
#include <vector>

constexpr int DAEMON_SMALL_CONF_VOLUMES = 128;
constexpr long DAEMON_SMALL_CONF_ACCESS_MAX = 100000;

struct DaemonSmallConf {
  std::vector<std::string> volumes;
  int port = 0;
  int max_concurrent_access = 0;
};

// Parses text of size bytes into *out; 0, or -16 (an unknown key, a
// missing "=", a value of the wrong kind or out of its range, the end
// after "=", a volume beyond DAEMON_SMALL_CONF_VOLUMES), *out then empty.
int daemon_parse_small_conf(DaemonSmallConf* out, const char* text, size_t size);
// Reads the file at path; 0, or -1 when it cannot be read or parsed (*out
// then empty).
int daemon_read_small_conf(DaemonSmallConf* out, const char* path);

#endif
