/*
 * Converts a registry hive between its in-memory list of keys and its REGEDIT4 text, and does the
 * lookups and edits on that list. Parsing cuts the text into lines, joins continued hex lines and
 * has each value line decoded into a type and raw bytes; formatting picks for each value a form
 * that decodes to the same type and bytes. Keys and values sit in plain vectors, so a pointer from
 * a find or add function holds only until that vector next grows or loses an element. No lock is
 * taken here, so threads that share a changing hive must serialise their calls.
 */
#include "platform/registry/reg-hive.h"

#include <stdio.h>
#include <string.h>

#include <unordered_map>

namespace {

// Independent of the locale, and bytes above 0x7F stay as they are, so non-ASCII letters match
// only when their bytes are equal.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes per hex line before the writer continues on the next one.
constexpr size_t kHexPerLine = 25;

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// A text value that the quoted form carries: one final NUL and no other
// byte below 0x20.
bool quotable_text(const std::string& data) {
  if (data.empty() || data.back() != '\0') return false;
  for (size_t i = 0; i + 1 < data.size(); i++) {
    // Where char is signed, a byte of 0x80 or more would be negative without the cast and count as
    // a control byte.
    if (static_cast<unsigned char>(data[i]) < 0x20) return false;
  }
  return true;
}

// Writes the bytes as comma-separated pairs, counting three columns for each. prefix is the width
// already used on the line: after "B"=hex: it is 8, so the first line breaks after 23 bytes (8 +
// 69 = 77, at least 75) and later ones, indented by 2, after 25. A break comes only after a comma
// with another byte to follow, so a value never ends in a continuation mark.
void append_hex(std::string* out, size_t prefix, const std::string& data) {
  char two[4];
  size_t column = prefix;
  for (size_t i = 0; i < data.size(); i++) {
    snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(data[i]));
    *out += two;
    column += 3;
    if (i + 1 < data.size()) {
      *out += ',';
      if (column >= kHexPerLine * 3) {
        *out += "\\\n  ";
        column = 2;
      }
    }
  }
}

void format_value(std::string* out, const RegValue& v) {
  std::string head = v.name.empty() ? std::string("@") : quote(v.name);
  head += '=';
  *out += head;
  // The short forms are taken only when they lose nothing. Text without its final NUL, or a
  // REG_DWORD that is not four bytes long, falls through to hex(1): or hex(4): and keeps its exact
  // bytes.
  if ((v.type == REG_SZ) && quotable_text(v.data)) {
    *out += quote(v.data.substr(0, v.data.size() - 1));
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t n = 0;
    // The bytes are stored lowest first, so the loop starts at the highest: 01 00 00 00 becomes
    // dword:00000001.
    for (int i = 3; i >= 0; i--) n = (n << 8) | static_cast<unsigned char>(v.data[i]);
    char text[24];
    snprintf(text, sizeof text, "dword:%08x", n);
    *out += text;
  } else {
    char kind[24];
    if (v.type == REG_BINARY) {
      snprintf(kind, sizeof kind, "hex:");
    } else {
      snprintf(kind, sizeof kind, "hex(%x):", v.type);
    }
    *out += kind;
    append_hex(out, head.size() + strlen(kind), v.data);
  }
  *out += '\n';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at *p (which is at the opening quote); the only
// escapes are \\ and \".
bool read_quoted(const std::string& line, size_t* p, std::string* out) {
  size_t i = *p + 1;
  out->clear();
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      *p = i + 1;
      return true;
    }
    if (c == '\\') {
      // A backslash before any other character, or at the end of the line, makes the whole text
      // invalid instead of being kept literally.
      if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"')) return false;
      *out += line[i + 1];
      i += 2;
      continue;
    }
    *out += c;
    i++;
  }
  return false;
}

bool rest_is_blank(const std::string& line, size_t p) {
  for (; p < line.size(); p++) {
    if (line[p] != ' ' && line[p] != '\t') return false;
  }
  return true;
}

// Reads pairs of hex digits with commas between them, blanks allowed around each pair. An empty
// list is valid and gives zero bytes, which is how a value without data comes back; "01," and
// "1,2" are refused.
bool read_hex_list(const std::string& text, std::string* out) {
  out->clear();
  size_t i = 0;
  auto skip_blank = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  };
  skip_blank();
  if (i == text.size()) return true;
  for (;;) {
    skip_blank();
    if (i >= text.size()) return false;  // a comma at the end
    int hi = i < text.size() ? hex_digit(text[i]) : -1;
    int lo = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
    skip_blank();
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    i++;
  }
}

