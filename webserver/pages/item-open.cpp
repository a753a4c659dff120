// The checks and openers of item-open.h, and the local-action page's
// opening of paths and mail (ajax_mode 4, 5 and 6).
#include "webserver/pages/item-open.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "indexer-client/hwzs.h"
#include "platform/config/ini-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"
#include "webserver/pages/local-action-page.h"
#include "websupport/ws-cp949.h"
#include "websupport/ws-scramble.h"

namespace {

// The tables of the file volume whose KEY is a file's path.
constexpr int kFileTables[] = {HWZI_TABLE_DOC, HWZI_TABLE_ETC, HWZI_TABLE_MUL, HWZI_TABLE_CHAT};
constexpr char kFallbackName[] = "조렌 데스크톱 검색";
// How many numbered names a mail is tried under before it gives up.
constexpr int kNumberedNamesMax = 1000;

// A leading "-" is refused because a program could read such a target as an option.
bool safeArgument(const std::string& a) { return !a.empty() && a[0] != '-'; }

// RevealText hands back a buffer that is freed here. A null result becomes an empty string, which
// the index checks below refuse.
std::string revealed(const std::string& hex) {
  char* t = RevealText(hex.c_str());
  std::string out = t ? t : "";
  free(t);
  return out;
}

// stat follows links, so a link to a folder counts as one; a path that cannot be read does not.
bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool isWebAddress(const std::string& a) {
  return strncasecmp(a.c_str(), "http://", 7) == 0 || strncasecmp(a.c_str(), "https://", 8) == 0;
}

// Tries each file table until one returns this path as its KEY. A failed read counts as not found,
// so an engine error refuses the path.
bool isIndexedFileKey(IndexClient& index, IndexHandle handle, const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  char errbuf[INDEX_ERRBUF_SIZE] = "";
  for (int table : kFileTables) {
    ItemFieldValues v;
    // The returned KEY is compared byte for byte, so a successful read of a differently spelled
    // key does not count.
    if (index.getByKey(errbuf, handle, HWZI_VOLUME_FILE, table, path, "KEY", &v) == 0 && v.values.size() == 1 &&
        v.values[0] == path)
      return true;
  }
  return false;
}

// With wantFile the key must also be an absolute path of a mail of type L or S, one that can be
// opened in place.
bool isIndexedMailKey(IndexClient& index, IndexHandle handle, const std::string& key,
                      bool wantFile) {
  if (key.empty()) return false;
  char errbuf[INDEX_ERRBUF_SIZE] = "";
  ItemFieldValues v;
  // The values come in the order of the field list: KEY first, then M_TYPE.
  if (index.getByKey(errbuf, handle, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, key, "KEY M_TYPE", &v) != 0 ||
      v.values.size() != 2 || v.values[0] != key)
    return false;
  if (!wantFile) return true;
  return key[0] == '/' && (v.values[1] == "L" || v.values[1] == "S");
}

bool holdsIndexedItems(IndexClient& index, IndexHandle handle, const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || folder.size() > PATH_MAX || !isFolder(folder))
    return false;
  char errbuf[INDEX_ERRBUF_SIZE] = "";
  for (int table : kFileTables) {
    IndexQuery2 q;
    q.volume = HWZI_VOLUME_FILE;
    q.table = table;
    // One hit is enough to answer the question, so no more are asked for.
    q.maxHits = 1;
    q.folders = folder;
    IndexHits hits;
    if (index.submitQuery2(errbuf, handle, q, &hits) == 0 && !hits.ids.empty()) return true;
  }
  return false;
}

// Takes only an absolute path or an http(s) address, so a relative path such as "docs/a.txt" gives
// -1.
int startProgram(DesktopOpener& opener, const std::string& target) {
  if (!safeArgument(target) || (target[0] != '/' && !isWebAddress(target))) return -1;
  std::string message;
  return opener.open({target}, &message) == 0 ? 0 : -1;
}

int openInternetShortcut(DesktopOpener& opener, const std::string& file) {
  IniFile shortcut;
  std::string err;
  if (shortcut.load(&err, file) != 0) return -1;
  std::string url = shortcut.get("DEFAULT", "BASEURL", "", 2048);
  // URL is read only when BASEURL is empty; a BASEURL that is no web address fails without trying
  // URL.
  if (url.empty()) url = shortcut.get("InternetShortcut", "URL", "", 2048);
  if (!isWebAddress(url)) return -1;
  return startProgram(opener, url);
}

// Returns the folder that mails are saved into before opening, or "" when it cannot be used.
std::string mailOpenFolder() {
  char msg[SY_MSG_SIZE], runtime[PATH_MAX];
  if (sy_runtime_dir(msg, runtime, sizeof runtime) != 0) return "";
  std::string folder = std::string(runtime) + "/mopen";
  // The result is ignored because the folder usually exists already; the lstat below decides. It
  // does not follow links, so a link is rejected, as is a folder of another user or one with any
  // group or other permission bits.
  mkdir(folder.c_str(), 0700);
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return "";
  return folder;
}

// The checks run on the converted UTF-8 text, so the length limit counts bytes: with NAME_MAX 255,
// a name over 239 is replaced. The 16 spare bytes cover "(1000)" and ".eml", 10 together. A
// rejected name is replaced whole, and the extension is still added.
std::string mailFileName(const std::string& name, const std::string& extension) {
  std::string n = Cp949ToUtf8(name, kCp949Underscore);
  bool bad = n.empty() || n == "." || n == ".." || n[0] == '-';
  for (unsigned char c : n)
    if (c < 0x20 || c == 0x7f || strchr("/\\:?\"<>|*", c) != nullptr) bad = true;
  // A name must leave room for its number and extension in one file name.
  if (n.size() > NAME_MAX - 16) bad = true;
  return (bad ? std::string(kFallbackName) : n) + extension;
}

