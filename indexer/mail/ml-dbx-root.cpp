// The store folder and the spelling of store names (see
// indexer/mail/ml-dbx-root.h).
#include "indexer/mail/ml-dbx-root.h"

#include <errno.h>
#include <iconv.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/iz-registry.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"

namespace {

// The room for the store folder's value, as the stores' own setting had.
constexpr uint32_t kStoreRootRoom = 1024;
// The code a missing value reports, as the registry's "file not found".
constexpr int kValueMissing = 2;

// Strict conversion: false when any byte sequence has no form in `to`.
bool convert(const std::string& in, const char* to, const char* from, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  out->clear();
  // The room covers the usual growth: four Hangul syllables take 8 bytes in code page 949 and 12
  // in UTF-8, and the buffer then holds 24. A longer result is drained piece by piece by the loop.
  std::string buf(in.size() * 2 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  bool ok = true;
  while (left > 0) {
    char* dst = &buf[0];
    size_t room = buf.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buf.data(), buf.size() - room);
    // E2BIG only says the buffer is full; src and left already stand at the first unconverted
    // byte, so the next turn goes on from there. Any other error ends the conversion, and the
    // partial text left in out must not be used.
    if (r == (size_t)-1 && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

// The bytes are read as unsigned, since with a signed char a byte from 0x80 up would be negative
// and pass for ASCII.
bool isAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

int queryRegistryValue(int hive, const char* key, const char* name, char* data, uint32_t* size) {
  // The key is tested before the value so that the log tells a missing key (open error) from a
  // value that cannot be read (read error).
  if (!reg_key_exists(hive, key)) {
    writeLog("Error: Register open error", true, true);
    writeLog("\tError code is " + std::to_string(kValueMissing), true, true);
    return 1;
  }
  uint32_t type = 0;
  char msg[REG_MSG_SIZE] = "";
  int rc = reg_get_value(msg, hive, key, name, &type, data, size);
  if (rc != 0) {
    writeLog("Error: Register read error", true, true);
    // Result 1 of the read is logged as code 2; other results are logged as they are.
    writeLog("\tError code is " + std::to_string(rc == 1 ? kValueMissing : rc), true, true);
    return 1;
  }
  return 0;
}

int getOeStoreRoot(char* err, std::string& out) {
  // The extra byte keeps a place for the terminator set below, even when the value fills all 1024
  // bytes.
  char value[kStoreRootRoom + 1] = "";
  uint32_t size = kStoreRootRoom;
  if (queryRegistryValue(REG_HKLM, kIndexKey, OE_STORE_ROOT_VALUE, value, &size) != 0 || value[0] == '\0') {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot read registry for 'Store Root'\n\terror code is %d", kValueMissing);
    return 1;
  }
  value[size < kStoreRootRoom ? size : kStoreRootRoom] = '\0';
  std::string expanded = expandEnvironment(value);
  if (expanded.size() > kStoreRootRoom) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot get strings\n\terror code is %d", ENAMETOOLONG);
    return 1;
  }
  char real[PATH_MAX];
  struct stat st;
  if (realpath(expanded.c_str(), real) == nullptr) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot get long path\n error code is %d", errno);
    return 1;
  }
  // realpath resolves a plain file as well, so the directory test is made apart, with ENOTDIR as
  // its code.
  if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot get long path\n error code is %d", ENOTDIR);
    return 1;
  }
  out = real;
  // A store folder of "/" keeps its slash; cutting it would leave an empty path.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return 0;
}

std::string dbxConvertName(const std::string& name, DbxNameWay way) {
  if (isAscii(name)) return name;
  std::string out;
  bool ok = way == kDbxNameToDisk ? convert(name, "UTF-8", "CP949", &out) : convert(name, "CP949", "UTF-8", &out);
  return ok ? out : name;
}

std::string dbxStorePath(const std::string& folder, const std::string& storeName) {
  std::string utf8 = folder + "/" + dbxConvertName(storeName, kDbxNameToDisk);
  struct stat st;
  // When neither spelling exists the raw path still comes back, and the caller learns of it from
  // the failed open.
  if (stat(utf8.c_str(), &st) == 0) return utf8;
  return folder + "/" + storeName;
}

std::string dbxStoreNameOfPath(const std::string& path) {
  size_t cut = path.rfind('/');
  return dbxConvertName(cut == std::string::npos ? path : path.substr(cut + 1), kDbxNameFromDisk);
}
