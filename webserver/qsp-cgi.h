// QCgi, the template-variable store of one page request: the page fills it
// with named values (a template's @variables) and named tables of texts (its
// @arrays), then runs a template, whose page is appended to an output text
// or written to standard output.
//
// The maps are ordered by name, byte by byte; a name may be a variable and an
// array at once. QCgi owns its values; a run only reads them, and keeps its
// local variables to itself, so a second run on the same object starts with
// none. One QCgi belongs to one thread; runs on different objects, and of one
// cached program (qsp-cache.h), may go on at the same time.
//
// Diagnostics are one line each on standard error, or in the file that
// setLogFile opened for this object; the process's standard error itself is
// never reopened or redirected. The CGI helpers (parse, cookies, readEnv)
// read a classic CGI request.
#ifndef WEBSERVER_QSP_CGI_H
#define WEBSERVER_QSP_CGI_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "webserver/qsp-diag.h"
#include "webserver/qsp-program.h"
#include "webserver/qsp-vm.h"

class QspTemplateCache;

// The CGI variables of a request; null for an absent one.
struct CgiEnvironment {
  const char* contentType = nullptr;    // CONTENT_TYPE
  const char* requestMethod = nullptr;  // REQUEST_METHOD
  const char* contentLength = nullptr;  // CONTENT_LENGTH
  const char* queryString = nullptr;    // QUERY_STRING
  const char* httpCookie = nullptr;     // HTTP_COOKIE
};

// The largest array declareArray builds, in cells.
constexpr int64_t QCGI_MAX_ARRAY_CELLS = 1 << 22;

class QCgi {
 public:
  QCgi();
  ~QCgi();
  QCgi(const QCgi&) = delete;
  QCgi& operator=(const QCgi&) = delete;

  // Diagnostics of this object go, appended, to `path` from now on; when it
  // can't be opened they are dropped. An earlier log of this object is closed.
  void setLogFile(const char* path);
  // Bounds for the runs of this object (qsp-vm.h).
  void setLimits(const QspLimits& limits) { limits_ = limits; }
  // Text written ahead of a template's page (CGI headers); empty by default.
  void setHeader(const std::string& header) { header_ = header; }

  // Sets a variable, replacing any earlier one of that name.
  void put(const std::string& name, const std::string& value);
  void put(const std::string& name, const char* value);
  void put(const std::string& name, int32_t value);
  void put(const std::string& name, bool value);
  void put(const std::string& name, const char* bytes, size_t length);

  // A text variable's value. Missing: false, silent. Not a text: false with
  // "QCgi::get(NAME): not string type".
  bool get(const std::string& name, std::string& value) const;
  // As above, copied into `buf` (cut to fit, always terminated); a missing
  // name gives "QCgi::get(NAME): not found".
  bool get(const std::string& name, char* buf, size_t size) const;
  // A text variable read as atoi does (clamped to 32 bits).
  bool get(const std::string& name, int32_t& value) const;
  // Appends every variable's name and text form in name order; the count.
  int listVariables(std::vector<std::string>& names, std::vector<std::string>& texts) const;

  // A rows x cols array of empty texts; false for a name already an array
  // or an array of more than QCGI_MAX_ARRAY_CELLS cells.
  bool declareArray(const std::string& name, int32_t rows, int32_t cols);
  bool putArray(const std::string& name, int32_t row, int32_t col, const std::string& value);
  bool putArray(const std::string& name, int32_t row, int32_t col, const char* value);

  bool getCookie(const std::string& name, std::string& value) const;

  // Reads a CGI request once: cookies, then GET parameters from the query
  // string or POST parameters from `body` (standard input by default).
  bool parse(const CgiEnvironment& env, FILE* body = stdin);
  bool parseGet(const CgiEnvironment& env);
  bool parsePost(const CgiEnvironment& env, FILE* body = stdin);
  // Loads NAME=value lines (not empty, not starting with ";") into the
  // process environment; lines past 510 bytes are cut there.
  static bool readEnv(const char* path);

  // "===== QCgi::debug =====", "  [name] = text" per variable, "========== end ========".
  std::ostream& debug(std::ostream& os) const;

  // Compiles and runs the template file `path`; `out` null is standard
  // output. True when it compiled and ran to the end. A missing file writes
  // a plain-text notice to the output; a failed compilation writes nothing;
  // a failed run keeps what it wrote.
  bool runScript(const char* path, std::string* out);
  // The same through a cache of compiled templates.
  bool runScript(QspTemplateCache& cache, const char* path, std::string* out);
  // Runs a program compiled without this page's names: they are checked
  // first, with the compiler's diagnostics.
  bool runProgram(const QspProgram& prog, std::string* out);

  const QspVariables& variables() const { return vars_; }
  const QspArrays& arrays() const { return arrays_; }

 private:
  void writeOut(std::string* out, const std::string& text) const;
  bool cannotOpen(const char* path, std::string* out) const;
  bool run(const QspProgram& prog, QspVM& vm, std::string* out);
  void storePair(const std::string& piece);

  QspDiag diag_;
  int logFd_ = -1;
  bool parsed_ = false;
  std::string header_;
  std::map<std::string, std::string> cookies_;
  QspVariables vars_;
  QspArrays arrays_;
  QspLimits limits_;
};

#endif
