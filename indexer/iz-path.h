// Path tests and path strings of the indexing engine. Paths use '/' and
// compare byte for byte (case-sensitively): Linux file names are bytes, and
// ':' is a legal file-name byte. A hidden file is one whose name begins
// with '.'.
#ifndef INDEXER_IZ_PATH_H
#define INDEXER_IZ_PATH_H

#include <stdint.h>

#include <string>
#include <vector>

// The path continues after the folder (one trailing '/' of the folder
// ignored) with '/' and at least one more byte. False for folders of 0 or 1
// bytes.
bool folderContainsPath(const std::string& folder, const std::string& path);
// The path is the folder or lies under it. False for folders of 0 or 1 bytes.
bool isPathUnderFolder(const std::string& folder, const std::string& path);
// The path begins with the whole folder text and continues with its end or '/'.
bool isPathUnderFolderPrefix(const std::string& folder, const std::string& path);
// The url begins with the prefix (one trailing '/' ignored) and the next byte
// is not an ASCII letter or digit.
bool urlHasPrefix(const std::string& prefix, const std::string& url);
bool isInAnyFolder(const std::vector<std::string>& folders, const std::string& path);

bool fileExists(const std::string& path);
bool isHiddenFile(const std::string& path);
// Seconds since 1970, -1 when the status cannot be read.
int64_t getFileModifiedTime(const std::string& path);

// The upper-cased text after the last '.' of the last path part; empty when
// a '/' comes first.
std::string getUpperExtension(const std::string& path);
std::string getFileName(const std::string& path);
// The text before the last '/' (the whole path when there is none).
std::string getParentDir(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);
void toUpperAscii(std::string& text);

// 1 when the status cannot be read, else 0 with *out the directory bit.
int isDirectory(const std::string& path, bool* out);
// The root of the file tree, "/": the one drive root of this system.
bool isDriveRoot(const std::string& text);
// The text before the last '/', empty when there is none.
std::string getFolderPart(const std::string& path);
// In place, on a NUL-terminated buffer (null accepted).
void replaceChar(char* buffer, char from, char to);
void stripTrailingSlash(char* buffer);
void stripTrailingBackslash(char* buffer);
// The current directory; 0, or 1 with the system's text in err
// (HWZI_ERRBUF_SIZE bytes).
int getCurrentDir(char* err, std::string& out);
// The regular file's bytes (at most maxBytes when it is above 0) and a NUL
// after them, in a block the caller frees with free(); *length the bytes
// read. Null when the file cannot be opened, is no regular file (a link is
// not followed), or a read fails or comes short.
char* readWholeFile(int* length, const std::string& path, int maxBytes);
// The sum of the sizes of the folder's entries (not recursive, links not
// followed); -1 when it cannot be opened.
float folderSize(const std::string& path);

#endif
