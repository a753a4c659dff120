/*
 * Maps a path's extension to a content type through one process-wide table. The first lookup fills
 * the table under g_once, and later lookups read it without a lock.
 */
#include "webserver/http-mime.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>

#include "webserver/http-text.h"

namespace {

std::map<std::string, std::string>* g_types = nullptr;
std::once_flag g_once;

std::map<std::string, std::string>* readTypes(const char* file) {
  auto* types = new std::map<std::string, std::string>();
  FILE* f = fopen(file, "r");
  // A file that cannot be opened yields an empty table, not null, so lookups still work and give
  // the default type.
  if (f == nullptr) return types;
  char line[4096];
  while (fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '#') continue;
    char* save = nullptr;
    char* type = strtok_r(line, " \t\r\n", &save);
    if (type == nullptr) continue;
    for (char* ext = strtok_r(nullptr, " \t\r\n", &save); ext != nullptr; ext = strtok_r(nullptr, " \t\r\n", &save)) {
      types->emplace(lowerAscii(ext), type);  // the first type named for an extension wins
    }
  }
  fclose(f);
  return types;
}

}  // namespace

// No lookup may run meanwhile, as the old table is deleted without a lock.
void loadMimeTypes(const char* file) {
  std::call_once(g_once, [] {});
  delete g_types;
  g_types = readTypes(file);
}

std::string contentTypeForPath(const std::string& path) {
  std::call_once(g_once, [] {
    if (g_types == nullptr) g_types = readTypes("/etc/mime.types");
  });
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // In "/a.b/file" the dot belongs to the folder, so the file has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return HTTP_DEFAULT_CONTENT_TYPE;
  auto it = g_types->find(lowerAscii(path.substr(dot + 1)));
  return it == g_types->end() ? HTTP_DEFAULT_CONTENT_TYPE : it->second;
}
