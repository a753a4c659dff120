// The status page: nine one-hit queries sorted by REC_TIME, newest first.
#include "webserver/pages/status-page.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "indexer-client/hwzs.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-text.h"

namespace {

struct StatusSource {
  const char* prefix;
  int volume, table;
  const char* type;
  bool hasTime;  // mail and attachments share mail_index_time
};

const StatusSource kSources[] = {
    {"doc", HWZI_VOLUME_FILE, HWZI_TABLE_DOC, nullptr, true},
    {"mail", HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, "MAIL", false},
    {"att", HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, "ATTACHMENT", false},
    {"web", HWZI_VOLUME_HIST, HWZI_TABLE_HIST, nullptr, true},
    {"image", HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "1", true},
    {"music", HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "2", true},
    {"video", HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "3", true},
    {"msg", HWZI_VOLUME_FILE, HWZI_TABLE_CHAT, nullptr, true},
    {"etc", HWZI_VOLUME_FILE, HWZI_TABLE_ETC, "4", true},
};

std::string shownTime(int32_t count, const std::string& time) {
  return count < 1 || time.empty() ? std::string() : formatRecTime(time);
}

// The fields of the engine's "FULL_SCAN_PROGRESS_FILE": passes completed,
// files found, indexed, failed, and 1 while a pass runs (the pass's forces
// and its state may follow).
constexpr int kScanFields = 5;

}  // namespace

StatusPage::ScanProgress StatusPage::readScanProgress() {
  ScanProgress p;
  std::string text;
  char scratch[PAGE_ERRBUF_SIZE] = "";
  if (services().index->getStatus(scratch, searchHandle(), "FULL_SCAN_PROGRESS_FILE", &text) != 0) return p;
  int64_t v[kScanFields] = {};
  const char* at = text.c_str();
  for (int i = 0; i < kScanFields; i++) {
    char* end = nullptr;
    long long n = strtoll(at, &end, 10);
    if (end == at || n < 0) return p;  // not the engine's form: nothing said
    v[i] = n;
    at = end;
  }
  p.known = true;
  p.passes = v[0];
  p.found = v[1];
  p.indexed = v[2];
  p.running = v[4] == 1;
  // Then the pass's forces and its state: a scan stopped for a full disk
  // says so until the next one begins.
  p.stoppedFull = strstr(at, "FULL_SCAN_STOPPED") != nullptr;
  return p;
}

namespace {

// The scan in words, for the page: empty when the engine cannot say.
std::string scanWords(const StatusPage::ScanProgress& p) {
  if (!p.known) return "";
  if (p.stoppedFull)
    return "디스크가 가득 차서 검색 목록 만들기를 멈췄습니다: 찾은 파일 " + formatCount(p.found) + "개 중 " +
           formatCount(p.indexed) + "개 색인";
  if (p.running)
    return "검색 목록을 만드는 중입니다: 찾은 파일 " + formatCount(p.found) + "개 중 " +
           formatCount(p.indexed) + "개 색인";
  if (p.passes > 0) return "검색 목록이 만들어져 있습니다.";
  return "아직 검색 목록을 만들지 않았습니다.";
}

}  // namespace

std::string StatusPage::rebuildNotice() {
  // An engine that keeps no such state, or cannot say, shows none: the
  // counts are the page.
  std::string text, line, out;
  char scratch[PAGE_ERRBUF_SIZE] = "";
  if (services().index->getStatus(scratch, searchHandle(), "INDEX_REBUILT", &text) != 0) return "";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line = text.substr(start, end - start);
    start = end + 1;
    size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    if (!out.empty()) out += " ";
    out += toPageText("색인이 손상되어 " + line.substr(0, a) + "에 " + line.substr(a + 1, b - a - 1) +
                      " 볼륨을 새로 만들고 전체 검색으로 다시 색인합니다. 이전 파일: " + line.substr(b + 1));
  }
  return out;
}

int compareIndexTimes(const char* a, const char* b) {
  if (strlen(a) < 4) return 1111;
  if (strlen(b) < 4) return -111;
  for (size_t i = 0;; i++) {
    if (a[i] == 0) return -1;
    if (b[i] == 0) return -1;
    signed char x = (signed char)a[i], y = (signed char)b[i];
    if (x > y) return 0;
    if (x < y) return 1;
  }
}

