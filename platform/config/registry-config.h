// The registry configuration of the product: its keys under HKLM, the
// value codes the programs read with their defaults, the readable names of
// the installation settings file (SettingNameTable), its sections, and the
// import of that file.
//
// Installation settings file "<root>/ins/TQV.data.rc", written by the
// install step: an INI file whose section "SET_<pline>" holds ADD1, ADD2 ...
// in unbroken order, each "SECTION-NAME-TYPE-VALUE" (the first three "-"
// separate the fields; VALUE may hold more). TYPE is "DWORD" (decimal) or
// "REG_SZ".
//
// Invariants of the import: the file is read only when it is a regular
// file of this user that no one else may write; it writes only below
// SOFTWARE\TQV, and never the privacy lock's state or password (L1, L2),
// which only the lock's own code stores, obscured or hashed. A line it
// refuses is logged and skipped; no field is read past its text.
#ifndef PLATFORM_CONFIG_REGISTRY_CONFIG_H
#define PLATFORM_CONFIG_REGISTRY_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "platform/config/registry-values.h"

// Keys.
constexpr char kTqvKey[] = "SOFTWARE\\TQV";
constexpr char kIndexKey[] = "SOFTWARE\\TQV\\Config\\Index";
constexpr char kEtcKey[] = "SOFTWARE\\TQV\\Config\\Etc";
constexpr char kLockKey[] = "SOFTWARE\\TQV\\Config\\Lock";
constexpr char kSharedServerKey[] = "SOFTWARE\\TQV\\Config\\SS";
constexpr char kViewKey[] = "SOFTWARE\\TQV\\Config\\View";
constexpr char kWebServerKey[] = "SOFTWARE\\TQV\\Config\\WebServer";
constexpr char kOpenApiKey[] = "SOFTWARE\\TQV\\Config\\OpenAPI";

// Defaults of the values the hosts read.
constexpr int32_t kDefaultIdleSeconds = 30;      // Config\Index I21
constexpr int32_t kDefaultIndexPort = 31098;     // Config\Index I30
constexpr int32_t kDefaultWebPort = 7179;        // Config\WebServer W2
constexpr int32_t kFilterPort = 31097;           // the document filter daemon
constexpr int32_t kDefaultLockMinutes = 30;      // Config\Lock L4

// Limits of the settings file's fields.
constexpr size_t kSettingLineMax = 1023;
constexpr size_t kSettingFieldMax = 127;
constexpr size_t kSettingTypeMax = 31;

struct SettingName {
  const char* name;
  const char* code;
};
// The 59 readable names, in table order.
extern const SettingName SettingNameTable[];
constexpr size_t kSettingNameCount = 59;

struct SettingSection {
  const char* name;
  const char* key;
};
extern const SettingSection SettingSectionTable[];
constexpr size_t kSettingSectionCount = 7;

// The code of a readable name (case-sensitive, first match), or the name
// itself; out holds at least 128 bytes. Always 0.
int settingNameToCode(const char* name, char* out);
// The key path of a section name, or the text itself; out holds at least
// 128 bytes. Always 0.
int sectionToRegistryKey(const char* section, char* out);

// Imports "<root>/ins/TQV.data.rc". 0 at the end of the list; -1 when pline
// cannot be read or is empty, when the file is refused, or at a line whose
// type is neither DWORD nor REG_SZ (the lines before it stay written). log
// receives one line for each refusal.
int importInstallSettings(const std::string& root, const std::function<void(const std::string&)>& log);

#endif
