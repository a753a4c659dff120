// Result codes of a conversion and their one-line texts.
//
// 0 is success. 2 and 9-14 are the codes every caller knows; codes from 20
// up are this system's own and are rendered through its error-name table
// as "Cannot filter (<name>)". -1 is a message the caller wrote itself and
// is left as it stands. Every write into the text is bounded by its size.
#ifndef SRC_DA_CV_ERROR_H
#define SRC_DA_CV_ERROR_H

#include <stddef.h>

enum CvCode {
  CV_OK = 0,
  CV_NO_FILE = 2,
  CV_UNKNOWN_FORMAT = 9,
  CV_BAD_FORMAT = 10,
  CV_PASSWORD = 11,
  CV_NO_MEMORY = 12,
  CV_PERMISSION = 13,
  CV_NO_FILTER = 14,
  // Our own, in the error-name table.
  CV_TIME_LIMIT = 20,
  CV_CPU_LIMIT = 21,
  CV_CRASHED = 22,  // the text also names the signal
  CV_WORKER_FAILED = 23,
  CV_NOT_ARCHIVE = 24,
  CV_INPUT_TOO_LARGE = 25,
  CV_READ_FAILED = 26,
  // Nothing read because the archive budgets (depth, bytes decompressed,
  // members) were spent first.
  CV_OVER_BUDGET = 27,
};

// Writes the text of code into text (size bytes): empties it for 0, leaves
// it for -1; signal fills in CV_CRASHED's text.
void filter_error_text(char* text, size_t size, int code, int signal = 0);

// Our name for code, or none when the table has no entry.
const char* cv_error_name(int code);

#endif
