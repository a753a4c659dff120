// The tables of MONITOR VOLUME and MONITOR BUFFER CACHE from figures given
// by hand: the whole text of a volume whose middle segments are full, which
// segments a run of full ones leaves, the cache table of an empty cache
// (every percentage and ratio 0.00) and of a busy one.
#include <ctype.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client/statements/exec/vrx-monitor-tables.h"

namespace {

std::string text_of(const VrxOutput& out) { return out.text != nullptr ? std::string(out.text, (size_t)out.length) : ""; }

// The rows of a labelled table as label and value, the alignment blanks
// before each taken off (a value's own trailing blanks kept).
std::vector<std::pair<std::string, std::string>> rows_of(const std::string& t) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (size_t at = 0, end; (end = t.find('\n', at)) != std::string::npos; at = end + 1) {
    if (t[at] != '|') continue;
    std::string line = t.substr(at + 2, end - at - 4);
    size_t bar = line.find(" | ");
    std::string label = line.substr(0, bar), value = line.substr(bar + 3);
    rows.push_back({label.substr(label.find_first_not_of(' ')), value.substr(value.find_first_not_of(' '))});
  }
  return rows;
}

// Segment 0 the header segment, 1..8 full, 9 the growing one.
VrxVolumeFigures ten_segments() {
  VrxVolumeFigures f;
  f.name = "V";
  f.state = "OK";
  f.version = "3.2.2";
  f.created = f.updated = "2026/12/17 21:48:42";
  f.magic = 0xBEEF;
  f.age = 7;
  f.page_size = 4096;
  f.segment_bytes = 419430400;
  f.last = 1179649;
  f.last_segment = 9;
  f.last_page = 1;
  f.segments.push_back({880640, 0, 0, 0, 0});
  for (int i = 1; i <= 8; i++) f.segments.push_back({419430400, 0, 1, 0, 0});
  f.segments.push_back({8388608, 1572864, 0, 6, 3});
  return f;
}

TEST(MonitorTables, VolumeWithFullMiddleSegments) {
  VrxOutput out = {};
  ASSERT_EQ(vrx_print_volume_table(&out, ten_segments()), 0);
  EXPECT_EQ(text_of(out),
            "+---------------+-------------------------------+\n"
            "|          NAME |                   V           |\n"
            "|        STATUS |                  OK           |\n"
            "|       VERSION |               3.2.2           |\n"
            "| CREATION TIME | 2026/12/17 21:48:42           |\n"
            "| LAST UPD TIME | 2026/12/17 21:48:42           |\n"
            "|     VOLUME ID |                BEEF           |\n"
            "|    VOLUME AGE |                   7           |\n"
            "|     PAGE SIZE |                4 KB           |\n"
            "|  SEGMENT SIZE |              400 MB           |\n"
            "|     LAST PAGE |      1179649 (9, 1)           |\n"
            "| SEGMENT COUNT |                  10           |\n"
            "|     SEGMENT 0 |         0/0.84 MB Free (0, 0) |\n"
            "|           ... |                           ... |\n"
            "|     SEGMENT 9 |         1.50/8 MB Free (6, 3) |\n"
            "+---------------+-------------------------------+\n");
  vrx_out_free(&out);
}

