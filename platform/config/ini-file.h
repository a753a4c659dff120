// INI files with the semantics of the Windows profile functions, for the
// installation settings file and the per-user settings file.
//
// Format: "[section]" lines open a section; "key=value" lines belong to the
// last section opened; lines starting with ";" and lines without "=" are
// kept but mean nothing. Section and key names compare case-insensitively
// (ASCII); blanks around names and values are not part of them.
//
// Invariants: a value read is cut at the caller's limit, never longer; a
// write replaces the whole file atomically (a temporary file in the same
// folder, fsync, rename), so a reader sees the old file or the new one,
// never a mix. The file is opened without following a link.
#ifndef PLATFORM_CONFIG_INI_FILE_H
#define PLATFORM_CONFIG_INI_FILE_H

#include <stddef.h>

#include <string>
#include <vector>

class IniFile {
 public:
  // Loads path; 0, 1 when it does not exist (an empty file), -1 with the
  // reason in err when it cannot be read.
  int load(std::string* err, const std::string& path);
  // Parses text as the file's contents.
  void parse(const std::string& text);

  // The value of section/key cut to at most max bytes, or fallback (also
  // cut) when there is none.
  std::string get(const std::string& section, const std::string& key, const std::string& fallback,
                  size_t max) const;
  bool has(const std::string& section, const std::string& key) const;
  // Sets section/key, adding the section or the key at its end when new.
  void set(const std::string& section, const std::string& key, const std::string& value);

  std::string text() const;
  // Writes the contents to path atomically; 0, or -1 with the reason.
  int save(std::string* err, const std::string& path) const;

 private:
  struct Line {
    std::string raw;      // as read, for lines that are not key=value
    std::string section;  // for a section line: its name
    std::string key, value;
    bool isSection = false, isEntry = false;
  };
  // The index of the entry, or -1.
  int find(const std::string& section, const std::string& key) const;
  std::vector<Line> lines_;
};

#endif