// Decodes one complete value line, with continuations already joined. The line must not be empty,
// since its first character is read unchecked. On failure *why is set and *v may be partly filled.
bool parse_value(const std::string& line, RegValue* v, std::string* why) {
  size_t p = 0;
  if (line[0] == '@') {
    v->name.clear();
    p = 1;
  } else if (line[0] == '"') {
    if (!read_quoted(line, &p, &v->name)) {
      *why = "bad value name";
      return false;
    }
    // The default value is spelled @ only, so a quoted empty name is refused rather than taken as
    // a second spelling of it.
    if (v->name.empty()) {
      *why = "empty value name";
      return false;
    }
  } else {
    *why = "not a key or a value";
    return false;
  }
  if (p >= line.size() || line[p] != '=') {
    *why = "'=' expected";
    return false;
  }
  p++;
  std::string rest = line.substr(p);
  if (!rest.empty() && rest[0] == '"') {
    size_t q = 0;
    std::string text;
    if (!read_quoted(rest, &q, &text) || !rest_is_blank(rest, q)) {
      *why = "bad text value";
      return false;
    }
    v->type = REG_SZ;
    // The quoted form leaves out the final NUL, so it is put back here; "ab" becomes the three
    // bytes 61 62 00.
    v->data = text + std::string(1, '\0');
    return true;
  }
  if (rest.compare(0, 6, "dword:") == 0) {
    size_t q = 6;
    uint32_t n = 0;
    int digits = 0;
    // Up to nine digits are read so that a ninth is noticed and refused below, instead of silently
    // pushing the top digit out of n. Fewer than eight are accepted: dword:1 gives 01 00 00 00.
    while (q < rest.size() && hex_digit(rest[q]) >= 0 && digits < 9) {
      n = (n << 4) | static_cast<uint32_t>(hex_digit(rest[q]));
      q++;
      digits++;
    }
    if (digits == 0 || digits > 8 || !rest_is_blank(rest, q)) {
      *why = "bad dword value";
      return false;
    }
    v->type = REG_DWORD;
    v->data.assign(4, '\0');
    for (int i = 0; i < 4; i++) v->data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return true;
  }
  std::string list;
  if (rest.compare(0, 4, "hex:") == 0) {
    v->type = REG_BINARY;
    list = rest.substr(4);
  } else if (rest.compare(0, 4, "hex(") == 0) {
    size_t close = rest.find("):", 4);
    // The type digits start at index 4, so a close of at most 12 allows one to eight of them,
    // which fits 32 bits.
    if (close == std::string::npos || close == 4 || close > 12) {
      *why = "bad hex type";
      return false;
    }
    uint32_t type = 0;
    for (size_t q = 4; q < close; q++) {
      int d = hex_digit(rest[q]);
      if (d < 0) {
        *why = "bad hex type";
        return false;
      }
      type = (type << 4) | static_cast<uint32_t>(d);
    }
    v->type = type;
    list = rest.substr(close + 2);
  } else {
    *why = "unknown value form";
    return false;
  }
  if (!read_hex_list(list, &v->data)) {
    *why = "bad hex bytes";
    return false;
  }
  return true;
}

}  // namespace

bool reg_same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

bool reg_clean_key_path(const char* path, std::string* out) {
  out->clear();
  if (path == nullptr) return false;
  for (const char* p = path; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '[' || c == ']') return false;
    if (c == '\\' && (out->empty() || out->back() == '\\')) continue;
    *out += static_cast<char>(c);
  }
  while (!out->empty() && out->back() == '\\') out->pop_back();
  return !out->empty();
}

bool reg_valid_value_name(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 0x20) return false;
  }
  return true;
}

RegKey* reg_hive_find_key(RegHive* hive, const std::string& path) {
  for (RegKey& k : hive->keys) {
    if (reg_same_name(k.path, path)) return &k;
  }
  return nullptr;
}

const RegKey* reg_hive_find_key(const RegHive* hive, const std::string& path) {
  return reg_hive_find_key(const_cast<RegHive*>(hive), path);
}

// For A\B\C this makes A, then A\B, then the key itself, skipping those that exist. The path must
// be clean: a leading backslash would create a parent with an empty name. Adding may move the
// other keys, so RegKey pointers taken earlier must be looked up again.
RegKey* reg_hive_add_key(RegHive* hive, const std::string& path) {
  // Ancestors first, so that the file lists a key before its subkeys.
  for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1)) {
    std::string parent = path.substr(0, cut);
    if (reg_hive_find_key(hive, parent) == nullptr) hive->keys.push_back(RegKey{parent, {}});
  }
  RegKey* key = reg_hive_find_key(hive, path);
  if (key != nullptr) return key;
  hive->keys.push_back(RegKey{path, {}});
  return &hive->keys.back();
}

