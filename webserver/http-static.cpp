#include "webserver/http-static.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <unordered_map>

#include "platform/config/registry-config.h"
#include "webserver/http-date.h"
#include "webserver/http-limits.h"
#include "webserver/http-mime.h"
#include "webserver/http-request.h"
#include "webserver/http-response.h"
#include "webserver/http-text.h"
#include "websupport/ws-md5.h"
#include "websupport/ws-reg.h"

using namespace qws;

namespace {

// Paths whose ETag digest a thread keeps (a page and its style sheets,
// scripts and icons are far fewer); past it the kept ones are dropped.
constexpr size_t kEtagDigestsKept = 256;

// The digest part of a path's ETag. It depends on the path's text alone, so
// a kept one is never stale; each thread keeps its own, with no lock. Kept
// because a digest through OpenSSL, its code cold between answers, cost
// more than the rest of a small file's answer; every page the user opens
// asks for the same style sheets, scripts and icons again.
const char* pathDigest(const std::string& path) {
  thread_local std::unordered_map<std::string, std::array<char, MD5_TEXT_SIZE>> kept;
  auto found = kept.find(path);
  if (found != kept.end()) return found->second.data();
  if (kept.size() >= kEtagDigestsKept) kept.clear();
  std::array<char, MD5_TEXT_SIZE>& digest = kept[path];
  MD5String(path.c_str(), digest.data());
  return digest.data();
}

bool hasDotComponent(std::string_view path) {
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > pos && path[pos] == '.') return true;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return false;
}

// Takes an opened descriptor when fstat says it is a regular file: 0 or -2.
int adoptRegular(int fd, const std::string& path, StaticFile& file) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -2;
  }
  file.fd = fd;
  file.path = path;
  file.size = st.st_size;
  file.mtime = st.st_mtime;
  file.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

// Opens a real path and checks that it is a regular file: 0, -1 or -2.
int openRegular(const std::string& path, StaticFile& file) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return -2;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? -1 : -2;
  return adoptRegular(fd, path, file);
}

// The root joined with the URL path, each run of slashes made one, as
// realpath would give it when no symbolic link lies on the way.
std::string joinUnderRoot(const std::string& realRoot, std::string_view urlPath) {
  std::string joined;
  joined.reserve(realRoot.size() + urlPath.size());
  joined = realRoot;
  for (char c : urlPath) {
    if (c == '/' && !joined.empty() && joined.back() == '/') continue;
    joined += c;
  }
  return joined;
}

// A path of the root opened in one call that refuses every symbolic link
// on the way (openat2), so that the common case costs no realpath walk (a
// readlink a component) and no stat before the open: without a link the
// real path is the joined one, and the URL's checks hold for it. 0, -1 or
// -2 as openUnderRoot; 1 when a link lies on the way or the call is not
// there, and the path must be walked.
int openWithoutLinks(const std::string& joined, StaticFile& file) {
  open_how how = {};
  how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, AT_FDCWD, joined.c_str(), &how, sizeof how);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return -1;
    // ELOOP: a link; EACCES: the walk tells a closed folder (404) from a
    // closed file (403); ENOSYS, EPERM: no openat2 here.
    return 1;
  }
  std::string real = joined;
  if (real.size() > 1 && real.back() == '/') real.pop_back();
  return adoptRegular(static_cast<int>(fd), real, file);
}

bool isScript(const std::string& path) {
  return path.size() >= 3 && equalsIgnoreCase(std::string_view(path).substr(path.size() - 3), ".js");
}

}  // namespace

StaticFile::~StaticFile() {
  if (fd >= 0) close(fd);
}

int openUnderRoot(const std::string& realRoot, std::string_view urlPath, StaticFile& file) {
  if (realRoot.empty() || urlPath.empty() || urlPath[0] != '/' || hasDotComponent(urlPath)) return -1;
  if (realRoot.size() + urlPath.size() >= HTTP_PATH_MAX) return -1;
  std::string joined = joinUnderRoot(realRoot, urlPath);
  int opened = openWithoutLinks(joined, file);
  if (opened <= 0) return opened;
  char resolved[PATH_MAX];
  if (realpath(joined.c_str(), resolved) == nullptr) return -1;
  std::string real = resolved;
  if (real == realRoot) return -2;
  if (real.size() <= realRoot.size() || real.compare(0, realRoot.size(), realRoot) != 0 ||
      real[realRoot.size()] != '/') {
    return -1;
  }
  if (hasDotComponent(std::string_view(real).substr(realRoot.size()))) return -1;
  return openRegular(real, file);
}

int openAnyFile(const std::string& path, StaticFile& file) {
  if (path.empty() || path.size() >= HTTP_MEDIA_PATH_MAX) return -1;
  return openRegular(path, file);
}

std::string makeETag(const StaticFile& file) {
  std::string etag = pathDigest(file.path);
  etag += '-';
  etag += std::to_string(file.size);
  etag += '-';
  etag += std::to_string(file.mtimeNs);
  return etag;
}

