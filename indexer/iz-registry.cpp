/*
 * Reads path values from the registry and turns them into usable paths. readSubkeyPaths lists the
 * subkeys of a key and calls readRegistryPath for each, which checks the value's type, expands it
 * and trims it. splitPathList works on a list text the caller already has, and shares only the
 * expansion.
 */
#include "indexer/iz-registry.h"

#include <stdio.h>
#include <stdlib.h>

#include "indexer/hwzi.h"
#include "platform/registry/reg-store.h"

std::string expandEnvironment(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    // Without the test, npos + 1 would wrap to 0 and find a percent sign already passed.
    size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
    if (close == std::string::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    std::string name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : getenv(name.c_str());
    // The value is not scanned again, so percent signs inside it stay. With HOME=/home/u,
    // "%HOME%/a" has open 0 and close 5 and gives "/home/u/a"; "%%" has an empty name and is
    // copied as it is.
    out += value ? std::string(value) : text.substr(open, close - open + 1);
    i = close + 1;
  }
  return out;
}

int readRegistryPath(char* err, int hive, const char* subkey, const char* name, std::string& out) {
  char buf[1025];
  uint32_t type = 0;
  // One byte is held back for the NUL written below.
  uint32_t size = sizeof buf - 1;
  char msg[REG_MSG_SIZE] = "";
  int rc = reg_get_value(msg, hive, subkey, name, &type, buf, &size);
  if (rc != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    // A value of the wrong type has rc 0, so -1 is shown instead of a code that reads as success.
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot read '%s'\n\terror code is %d", name, rc != 0 ? rc : -1);
    return 1;
  }
  buf[size < sizeof buf ? size : sizeof buf - 1] = '\0';
  out = expandEnvironment(buf);
  // The size test keeps the root "/" from becoming empty.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return 0;
}

int readSubkeyPaths(char* err, int hive, const char* key, const char* name, std::vector<std::string>& out) {
  std::vector<std::string> subkeys;
  char msg[REG_MSG_SIZE] = "";
  int rc = reg_list_subkeys(msg, hive, key, &subkeys);
  if (rc != 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot read '%s'\n\terror code is %d", key, rc);
    return 1;
  }
  if (subkeys.empty()) {
    snprintf(err, HWZI_ERRBUF_SIZE, "zero list");
    return 1;
  }
  // Cleared only now, so a failed listing leaves the caller's vector as it was.
  out.clear();
  for (const std::string& sub : subkeys) {
    std::string path;
    // Takes the message of an unreadable value, so err stays untouched when the call returns 0.
    char scratch[HWZI_ERRBUF_SIZE];
    if (readRegistryPath(scratch, hive, (std::string(key) + "\\" + sub).c_str(), name, path) == 0) out.push_back(path);
  }
  return 0;
}

std::vector<std::string> splitPathList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    size_t b = item.find_first_not_of(" \t");
    size_t t = item.find_last_not_of(" \t");
    // Expansion comes after the split, so a ';' inside a variable's value does not divide the
    // item.
    item = b == std::string::npos ? std::string() : expandEnvironment(item.substr(b, t - b + 1));
    if (!item.empty()) out.push_back(item);
    start = end + 1;
  }
  return out;
}