RegValue* reg_key_find_value(RegKey* key, const std::string& name) {
  for (RegValue& v : key->values) {
    if (reg_same_name(v.name, name)) return &v;
  }
  return nullptr;
}

const RegValue* reg_key_find_value(const RegKey* key, const std::string& name) {
  return reg_key_find_value(const_cast<RegKey*>(key), name);
}

// A replaced value keeps its place in the list and the spelling of its name; only type and data
// change.
void reg_key_set_value(RegKey* key, const std::string& name, uint32_t type, const std::string& data) {
  RegValue* v = reg_key_find_value(key, name);
  if (v == nullptr) {
    key->values.push_back(RegValue{name, type, data});
    return;
  }
  v->type = type;
  v->data = data;
}

bool reg_key_delete_value(RegKey* key, const std::string& name) {
  for (size_t i = 0; i < key->values.size(); i++) {
    if (reg_same_name(key->values[i].name, name)) {
      key->values.erase(key->values.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

// Keys come out in list order, which puts parents before subkeys when they were added through
// reg_hive_add_key. Paths and names are not checked here, so they must already satisfy
// reg_clean_key_path and reg_valid_value_name, or the text may not parse again.
std::string reg_hive_format(const RegHive& hive) {
  std::string out = "REGEDIT4\n\n";
  for (const RegKey& k : hive.keys) {
    out += '[';
    out += k.path;
    out += "]\n";
    for (const RegValue& v : k.values) format_value(&out, v);
    out += '\n';
  }
  return out;
}

// The hive is emptied first and filled as lines are read, so after a false answer it holds the
// keys read before the fault and must not be taken as complete. Text with nothing but blank and
// comment lines also gives an empty hive.
bool reg_hive_parse(const std::string& text, RegHive* hive, std::string* fault) {
  hive->keys.clear();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  bool seen_header = false;
  // Stays valid between key lines because only those add to hive->keys; adding values does not
  // move the key.
  RegKey* key = nullptr;
  // The current key's values by lower-cased name, so that a large key
  // parses in linear time.
  std::unordered_map<std::string, size_t> index;
  auto lowered = [](std::string s) {
    for (char& c : s) c = lower_ascii(c);
    return s;
  };
  char where[32];
  for (size_t i = 0; i < lines.size(); i++) {
    snprintf(where, sizeof where, "line %zu: ", i + 1);
    std::string line = lines[i];
    if (line.empty() || line[0] == ';') continue;
    if (!seen_header) {
      if (line != "REGEDIT4") {
        *fault = std::string(where) + "REGEDIT4 expected";
        return false;
      }
      seen_header = true;
      continue;
    }
    if (line[0] == '[') {
      size_t close = line.rfind(']');
      std::string path;
      if (close == std::string::npos || !rest_is_blank(line, close + 1) ||
          !reg_clean_key_path(line.substr(1, close - 1).c_str(), &path)) {
        *fault = std::string(where) + "bad key name";
        return false;
      }
      key = reg_hive_add_key(hive, path);
      // A key line may repeat an earlier key, and its existing values must then be indexed again,
      // or a repeated name would be added twice.
      index.clear();
      for (size_t n = 0; n < key->values.size(); n++) index[lowered(key->values[n].name)] = n;
      continue;
    }
    // A hex value continues while its line ends with a backslash.
    size_t first = i + 1;
    // A line without "=hex" is never joined, so a bad text value cannot swallow the line after it.
    // On the last line of the text the backslash stays, and the value is then refused as bad hex
    // bytes.
    while (line.size() > 0 && line.back() == '\\' && line.find("=hex") != std::string::npos &&
           i + 1 < lines.size()) {
      line.pop_back();
      // Moves the outer loop past the joined line too; first still holds the number of the line
      // where the value began, for the fault text.
      std::string next = lines[++i];
      size_t lead = next.find_first_not_of(" \t");
      line += lead == std::string::npos ? std::string() : next.substr(lead);
    }
    RegValue v;
    std::string why;
    if (key == nullptr) {
      snprintf(where, sizeof where, "line %zu: ", first);
      *fault = std::string(where) + "value outside a key";
      return false;
    }
    if (!parse_value(line, &v, &why)) {
      snprintf(where, sizeof where, "line %zu: ", first);
      *fault = std::string(where) + why;
      return false;
    }
    // The position stored for a new name is the one push_back fills next, so the two must stay
    // together. For a repeated name emplace leaves the index alone, and the later line's type and
    // data win.
    auto [at, fresh] = index.emplace(lowered(v.name), key->values.size());
    if (fresh) {
      key->values.push_back(std::move(v));
    } else {
      key->values[at->second].type = v.type;
      key->values[at->second].data = v.data;
    }
  }
  return true;
}
