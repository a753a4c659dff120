// The user filter adapter and the gateway agent check.
//
// The user filter library ("libuser0.so" in the data location) supplies
// conversion functions for the user formats FMT0 to FMT3 (format codes 20
// to 23) as "user_defined_0" to "user_defined_3"; the first text filter
// calls them. Its record is kept by the text filter, not by the module
// table.
#ifndef SRC_TS_TS_MOD_USER_H
#define SRC_TS_TS_MOD_USER_H

#include <mutex>

#define USER_FILTER_FILE "libuser0.so"
#define USER_FORMAT_CODES 25

typedef int (*T_USER_CONVERT)(char* msg, const char* input, int input_len, char* output,
                              int output_size, int* out_len);

struct C_USER_FILTER_MODULE {
  void* library[3];  // only the third is used
  T_USER_CONVERT convert[USER_FORMAT_CODES];
  const char* data_location;
  std::mutex lock;
};

void mod_user_filter_init(C_USER_FILTER_MODULE* u, const char* data_location);
void mod_user_filter_free(C_USER_FILTER_MODULE* u);
// Loads the library and binds the four functions: 0 or -1.
int mod_user_filter_load(char* msg, C_USER_FILTER_MODULE* u);
// Makes sure the function of (code & 0x3F) is there: 0 or -1.
int mod_user_filter_ensure(char* msg, C_USER_FILTER_MODULE* u, int code);

// Whether the agent module of a gateway type can be read in the data
// location; nothing is loaded. 0, or -1 for an unknown type.
int gateway_agent_installed(char* msg, const char* data_location, int type, int* installed);

#endif
