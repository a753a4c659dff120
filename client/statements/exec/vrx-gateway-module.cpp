// The gateways' module loader (see vrx-gateway.h).
//
// Invariants: a module is loaded only from a regular file that this
// process may read; what the loader says of a file that does not load is
// not shown, the file name is.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-gateway.h"
#include "sys/sy-dl.h"

void* gw_load_module(char* err, const char* directory, const char* file, const char* role) {
  std::string path = std::string(directory != nullptr ? directory : "") + "/" + file;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0) {
    vrxc_set_message(err, "%s pack not installed.", role);
    return nullptr;
  }
  char why[256];
  void* library = sy_dl_open(path.c_str(), why, sizeof why);
  if (library == nullptr) vrxc_set_message(err, "'%s' corrupted.", file);
  return library;
}
