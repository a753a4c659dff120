// Static files and logo images of the local HTTP server.
//
// A URL path names a file only when all of these hold: no component of it
// (as sent, and of the file's real path under the root) begins with '.';
// the real path (realpath, every symbolic link resolved) is the root's real
// path or lies under it, the prefix ending in '/'; the file is opened with
// O_NOFOLLOW | O_NONBLOCK, so neither a link swapped in after the check nor
// a FIFO can hold the worker; and fstat says it is a regular file. The
// descriptor opened by the check is the one sent, so what was checked is
// what goes out. A path with no symbolic link on the way is opened in one
// call that refuses links (its real path is then the joined one, every
// rule above holding for it); only a path with a link is walked with
// realpath. Sizes and offsets are 64-bit.
//
// The ETag is "<MD5 of the path, upper-case>-<size>-<modification time in
// nanoseconds>", sent without quotes, so an edit that keeps the size (within
// the same second too) gives a new one. Revalidation: with If-None-Match,
// the file is unchanged when one of the tags listed (quoted or not, "W/" or
// not, or "*") is its ETag, and If-Modified-Since is not looked at (RFC
// 9110); without it, when the date echoed is the file's modification time
// (both in UTC) and the size in the ETag echoed, if any, its size. Scripts
// (".js") are never answered 304. Ranges are
// one range of RFC 9110 form: "a-b", "a-" or the suffix "-n" (the last n
// bytes); several ranges or a malformed one give 400, a range that starts
// past the end 416 with "Content-Range: bytes */<size>".
#ifndef WEBSERVER_HTTP_STATIC_H
#define WEBSERVER_HTTP_STATIC_H

#include <stdint.h>
#include <time.h>

#include <string>
#include <string_view>

namespace qws {
class HttpRequest;
}
class HttpResponse;

// An opened file ready to be sent; closes its descriptor unless taken.
struct StaticFile {
  int fd = -1;
  std::string path;
  int64_t size = 0;
  time_t mtime = 0;
  int64_t mtimeNs = 0;  // the modification time in nanoseconds
  StaticFile() = default;
  ~StaticFile();
  StaticFile(const StaticFile&) = delete;
  StaticFile& operator=(const StaticFile&) = delete;
  int take() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// The check results: 0 a regular file (opened), -1 missing, outside the
// root or a dot name (answered 404), -2 a folder or not a regular file
// (answered 403).
int openUnderRoot(const std::string& realRoot, std::string_view urlPath, StaticFile& file);
// A file named by its full path (the indexed media files), without the root
// rule; a regular file only.
int openAnyFile(const std::string& path, StaticFile& file);

// Fills the answer for the file (taking its descriptor): the status set,
// 200, 206, 304, 400 or 416.
int serveStaticFile(const qws::HttpRequest& request, HttpResponse& response, StaticFile& file);

// 0 with the inclusive range, 400 for a malformed or multiple range, 416
// for one that lies past the end.
int parseByteRange(std::string_view header, int64_t size, int64_t* first, int64_t* last);

bool isFileUnchanged(const StaticFile& file, time_t time, const std::string& ifNoneMatch);
// Whether the If-None-Match list names the ETag.
bool etagListMatches(std::string_view ifNoneMatch, const std::string& etag);
std::string makeETag(const StaticFile& file);

// The logo image <app_path>/skin/default/image/logo/<name> read whole
// (app_path: HKLM SOFTWARE\TQV, at most HTTP_LOGO_MAX bytes): 0 with the
// answer filled, or -1.
constexpr int64_t HTTP_LOGO_MAX = 1024 * 1024;
int serveLogo(HttpResponse& response, const char* name);

#endif
