// Where the page-script engine's diagnostics go: one line per problem, each
// written with a single write(2) so that lines of concurrent runs never mix,
// to a descriptor the owner chose (standard error unless a log was opened),
// and kept in a caller's text when one is given. Nothing here reopens or
// redirects the process's standard error.
#ifndef WEBSERVER_QSP_DIAG_H
#define WEBSERVER_QSP_DIAG_H

#include <string>
#include <string_view>

struct QspDiag {
  int fd = 2;                   // -1: lines are only kept, or dropped
  std::string* keep = nullptr;  // every line appended, LF included

  // Writes `text` and a line feed.
  void line(std::string_view text) const;
};

#endif
