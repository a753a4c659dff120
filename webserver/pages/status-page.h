// StatusPage (cgi_mode 6, the address "/status.html"): how much the index
// holds, per source the number of items and the time of the newest one,
// and the grand total.
//
// Template html/tqv_status.html; every variable is a text cell: tqv_dir,
// <source>_item_num for doc, mail, att, web, image, music, video, msg and
// etc (thousands separators, "0" for none), <source>_index_time for the
// same sources but att ("YYYY-MM-DD 오전|오후 hh:mm", empty when the source
// has no item or its newest item could not be read), total_item_num, and
// index_notice (empty unless the engine rebuilt a damaged index volume:
// when, which volume, and where its old files are kept); of the file scan
// (the engine's "FULL_SCAN_PROGRESS_FILE"): scan_state (the scan in words,
// empty when the engine cannot say), scan_running ("1" while a pass runs,
// else "0"), scan_stopped ("1" when the last pass stopped because the disk
// is full, else "0"), scan_found and scan_indexed (plain integers for the progress
// bar: scan_found at least 1, scan_indexed at most scan_found).
//
// Invariants:
// - The sources are asked in their fixed order, one query and at most two
//   reads each; the first failure stops the page and the error page shows
//   the counts already put.
// - A time is never made up: when the newest item vanished between the
//   query and its read, the source is asked once more, and a second miss
//   leaves its time empty rather than a date of year 0.
#ifndef WEBSERVER_PAGES_STATUS_PAGE_H
#define WEBSERVER_PAGES_STATUS_PAGE_H

#include <stdint.h>

#include <string>

#include "webserver/pages/page-base.h"

// 1111 when a is shorter than 4 bytes, -111 when b is; else, byte by byte as
// signed characters, 0 when a is later, 1 when b is later, -1 when a runs
// out first or both are equal.
int compareIndexTimes(const char* a, const char* b);

class StatusPage : public PageBase {
 public:
  int Run(char* errbuf) override;

  // The number of items of one source and the REC_TIME text of its newest
  // one (empty when it has none). type: "MAIL" or "ATTACHMENT" on volume 1,
  // the file type on volume 0 (null for none), unused on volume 2. 0, or
  // non-zero with the message in errbuf.
  int findLatestRecord(char* errbuf, int volume, int table, const char* type, int32_t* count,
                       std::string* time);
  // What the page says of index volumes the engine found not whole and
  // made anew (the status "INDEX_REBUILT"), in page text; empty for none.
  std::string rebuildNotice();

  struct ScanProgress {
    bool known = false;  // the engine answered in its form
    bool running = false;
    bool stoppedFull = false;  // the scan stopped: the disk is full
    int64_t passes = 0, found = 0, indexed = 0;
  };
  // The file scan's counts; unknown (and nothing shown) when the engine
  // keeps no such state or answers another form.
  ScanProgress readScanProgress();
};

PageBase* makeStatusPage();

#endif
