/*
 * Holds one page's variables, arrays and cookies and runs templates over them. Pages fill the maps
 * through put, declareArray and putArray, and each run builds a fresh QspVM from them. Both
 * runScript forms and runProgram end in run, which writes the header and then executes; they
 * differ in where the program comes from and when its names are checked.
 */
#include "webserver/qsp-cgi.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "webserver/qsp-cache.h"
#include "webserver/qsp-parse.h"

QCgi::QCgi() = default;

QCgi::~QCgi() {
  // Only a log opened by setLogFile is closed; without one logFd_ is still -1 and standard error
  // is left alone.
  if (logFd_ >= 0) ::close(logFd_);
}

void QCgi::setLogFile(const char* path) {
  if (logFd_ >= 0) ::close(logFd_);
  logFd_ = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // The copy in diag_ must follow logFd_, or lines would go to a closed descriptor number that the
  // system may have given to another file.
  diag_.fd = logFd_;
}

void QCgi::put(const std::string& name, const std::string& value) {
  vars_.insert_or_assign(name, QspValue(value));
}

void QCgi::put(const std::string& name, const char* value) {
  // Null is stored as empty text, since building a std::string from a null pointer is undefined.
  vars_.insert_or_assign(name, QspValue(std::string(value != nullptr ? value : "")));
}

void QCgi::put(const std::string& name, int32_t value) { vars_.insert_or_assign(name, QspValue(value)); }

void QCgi::put(const std::string& name, bool value) { vars_.insert_or_assign(name, QspValue(value)); }

void QCgi::put(const std::string& name, const char* bytes, size_t length) {
  // The length is given, so zero bytes inside the data are kept.
  vars_.insert_or_assign(name, QspValue(std::string(bytes, length)));
}

bool QCgi::get(const std::string& name, std::string& value) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return false;
  if (it->second.type != QSP_TEXT) {
    diag_.line("QCgi::get(" + name + "): not string type");
    return false;
  }
  value = it->second.text;
  return true;
}

bool QCgi::get(const std::string& name, char* buf, size_t size) const {
  // Looked up here first because the text overload below is silent about a missing name.
  if (vars_.find(name) == vars_.end()) {
    diag_.line("QCgi::get(" + name + "): not found");
    return false;
  }
  std::string v;
  if (!get(name, v)) return false;
  // Must come before the next line, where size - 1 would wrap round to a huge number.
  if (size == 0) return true;
  // Leaves a byte for the terminator: "hello" with size 4 gives n = 3 and "hel" in the buffer.
  size_t n = v.size() < size - 1 ? v.size() : size - 1;
  memcpy(buf, v.data(), n);
  buf[n] = '\0';
  return true;
}

bool QCgi::get(const std::string& name, int32_t& value) const {
  std::string v;
  if (!get(name, v)) return false;
  value = qspAtoi(v);
  return true;
}

int QCgi::listVariables(std::vector<std::string>& names, std::vector<std::string>& texts) const {
  for (const auto& [name, value] : vars_) {
    names.push_back(name);
    texts.push_back(value.text);
  }
  return (int)vars_.size();
}

bool QCgi::declareArray(const std::string& name, int32_t rows, int32_t cols) {
  if (arrays_.find(name) != arrays_.end()) {
    diag_.line("QCgi::declareArray: duplicate name '" + name + "'");
    return false;
  }
  // Multiplied in 64 bits: 65536 x 65536 would overflow 32 bits, while 2048 x 2048 is exactly the
  // most allowed.
  if (rows > 0 && cols > 0 && (int64_t)rows * cols > QCGI_MAX_ARRAY_CELLS) {
    diag_.line("QCgi::declareArray: array '" + name + "' has more than " +
               std::to_string(QCGI_MAX_ARRAY_CELLS) + " cells");
    return false;
  }
  arrays_.emplace(name, VMArrayData(rows, cols));
  return true;
}

bool QCgi::putArray(const std::string& name, int32_t row, int32_t col, const std::string& value) {
  auto it = arrays_.find(name);
  if (it == arrays_.end()) {
    diag_.line("QCgi::putArray: array '" + name + "' not declared");
    return false;
  }
  if (it->second.set(row, col, value)) return true;
  diag_.line("VMArrayData::set: bad index");
  return false;
}

bool QCgi::putArray(const std::string& name, int32_t row, int32_t col, const char* value) {
  return putArray(name, row, col, std::string(value != nullptr ? value : ""));
}

bool QCgi::getCookie(const std::string& name, std::string& value) const {
  auto it = cookies_.find(name);
  if (it == cookies_.end()) return false;
  value = it->second;
  return true;
}

std::ostream& QCgi::debug(std::ostream& os) const {
  os << "===== QCgi::debug =====\n";
  for (const auto& [name, value] : vars_) os << "  [" << name << "] = " << value.text << '\n';
  os << "========== end ========\n";
  return os;
}

void QCgi::writeOut(std::string* out, const std::string& text) const {
  if (out != nullptr) out->append(text);
  else fwrite(text.data(), 1, text.size(), stdout);
}

// Returns false in every case, so that callers can return its result directly. It brings its own
// content type, as header_ has not been written at this point.
bool QCgi::cannotOpen(const char* path, std::string* out) const {
  std::string what = std::string("QCgi::runScript: cannot open file '") + path + "'";
  writeOut(out, "Content-type: text/plain\n\n" + what + "\n");
  if (out == nullptr) fflush(stdout);
  diag_.line(what);
  return false;
}

bool QCgi::run(const QspProgram& prog, QspVM& vm, std::string* out) {
  if (!header_.empty()) {
    writeOut(out, header_);
    // A header of two or more bytes gets a missing last line feed, so "A: b" becomes "A: b\n"; a
    // single character is left as it is.
    if (header_.size() >= 2 && header_.back() != '\n') writeOut(out, "\n");
  }
  bool ok = vm.execute(prog);
  if (out == nullptr) fflush(stdout);
  return ok;
}

bool QCgi::runScript(const char* path, std::string* out) {
  std::string src;
  if (!qspReadFile(path, src)) return cannotOpen(path, out);
  QspProgram prog;
  // Built before compiling because qspCompile is given it, which is why this path needs no
  // checkNames.
  QspVM vm(vars_, arrays_, out, diag_, limits_);
  if (qspCompile(src, prog, diag_, &vm) != 0) return false;
  return run(prog, vm, out);
}

bool QCgi::runScript(QspTemplateCache& cache, const char* path, std::string* out) {
  QspCacheStatus status;
  std::shared_ptr<const QspProgram> prog = cache.get(path, diag_, status);
  // Tested ahead of the null check: both failures give a null program, but only an unopened file
  // writes the notice.
  if (status == QSP_CACHE_CANNOT_OPEN) return cannotOpen(path, out);
  if (prog == nullptr) return false;
  return runProgram(*prog, out);
}

bool QCgi::runProgram(const QspProgram& prog, std::string* out) {
  QspVM vm(vars_, arrays_, out, diag_, limits_);
  // Checked before run, so a program that fails here returns before the header is written.
  if (!vm.checkNames(prog)) return false;
  return run(prog, vm, out);
}