// Puts the number before the last dot: "a.tar.gz" with 2 gives "a.tar(2).gz". A name with no dot,
// or only a leading one, gets it at the end.
std::string numberedName(const std::string& name, int n) {
  std::string number = "(" + std::to_string(n) + ")";
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

// Callers check the item against the index first; open_file_type only selects how it is opened.
// Existence is tested before starting a program so that a missing file gets its own message.
int LocalActionPage::openChecked(const std::string& path) {
  DesktopOpener& opener = *services().opener;
  const std::string& kind = record()->open_file_type;
  std::string message;
  if (path.empty()) return failWith("선택한 파일을 열 수 없습니다.");
  if (kind == "TML" || kind == "HTM" || kind == "HTML" || kind == "XML") {
    if (access(path.c_str(), F_OK) != 0)
      return failWith("파일이 이동되었거나 삭제되어 파일을 열 수 없습니다.");
    return startProgram(opener, path) == 0 ? 0 : failWith("파일에 연결된 프로그램이 없습니다.");
  }
  if (kind == "URL")
    return openInternetShortcut(opener, path) == 0 ? 0 : failWith("파일열기에 실패 하였습니다.");
  if (kind == "FOLDER") {
    // A FOLDER request may name a file: an existing one is handed to showItem.
    if (access(path.c_str(), F_OK) == 0 && !isFolder(path))
      return opener.showItem(path, &message) == 0 ? 0
                                                  : failWith("폴더가 이동되었거나 삭제되어 폴더를 열 수 없습니다.");
    // When the path is gone its parent is opened instead: "/a/b.txt" gives "/a", and "/b.txt"
    // gives "", corrected to "/".
    std::string folder = isFolder(path) ? path : path.substr(0, path.rfind('/'));
    if (folder.empty()) folder = "/";
    if (!isFolder(folder)) return failWith("폴더가 이동되었거나 삭제되어 폴더를 열 수 없습니다.");
    return startProgram(opener, folder) == 0 ? 0
                                             : failWith("폴더가 이동되었거나 삭제되어 폴더를 열 수 없습니다.");
  }
  if (kind == "UPLOAD") return failWith("공유 서버의 파일 관리자는 이 컴퓨터에서 쓸 수 없습니다.");
  if (access(path.c_str(), F_OK) != 0)
    return failWith("파일이 이동되었거나 삭제되어 파일을 열 수 없습니다.");
  return startProgram(opener, path) == 0 ? 0 : failWith("파일에 연결된 프로그램이 없습니다.");
}

int LocalActionPage::openPath(const std::string& obscuredPath) {
  std::string path = revealed(obscuredPath);
  IndexClient& index = *services().index;
  // A path passes as an indexed file or, for FOLDER only, as a folder with at least one indexed
  // item below it.
  bool allowed = isIndexedFileKey(index, searchHandle(), path) ||
                 (record()->open_file_type == "FOLDER" && holdsIndexedItems(index, searchHandle(), path));
  if (!allowed) return LOCAL_ACTION_REFUSED;
  // Answers the existence question without opening anything, and only for a path that passed the
  // check above.
  if (record()->file_exist_check == 1) return pathExistsStatus(path.c_str());
  return openTarget(path);
}

int LocalActionPage::openTarget(const std::string& path) { return openChecked(path); }

int LocalActionPage::openMailItem(char* errbuf) {
  const RequestRecord& r = *record();
  IndexClient& index = *services().index;
  std::string key = revealed(r.open_item);
  const std::string& type = r.open_mail_type;
  // These mails are files themselves, so the key is opened as a path; the others are first saved
  // into the mail folder.
  if (type == "L" || type == "S") {
    if (!isIndexedMailKey(index, searchHandle(), key, true)) return LOCAL_ACTION_REFUSED;
    return openChecked(key);
  }
  if (!isIndexedMailKey(index, searchHandle(), key, false)) return LOCAL_ACTION_REFUSED;
  std::string folder = mailOpenFolder();
  if (folder.empty()) return failWith("요청하신 메일을 열 수 없습니다.");
  std::string name = revealed(r.open_mail_name);
  bool attachment = type == "ATTACH";
  // An attachment's key ends in its own name.
  if (attachment && name.empty() && key.rfind('\\') != std::string::npos)
    name = key.substr(key.rfind('\\') + 1);
  // Messages are written in the Internet message form, whatever their store.
  std::string file = mailFileName(name, attachment ? "" : ".eml");
  char engineError[INDEX_ERRBUF_SIZE] = "";
  // Tries the plain name, then "(1)" up to "(1000)". After a failed save the name is looked up
  // again: if something holds it now, the next number is tried; if not, another number would not
  // help and the loop ends.
  for (int n = 0; n <= kNumberedNamesMax; n++) {
    std::string path = folder + "/" + (n == 0 ? file : numberedName(file, n));
    struct stat st;
    // Only a hint: the save itself refuses a name that came meanwhile.
    if (lstat(path.c_str(), &st) == 0 || errno != ENOENT) continue;
    if (index.saveItemAsFileByKey(engineError, searchHandle(), HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, key,
                                  path) == 0)
      return openChecked(path);
    if (lstat(path.c_str(), &st) != 0) break;  // the save failed for another reason
  }
  // The engine's text goes through "%s" so that a percent sign in it is not read as a format.
  setPageError(errbuf, "%s", engineError);
  return failWith("요청하신 메일을 열 수 없습니다.");
}
