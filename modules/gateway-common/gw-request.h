// The agent side of the engine's agent exchange.
//
// Request, 16 bytes:            Reply, 16 bytes:
//   0-3   "DBWC"                  0-3   "DBWS"
//   4     command letter          4     status: 0 success, 1 failure
//   5-12  request name, 8         5-15  answer name ended by a 0 byte
//         upper-case hex digits         (0-10 characters; empty: no
//   13    0                             answer), the rest 0
//   14-15 0
//
// The request name names the request file in <runtime>/dbwc/, which the
// engine made (0600) with the command's values, one a line, each ended by
// "\n". The agent reads every line, then empties the file and writes its
// status line from offset 0: "DBWCSTAT B <pid>\n" while it works,
// "DBWCSTAT E <pid>\n" when done. An answer (a failure's message, a
// count) goes into a file the agent makes in the same folder, named by
// the request name and ".A" (".B" ... when that name is taken).
//
// Invariants: only a request of the exact form is taken (anything else is
// closed without a reply); the request file is opened without following a
// link and without blocking, and read only when it is a regular file of
// this user with one link and at most kGwRequestFileMax bytes; lines are
// split exactly, a last line without its "\n" refused.
#ifndef MODULES_GATEWAY_COMMON_GW_REQUEST_H
#define MODULES_GATEWAY_COMMON_GW_REQUEST_H

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kGwMessageSize = 16;
inline constexpr size_t kGwRequestFileMax = 1 << 20;
inline constexpr size_t kGwAnswerNameMax = 10;

struct GwRequest {
  char letter = 0;
  std::string name;  // the 8 hex digits
};

// false for anything but a well-formed request.
bool gw_decode_request(const unsigned char* bytes, size_t n, GwRequest* out);
// The reply; false for an answer name that breaks the name rules.
bool gw_encode_reply(unsigned char out[kGwMessageSize], bool ok, std::string_view answer_name);
// 1-10 characters of letters, digits, ".", "_", "-", not starting with ".".
bool gw_answer_name_ok(std::string_view name);

// Splits the request file's text into its lines.
bool gw_split_request_lines(std::string_view text, std::vector<std::string>* lines, std::string* err);
std::string gw_status_line(char state, pid_t pid);

// An open request file in dbwc/.
class GwRequestFile {
 public:
  GwRequestFile() = default;
  ~GwRequestFile();
  GwRequestFile(const GwRequestFile&) = delete;
  GwRequestFile& operator=(const GwRequestFile&) = delete;

  // Opens and reads dir/name; the text's lines in lines.
  bool open(const std::string& dir, const std::string& name, std::vector<std::string>* lines, std::string* err);
  // Empties the file and writes the status line of state ('B' or 'E').
  bool status(char state, std::string* err);

 private:
  int fd_ = -1;
};

// Makes the answer file for request name in dir holding text; its name in
// answer_name.
bool gw_write_agent_answer(const std::string& dir, const std::string& request_name, std::string_view text,
                           std::string* answer_name, std::string* err);

#endif
