// Content types by file extension, from the system's /etc/mime.types (the
// media-types package), read once per process on first use; the table is
// read-only afterwards, so every worker may look up at once.
//
// The extension is the text after the last '.' of the last path component,
// compared without regard to ASCII case. A path without one, or one the
// table does not know, gives "application/octet-stream".
#ifndef WEBSERVER_HTTP_MIME_H
#define WEBSERVER_HTTP_MIME_H

#include <string>

#define HTTP_DEFAULT_CONTENT_TYPE "application/octet-stream"

std::string contentTypeForPath(const std::string& path);

// For tests: reads the table from another file, replacing what was read.
void loadMimeTypes(const char* file);

#endif
