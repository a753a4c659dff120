/*
 * Turns a result code into one line of text, trying the fixed wordings first, then the crash
 * message, then the name table, and last a generic text with the number.
 */
#include "src-da/cv-error.h"

#include <stdio.h>

namespace {

struct Name {
  int code;
  const char* name;
};

const Name kNames[] = {
    {CV_TIME_LIMIT, "time limit"},       {CV_CPU_LIMIT, "cpu limit"},
    {CV_CRASHED, "crashed"},             {CV_WORKER_FAILED, "cannot start a worker"},
    {CV_NOT_ARCHIVE, "not an archive"},  {CV_INPUT_TOO_LARGE, "input too large"},
    {CV_READ_FAILED, "cannot read input"},  {CV_OVER_BUDGET, "archive limits reached"},
};

}  // namespace

const char* cv_error_name(int code) {
  for (const Name& n : kNames) {
    if (n.code == code) return n.name;
  }
  // Null sends filter_error_text to its generic text: 99 becomes "Unknown Filter Error (99)".
  return nullptr;
}

void filter_error_text(char* text, size_t size, int code, int signal) {
  if (text == nullptr || size == 0 || code == -1) return;
  const char* fixed = nullptr;
  switch (code) {
    // An empty string, unlike null, still counts as found, so success overwrites old text.
    case CV_OK: fixed = ""; break;
    case CV_NO_FILE: fixed = "No such file or directory"; break;
    case CV_UNKNOWN_FORMAT: fixed = "Unknown File Format"; break;
    case CV_BAD_FORMAT: fixed = "Bad File Format"; break;
    case CV_PASSWORD: fixed = "Password Exists"; break;
    case CV_NO_MEMORY: fixed = "Not enough memory"; break;
    case CV_PERMISSION: fixed = "Permission denied"; break;
    case CV_NO_FILTER: fixed = "No Format Filter"; break;
    default: break;
  }
  if (fixed != nullptr) {
    // snprintf cuts a long message to size - 1 bytes and ends it with a NUL.
    snprintf(text, size, "%s", fixed);
  } else if (code == CV_CRASHED) {
    // Tested before the table, which also lists CV_CRASHED and would lose the signal number.
    snprintf(text, size, "Cannot filter (crashed, signal %d)", signal);
  } else if (const char* name = cv_error_name(code)) {
    snprintf(text, size, "Cannot filter (%s)", name);
  } else {
    snprintf(text, size, "Unknown Filter Error (%d)", code);
  }
}