bool etagListMatches(std::string_view ifNoneMatch, const std::string& etag) {
  size_t pos = 0;
  while (pos <= ifNoneMatch.size()) {
    size_t comma = ifNoneMatch.find(',', pos);
    if (comma == std::string_view::npos) comma = ifNoneMatch.size();
    std::string_view tag = trimBlanks(ifNoneMatch.substr(pos, comma - pos));
    if (tag == "*") return true;
    if (tag.size() >= 2 && tag[0] == 'W' && tag[1] == '/') tag.remove_prefix(2);
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
    if (!tag.empty() && tag == etag) return true;
    pos = comma + 1;
  }
  return false;
}

bool isFileUnchanged(const StaticFile& file, time_t time, const std::string& ifNoneMatch) {
  if (file.mtime != time) return false;
  size_t dash = ifNoneMatch.find('-');
  if (dash == std::string::npos) return true;
  std::string_view rest = std::string_view(ifNoneMatch).substr(dash + 1);
  size_t end = 0;
  while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') end++;
  return digitsValue(rest.substr(0, end), INT64_MAX) == file.size;
}

int parseByteRange(std::string_view header, int64_t size, int64_t* first, int64_t* last) {
  std::string_view value = trimBlanks(header);
  if (!startsWithIgnoreCase(value, "bytes=")) return 400;
  value = trimBlanks(value.substr(6));
  if (value.find(',') != std::string_view::npos) return 400;
  size_t dash = value.find('-');
  if (dash == std::string_view::npos) return 400;
  std::string_view a = trimBlanks(value.substr(0, dash));
  std::string_view b = trimBlanks(value.substr(dash + 1));
  if (a.empty()) {
    int64_t n = digitsValue(b, INT64_MAX);
    if (n < 0) return 400;
    if (n == 0 || size == 0) return 416;
    *first = n >= size ? 0 : size - n;
    *last = size - 1;
    return 0;
  }
  int64_t start = digitsValue(a, INT64_MAX);
  if (start < 0) return 400;
  int64_t end = size - 1;
  if (!b.empty()) {
    end = digitsValue(b, INT64_MAX);
    if (end < 0 || end < start) return 400;
  }
  if (start >= size) return 416;
  *first = start;
  *last = end >= size ? size - 1 : end;
  return 0;
}

int serveStaticFile(const HttpRequest& request, HttpResponse& response, StaticFile& file) {
  bool script = isScript(file.path);
  std::string ims = request.header("if-modified-since");
  std::string inm = request.header("if-none-match");
  time_t since;
  if (!script && !inm.empty()) {
    if (etagListMatches(inm, makeETag(file))) return response.setStatus(304);
  } else if (!script && !ims.empty() && parseHttpDate(ims.c_str(), &since) == 0 &&
             isFileUnchanged(file, since, inm)) {
    return response.setStatus(304);
  }
  std::string lastModified = formatHttpDate(file.mtime);
  std::string range = request.header("range");
  if (range.empty()) {
    response.setStatus(200);
    response.addHeader("Content-Type", contentTypeForPath(file.path));
    response.addHeader("Last-Modified", lastModified);
    if (script) {
      response.addNoCacheHeaders();
    } else {
      response.addHeader("Expires", formatHttpDate(file.mtime + 365 * 86400));
      response.addHeader("ETag", makeETag(file));
    }
    int64_t size = file.size;
    response.setBodyFile(file.take(), size);
    return 200;
  }
  int64_t first = 0, last = 0;
  int r = parseByteRange(range, file.size, &first, &last);
  if (r == 416) {
    response.addHeader("Content-Range", "bytes */" + std::to_string(file.size));
    return response.setStatus(416);
  }
  if (r != 0) return response.setStatus(400);
  response.setStatus(206);
  response.addHeader("Content-Type", contentTypeForPath(file.path));
  response.addHeader("Last-Modified", lastModified);
  response.addHeader("ETag", makeETag(file));
  response.addHeader("Content-Range",
                     "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(file.size));
  int64_t size = file.size;
  response.setBodyFile(file.take(), size);
  response.setRange(first, last);
  return 206;
}

int serveLogo(HttpResponse& response, const char* name) {
  char appPath[1024];
  uint32_t type = 0, size = sizeof appPath - 1;
  if (GetRegValue(kTqvKey, kRegAppPath, &type, appPath, &size, 0) != 0) return -1;
  appPath[sizeof appPath - 1] = '\0';
  if (appPath[0] == '\0') return -1;
  std::string path = std::string(appPath) + "/skin/default/image/logo/" + name;
  StaticFile file;
  if (openAnyFile(path, file) != 0 || file.size > HTTP_LOGO_MAX) return -1;
  std::string bytes(static_cast<size_t>(file.size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  response.setStatus(200);
  response.addHeader("Content-Type", "image/gif");
  response.addHeader("Expires", formatAccessTimeGmt(path.c_str(), 1));
  response.setBodyData(bytes.data(), bytes.size());
  response.setBodyKind(BODY_MEMORY_ALT);
  return 0;
}
