// One registry hive in memory and its text form.
//
// A hive is a list of keys; each key is a backslash-separated path below the
// hive's root ("SOFTWARE\TQV\Config\Index") with its values. Key paths and
// value names compare case-insensitively (ASCII letters only, as the
// programs' names are ASCII), and keep the spelling they were first made
// with. Every ancestor of a key is a key too: adding a key adds its missing
// ancestors.
//
// The text form is REGEDIT4, the form the registry editor exports, with
// each key named below the hive (one file per hive):
//
//   REGEDIT4
//   <empty line>
//   [SOFTWARE\TQV\Config\Index]
//   "I1"=dword:00000001
//   "E2"="text with \\ and \" escaped"
//   "B"=hex:01,ff,00
//   "M"=hex(7):61,00,00
//   @="the key's default value"
//   <empty line after each key>
//
// A text value (type 1) is written in quotes when its bytes are printable
// (no byte below 0x20 and no NUL but a final one); any other text, and every
// type without a form of its own, is written as hex(type):. Long hex lines are
// continued with a backslash at the end, as the editor does. The parser
// accepts exactly what the writer makes plus the editor's own liberties
// (blank lines, ";" comment lines, CR LF line ends, continuation lines) and
// answers every other line as a fault with its line number, never guessing.
#ifndef PLATFORM_REGISTRY_REG_HIVE_H
#define PLATFORM_REGISTRY_REG_HIVE_H

#include <stdint.h>

#include <string>
#include <vector>

// Value types as the system's registry numbers them.
enum RegValueType : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

struct RegValue {
  std::string name;  // "" is the key's default value ("@")
  uint32_t type = REG_NONE;
  std::string data;  // the value's bytes; a text value keeps its final NUL
};

struct RegKey {
  std::string path;  // below the hive root, no leading or trailing '\'
  std::vector<RegValue> values;
};

struct RegHive {
  std::vector<RegKey> keys;
};

// Cuts leading, trailing and doubled backslashes from a key path. Returns
// false for a path that is empty afterwards or holds a byte below 0x20 or
// one of '[' and ']', which the text form cannot carry.
bool reg_clean_key_path(const char* path, std::string* out);

// True for a value name the quoted form carries: no byte below 0x20 (a line
// feed or carriage return would end the value's line, and the parser then
// refuses the whole hive).
bool reg_valid_value_name(const std::string& name);

// Case-insensitive ASCII equality of two names or paths.
bool reg_same_name(const std::string& a, const std::string& b);

// The key with this (clean) path, or null.
RegKey* reg_hive_find_key(RegHive* hive, const std::string& path);
const RegKey* reg_hive_find_key(const RegHive* hive, const std::string& path);

// The key with this path, made with its missing ancestors when absent.
RegKey* reg_hive_add_key(RegHive* hive, const std::string& path);

// The value of that name in a key, or null.
RegValue* reg_key_find_value(RegKey* key, const std::string& name);
const RegValue* reg_key_find_value(const RegKey* key, const std::string& name);

// Sets (adds or replaces) a value in a key.
void reg_key_set_value(RegKey* key, const std::string& name, uint32_t type, const std::string& data);

// Removes a value; false when there was none.
bool reg_key_delete_value(RegKey* key, const std::string& name);

// The hive's text form.
std::string reg_hive_format(const RegHive& hive);

// Reads a text form into hive. An empty text is an empty hive. false with "line %d: ..." in
// *fault for anything the form does not allow.
bool reg_hive_parse(const std::string& text, RegHive* hive, std::string* fault);

#endif
