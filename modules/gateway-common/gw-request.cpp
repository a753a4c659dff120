// Agent requests, replies, request files and answer files.
#include "modules/gateway-common/gw-request.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/gateway-common/gw-answer.h"
#include "modules/gateway-common/gw-places.h"

namespace {

// Handles the agent's half of an exchange: a 16-byte message is decoded into a letter and a
// request name, the named file is read into lines, and the outcome goes back as a status line, an
// answer file and a 16-byte reply. GwRequestFile keeps its descriptor from open to destruction, so
// status works on the file that was read, and open must come before status. The answer file's name
// is what the reply carries.
constexpr size_t kNameLength = 8;
// The letters are tried in order, so one request can have at most 26 answer files. Eight digits, a
// dot and a letter make 10 characters, exactly kGwAnswerNameMax.
constexpr char kAnswerSuffixes[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool fail(std::string* err, const std::string& text) {
  *err = text;
  return false;
}

}  // namespace

bool gw_decode_request(const unsigned char* bytes, size_t n, GwRequest* out) {
  // The length is tested first, so the fixed offsets below stay inside the message.
  if (n != kGwMessageSize || memcmp(bytes, "DBWC", 4) != 0) return false;
  const char letter = static_cast<char>(bytes[4]);
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= '1' && letter <= '4'))) return false;
  std::string name;
  for (size_t i = 0; i < kNameLength; i++) {
    char c = static_cast<char>(bytes[5 + i]);
    if (!upper_hex(c)) return false;
    name.push_back(c);
  }
  if (bytes[13] != 0 || bytes[14] != 0 || bytes[15] != 0) return false;
  // out is filled only after every check, so a refused message leaves it untouched.
  out->letter = letter;
  out->name = name;
  return true;
}

bool gw_answer_name_ok(std::string_view name) {
  // Ruling out "/" below and a leading "." here keeps the name a plain entry of its folder, never
  // "..".
  if (name.empty() || name.size() > kGwAnswerNameMax || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool gw_encode_reply(unsigned char out[kGwMessageSize], bool ok, std::string_view answer_name) {
  // Zeroing first supplies the name's end byte: 10 characters fill bytes 5 to 14 and byte 15 stays
  // 0.
  memset(out, 0, kGwMessageSize);
  memcpy(out, "DBWS", 4);
  out[4] = ok ? 0 : 1;
  if (answer_name.empty()) return true;
  if (!gw_answer_name_ok(answer_name)) return false;
  memcpy(out + 5, answer_name.data(), answer_name.size());
  return true;
}

bool gw_split_request_lines(std::string_view text, std::vector<std::string>* lines, std::string* err) {
  lines->clear();
  size_t start = 0;
  // Empty lines are kept: "a\n\nb\n" gives "a", "" and "b", while an empty text gives no lines and
  // succeeds.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return fail(err, "request file ends inside a line.");
    lines->emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

std::string gw_status_line(char state, pid_t pid) {
  return std::string("DBWCSTAT ") + state + " " + std::to_string(static_cast<long>(pid)) + "\n";
}

GwRequestFile::~GwRequestFile() {
  if (fd_ >= 0) close(fd_);
}

bool GwRequestFile::open(const std::string& dir, const std::string& name, std::vector<std::string>* lines,
                         std::string* err) {
  const std::string path = dir + "/" + name;
  struct stat st;
  // Opened for writing as well, because status later writes through the same descriptor.
  int fd = gw_open_own_file(path, O_RDWR | O_NONBLOCK, "the request file " + name, err, &st);
  if (fd < 0) return false;
  // A second hard link would keep the contents reachable under another name; the size bound also
  // limits the buffer allocated below.
  if (st.st_nlink != 1 || static_cast<size_t>(st.st_size) > kGwRequestFileMax) {
    close(fd);
    return fail(err, "the request file " + name + " is not a private regular file.");
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t have = 0;
  while (have < text.size()) {
    ssize_t r = pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
    if (r < 0 && errno == EINTR) continue;
    // An end of file or a read error stops the loop, and the text is then cut to the bytes that
    // came. If that cut falls inside a line, the split refuses it.
    if (r <= 0) break;
    have += static_cast<size_t>(r);
  }
  text.resize(have);
  // Kept before the split, so that even when the lines are refused the caller can still write a
  // status line.
  fd_ = fd;
  bool ok = gw_split_request_lines(text, lines, err);
  // The text may hold a password, so this buffer is overwritten; the copies in lines are left to
  // the caller.
  explicit_bzero(text.data(), text.size());
  return ok;
}

bool GwRequestFile::status(char state, std::string* err) {
  if (fd_ < 0) return fail(err, "no request file.");
  const std::string line = gw_status_line(state, getpid());
  // Emptying first also takes the password lines off the disk at once.
  if (ftruncate(fd_, 0) != 0 || pwrite(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
    return fail(err, std::string("cannot write the status line: ") + strerror(errno) + ".");
  return true;
}

bool gw_write_agent_answer(const std::string& dir, const std::string& request_name, std::string_view text,
                           std::string* answer_name, std::string* err) {
  // Cut before the file is made, so the size compared after the write is that of the shortened
  // text.
  const std::string cut = gw_cut_utf8(text, kGwAnswerMax);
  for (const char* s = kAnswerSuffixes; *s != '\0'; s++) {
    const std::string name = request_name + "." + *s;
    const std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL makes a taken name fail instead of overwriting it; just that error moves on to the
    // next letter.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(err, "cannot make the answer file: " + std::string(strerror(errno)) + ".");
    bool ok = write(fd, cut.data(), cut.size()) == static_cast<ssize_t>(cut.size());
    // close stands first in the expression so that it runs even when the write failed.
    ok = close(fd) == 0 && ok;
    if (!ok) {
      // Removes the partial file, so a failed answer does not use up a letter.
      unlink(path.c_str());
      return fail(err, "cannot write the answer file.");
    }
    *answer_name = name;
    return true;
  }
  return fail(err, "no free answer name for request " + request_name + ".");
}
