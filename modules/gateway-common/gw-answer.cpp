// Answer texts and the answer file.
#include "modules/gateway-common/gw-answer.h"

#include "modules/gateway-common/gw-places.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Builds the answer texts and writes them into a file that must already exist. The other functions
// shorten through gw_cut_utf8, and the writer cuts once more, so a text from elsewhere fits too.
std::string gw_cut_utf8(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  size_t n = max;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  return std::string(text.substr(0, n));
}

std::string gw_imported_answer(long long stored) { return std::to_string(stored) + " records imported."; }

std::string gw_failure_answer(std::string_view reason, long long stored) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' || reason.back() == ' '))
    reason.remove_suffix(1);
  // For 12 stored records the tail takes 20 bytes, leaving 107 for the reason. Even the longest
  // number makes a tail of 38, so the subtraction below cannot wrap.
  const std::string tail = "; " + std::to_string(stored) + " records stored.";
  return gw_cut_utf8(reason, kGwAnswerMax - tail.size()) + tail;
}

std::string gw_plain_answer(std::string_view text) { return gw_cut_utf8(text, kGwAnswerMax); }

bool gw_write_answer(const std::string& path, std::string_view text, std::string* err) {
  if (path.empty() || path[0] != '/') {
    *err = "no answer file.";
    return false;
  }
  int fd = gw_open_own_file(path, O_WRONLY | O_TRUNC | O_NONBLOCK, "the answer file", err);
  if (fd < 0) return false;
  const std::string cut = gw_cut_utf8(text, kGwAnswerMax);
  // One write is expected to take the whole text; a short one counts as a failure.
  bool ok = write(fd, cut.data(), cut.size()) == static_cast<ssize_t>(cut.size());
  if (!ok) *err = std::string("cannot write the answer file: ") + strerror(errno) + ".";
  if (close(fd) != 0 && ok) {
    *err = "cannot close the answer file.";
    ok = false;
  }
  return ok;
}
