// The gateways' module loader (see gw-gateways.h).
//
// Invariants: a module is loaded only from a file the module-file check
// accepts, by its real path; what the loader says of a file that does not
// load is not shown, the file name is.
#include <string>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-gateways.h"
#include "client/gateways/gw-support.h"
#include "sys/sy-dl.h"

void* gw_load_module(char* err, const char* directory, const char* file, const char* role) {
  std::string path;
  if (gw_module_check(directory, file, &path) < 0) {
    vrxc_set_message(err, "%s pack not installed.", role);
    return nullptr;
  }
  char why[256];
  void* library = sy_dl_open(path.c_str(), why, sizeof why);
  if (library == nullptr) vrxc_set_message(err, "'%s' corrupted.", file);
  return library;
}