PageBase* makeStatusPage() { return new (std::nothrow) StatusPage; }

int StatusPage::findLatestRecord(char* errbuf, int volume, int table, const char* type,
                                 int32_t* count, std::string* time) {
  IndexFilterRecord filter;
  IndexQuery2 q;
  q.volume = volume;
  q.table = table;
  q.maxHits = 1;
  q.sortField = "REC_TIME";
  q.descending = 1;
  const char* t = type ? type : "";
  if (volume == HWZI_VOLUME_MAIL) {
    if (strcmp(t, "MAIL") != 0 && strcmp(t, "ATTACHMENT") != 0) {
      setPageError(errbuf, "invalid mail type\n");
      return -1;
    }
    filter.texts = {strcmp(t, "MAIL") == 0 ? "0" : "1", "", "", "", ""};
    q.filter = &filter;
  } else if (volume == HWZI_VOLUME_HIST) {
    filter.texts = {"2", "", ""};
    q.filter = &filter;
  } else if (volume == HWZI_VOLUME_FILE) {
    if (table == HWZI_TABLE_CHAT) {
      filter.texts = {"", "", ""};
      q.filter = &filter;
    }
    q.mediaType = t;
  } else {
    setPageError(errbuf, "invalid volume ID");
    return -1;
  }
  IndexClient& index = *services().index;
  // A second round when the newest item left the index between the query
  // and its read: the next newest then answers.
  for (int round = 0; round < 2; round++) {
    IndexHits hits;
    if (index.submitQuery2(errbuf, searchHandle(), q, &hits) != 0) return -1;
    if (hits.total < 1 || hits.ids.empty()) {
      *count = 0;
      time->clear();
      return 0;
    }
    *count = hits.total;
    ItemFieldValues v;
    if (index.getByID(errbuf, searchHandle(), volume, table, hits.ids[0], "REC_TIME", &v) == 0) {
      *time = v.values.empty() ? std::string() : v.values[0];
      return 0;
    }
    if (isRecordGoneError(errbuf) != 0) return -1;
  }
  time->clear();
  errbuf[0] = 0;
  return 0;
}

int StatusPage::Run(char* errbuf) {
  const std::string app = getAppPath();
  QCgi& s = *store();
  s.put("tqv_dir", app);
  int64_t total = 0;
  int32_t mailCount = 0;
  std::string mailTime;
  for (const StatusSource& src : kSources) {
    int32_t count = 0;
    std::string time;
    if (findLatestRecord(errbuf, src.volume, src.table, src.type, &count, &time) != 0) return -1;
    const std::string prefix = src.prefix;
    s.put(prefix + "_item_num", formatCount(count));
    total += count;
    if (src.hasTime) {
      s.put(prefix + "_index_time", shownTime(count, time));
    } else if (prefix == "mail") {
      mailCount = count;
      mailTime = time;
    } else {
      // An empty time is shorter than 4 bytes and gives way to the other.
      const std::string& newest =
          compareIndexTimes(mailTime.c_str(), time.c_str()) > 0 ? time : mailTime;
      s.put("mail_index_time", mailCount < 1 && count < 1 ? std::string() : shownTime(1, newest));
    }
  }
  s.put("total_item_num", formatCount(total));
  s.put("index_notice", rebuildNotice());
  const ScanProgress scan = readScanProgress();
  s.put("scan_state", toPageText(scanWords(scan)));
  s.put("scan_running", scan.running ? "1" : "0");
  s.put("scan_stopped", scan.stoppedFull ? "1" : "0");
  // A bar never runs past its end: more indexed than found (files added
  // while the pass counts) shows full.
  const int64_t found = scan.found > 0 ? scan.found : 1;
  s.put("scan_found", std::to_string(found));
  s.put("scan_indexed", std::to_string(scan.indexed < found ? scan.indexed : found));
  if (runPageScript(pageFilePath(app, "html/tqv_status.html")) == 0) return 0;
  return -1;
}
