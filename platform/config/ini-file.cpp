/*
 * Keeps an INI file in memory as a list of lines in file order, so values can be looked up and
 * changed while comments and unrecognised lines survive a rewrite. Loading reads the whole text
 * before parsing it into that list; lookups and changes work on the list alone. Saving renders the
 * list back to text and replaces the file, so a change stays in memory until then.
 */
#include "platform/config/ini-file.h"

#include "platform/fs/fs-replace.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool same(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

int IniFile::load(std::string* err, const std::string& path) {
  // Cleared before the open, so a missing or unreadable file leaves no entries of an earlier load
  // behind.
  lines_.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return 1;
    *err = "cannot open '" + path + "' (" + strerror(errno) + ")";
    return -1;
  }
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
  close(fd);
  if (n < 0) {
    *err = "cannot read '" + path + "'";
    return -1;
  }
  parse(text);
  return 0;
}

void IniFile::parse(const std::string& text) {
  lines_.clear();
  std::string section;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string raw = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    // Dropped from raw, so a file with CRLF line ends is written back with LF alone.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.raw = raw;
    std::string t = trim(raw);
    size_t eq = t.find('=');
    // Tested before the entry form, so "[a=b]" opens a section and is not an entry.
    if (!t.empty() && t[0] == '[' && t.find(']') != std::string::npos) {
      line.isSection = true;
      line.section = section = trim(t.substr(1, t.find(']') - 1));
    } else if (!t.empty() && t[0] != ';' && eq != std::string::npos && eq > 0) {
      // t has no leading blank, so an "=" past position 0 means a non-empty key; "=x" stays a
      // plain line. The first "=" splits: "a = b=c" gives key "a" and value "b=c".
      line.isEntry = true;
      line.section = section;
      line.key = trim(t.substr(0, eq));
      line.value = trim(t.substr(eq + 1));
    }
    lines_.push_back(line);
  }
}

// The first match wins, so a later duplicate is not seen; a section opened twice in the file
// counts as one.
int IniFile::find(const std::string& section, const std::string& key) const {
  for (size_t i = 0; i < lines_.size(); i++)
    if (lines_[i].isEntry && same(lines_[i].section, section) && same(lines_[i].key, key))
      return (int)i;
  return -1;
}

bool IniFile::has(const std::string& section, const std::string& key) const {
  return find(section, key) >= 0;
}

std::string IniFile::get(const std::string& section, const std::string& key,
                         const std::string& fallback, size_t max) const {
  int i = find(section, key);
  std::string v = i >= 0 ? lines_[(size_t)i].value : fallback;
  if (v.size() > max) v.resize(max);
  return v;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
  int i = find(section, key);
  if (i >= 0) {
    lines_[(size_t)i].value = value;
    // text() builds an entry from key and value, so raw is no longer needed; the key keeps the
    // file's spelling.
    lines_[(size_t)i].raw.clear();
    return;
  }
  // After the last line of the section, or in a new section at the end.
  int last = -1;
  for (size_t j = 0; j < lines_.size(); j++)
    if ((lines_[j].isSection || lines_[j].isEntry) && same(lines_[j].section, section)) last = (int)j;
  Line line;
  line.isEntry = true;
  line.section = section;
  line.key = key;
  line.value = value;
  if (last < 0) {
    Line head;
    head.isSection = true;
    head.section = section;
    head.raw = "[" + section + "]";
    lines_.push_back(head);
    lines_.push_back(line);
  } else {
    // With "[A]", "x=1", ";note", "[B]" and a new key for A, last is 1 and the entry goes to index
    // 2, before the note.
    lines_.insert(lines_.begin() + last + 1, line);
  }
}

std::string IniFile::text() const {
  std::string out;
  for (const Line& l : lines_) {
    if (l.isEntry)
      out += l.key + "=" + l.value;
    else
      out += l.raw;
    out += "\n";
  }
  return out;
}

int IniFile::save(std::string* err, const std::string& path) const {
  return fsReplaceFile(err, path, text(), true);
}
