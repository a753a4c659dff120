// Page scripts kept as resources, and the small resource, string and
// temporary-file operations of the toolkit. The designs' resource library
// is a folder here: resource number n of type t is the file
// <app_path>/res/<t>/<n> (strings are type "STRING"), so a script resource
// is compiled and run through the template cache straight from its file,
// with no temporary copy. Nothing in the product calls these yet; they
// complete the toolkit.
//
// Invariants:
// - A resource type is letters, digits and "_" only, a number is 0 or
//   more: no request text can make a resource path leave <app_path>/res.
// - Temporary files are made by mkstemp (a new name, never an existing
//   file or link) with mode 0600, in a folder of this user that no one
//   else may enter (the private one, <runtime>/pagetmp, by default);
//   removeTempFile and removeTempFiles remove only files this process made
//   there and has not removed yet.
#ifndef WEBSERVER_PAGES_PAGE_RESOURCE_H
#define WEBSERVER_PAGES_PAGE_RESOURCE_H

#include <stddef.h>

#include <string>

// The resource folder that stands for a loaded library.
struct ResourceModule {
  std::string root;  // <app_path>/res
};

// Sets the module to the resource folder; the library's name names no file
// here. Always 0 (a missing folder makes the resource look-ups fail).
int loadLibrary(char* errbuf, ResourceModule* module, const char* libraryName);
// Nothing to release; 0.
int freeLibrary(char* errbuf, ResourceModule* module);
// The path of a resource, or "" for a type or number outside the rules.
std::string resourcePath(const ResourceModule& module, int number, const char* type);
// The bytes of the resource; 0, or -1 with "cannot load resource.(code:%d)"
// (the system's error number) when it cannot be read.
int loadResourceData(char* errbuf, std::string* data, const ResourceModule& module, int number,
                     const char* type);
// The private folder of the temporary files, made 0700 when missing; "" and
// a message when it cannot be made or is not this user's alone.
std::string privateTempFolder(char* errbuf);
// Writes the bytes to a new file "tmp_XXXXXX" in the folder (the private
// one when null or empty) and gives its path in name; 0, or -1 with the
// message (the file then removed).
int writeTempFile(char* errbuf, const void* data, size_t length, const char* folder,
                  std::string* name);
// loadResourceData, then writeTempFile; the first failure's result.
int extractResourceToTempFile(char* errbuf, std::string* name, const ResourceModule& module,
                              int number, const char* type, const char* folder);
// Removes the file; 0, or -1 with "cannot delete file.(C5549)".
int removeFile(char* errbuf, const char* path);
// Removes a temporary file this process made; any other path is refused
// with the same message.
int removeTempFile(char* errbuf, const char* path);
// Removes every temporary file this process made and still has; the first
// failure ends the walk with -1 (no message), else 0.
int removeTempFiles(char* errbuf);
// The string resource's text into the buffer (cut to fit, ended by a
// zero); its length, or 0 with "error: cannot load string.(C4429)(code:%d)"
// when it cannot be loaded or there is no room.
int loadResourceString(char* errbuf, char* buffer, int size, const char* libraryName, int number);

#endif