// Which segment rows a volume shows: a run of plain segments (nothing
// free, flagged full) inside the volume, even of one, is one "..." row; a
// run that starts at the first segment shows none; the last segment always
// shows.
TEST(MonitorTables, RunsOfFullSegments) {
  const VrxSegmentFigures full = {419430400, 0, 1, 0, 0}, open = {419430400, 4096, 0, 0, 1};
  const struct {
    std::vector<VrxSegmentFigures> segments;
    std::vector<std::string> labels;
  } cases[] = {
      {{full, full, full, full, full, full}, {"SEGMENT 0", "SEGMENT 5"}},
      {{open, full, open, full, full, open}, {"SEGMENT 0", "...", "SEGMENT 2", "...", "SEGMENT 5"}},
      {{open, full, full, full}, {"SEGMENT 0", "...", "SEGMENT 3"}},
      {{full}, {"SEGMENT 0"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    VrxVolumeFigures f = ten_segments();
    f.segments = c.segments;
    VrxOutput out = {};
    ASSERT_EQ(vrx_print_volume_table(&out, f), 0);
    std::string t = text_of(out);
    vrx_out_free(&out);
    std::vector<std::string> labels;
    for (const auto& r : rows_of(t))
      if (r.first == "..." || (r.first.rfind("SEGMENT ", 0) == 0 && isdigit((unsigned char)r.first[8])))
        labels.push_back(r.first);
    EXPECT_EQ(labels, c.labels) << t;
  }
}

// The label column keeps 18 places, two more than its widest label.
TEST(MonitorTables, EmptyBufferCachePrintsZeroPercentages) {
  VrxCacheFigures f;
  f.page_size = 4096;
  VrxOutput out = {};
  ASSERT_EQ(vrx_print_buffer_cache_table(&out, f), 0);
  EXPECT_EQ(text_of(out),
            "+--------------------+-----------------+\n"
            "|          Page Size | 4 KB            |\n"
            "|          Bin Count |    0            |\n"
            "|         Page Count |    0            |\n"
            "|     Effective Size | 0 MB            |\n"
            "+--------------------+-----------------+\n"
            "|       Status Empty |    0 (  0.00 %) |\n"
            "|        Status Free |    0 (  0.00 %) |\n"
            "|        Status Busy |    0 (  0.00 %) |\n"
            "+--------------------+-----------------+\n"
            "|   Total Page Alloc |    0            |\n"
            "+--------------------+-----------------+\n"
            "|    Total Page Read |    0            |\n"
            "|          Read-Only |    0 (  0.00 %) |\n"
            "|         Read-Write |    0 (  0.00 %) |\n"
            "|           Page Hit |    0 (  0.00 %) |\n"
            "|          Page Miss |    0 (  0.00 %) |\n"
            "+--------------------+-----------------+\n"
            "|    Total Page Free |    0 (  0.00 %) |\n"
            "+--------------------+-----------------+\n"
            "|        Page Access |    0            |\n"
            "|      Disk Page I/O |    0 (  0.00 %) |\n"
            "|         Page Flush |    0 (  0.00 %) |\n"
            "+--------------------+-----------------+\n"
            "|        Read Buffer |    0 ( 0.00 RF) |\n"
            "|       Write Buffer |    0 ( 0.00 RF) |\n"
            "+--------------------+-----------------+\n");
  vrx_out_free(&out);
}

// The bases: pages of the cache for the states, pages read for the hits,
// pages accessed (read and allocated) for the disk work; counts grouped.
TEST(MonitorTables, BusyBufferCache) {
  VrxCacheFigures f;
  f.bins = 4;
  f.per_bin = 256;
  f.page_size = 4096;
  double c[9] = {0, 1000, 1500000, 500000, 1200000, 300000, 250, 500000, 750};
  int k[8] = {0, 4, 10, 0, 7, 256, 512, 256};
  std::copy(c, c + 9, f.c);
  std::copy(k, k + 8, f.k);
  VrxOutput out = {};
  ASSERT_EQ(vrx_print_buffer_cache_table(&out, f), 0);
  std::string t = text_of(out);
  vrx_out_free(&out);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Page Size", "4 KB           "},
      {"Bin Count", "4           "},
      {"Page Count", "1,024           "},
      {"Effective Size", "4 MB           "},
      {"Status Empty", "256 ( 25.00 %)"},
      {"Status Free", "512 ( 50.00 %)"},
      {"Status Busy", "256 ( 25.00 %)"},
      {"Total Page Alloc", "1,000           "},
      {"Total Page Read", "2,000,000           "},
      {"Read-Only", "1,500,000 ( 75.00 %)"},
      {"Read-Write", "500,000 ( 25.00 %)"},
      {"Page Hit", "1,500,000 ( 75.00 %)"},
      {"Page Miss", "500,000 ( 25.00 %)"},
      {"Total Page Free", "250 (  0.01 %)"},
      {"Page Access", "2,001,000           "},
      {"Disk Page I/O", "500,750 ( 25.02 %)"},
      {"Page Flush", "750 (  0.04 %)"},
      {"Read Buffer", "4 ( 2.50 RF)"},
      {"Write Buffer", "0 ( 0.00 RF)"},
  };
  EXPECT_EQ(rows_of(t), want) << t;
}

}  // namespace
