// The dump of a segment's page ages.
#include "src-ts/ts-pvm-dump.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

// Builds a text table of one segment's page ages in two passes over a single map. The first pass
// loads the ages through agefiles_read_age and finds the largest, which fixes the column width;
// the second prints them straight from map->ages. The map must therefore live until the second
// loop is over, and the failure path inside the first loop frees it too. Errors return before
// anything is written to out.
int vol_format_page_age(C_VOLUME_TX* tx, int session, int segment, char* out, int size) {
  char* msg = session_message_buffer(session);
  int count = disk_segment_count(tx->disk);
  if (segment < 0 || segment >= count) return sy_msg(msg, "segment %d out of range (0-%d).", segment, count - 1);
  int last = -1;
  if (disk_last_used_page(tx->disk, session, &last) < 0) return -1;
  int pages;
  if (segment == 0) {
    char path[PATH_MAX];
    int64_t bytes = 0;
    if (disk_segment_path(tx->disk, msg, 0, path, sizeof path, &bytes) < 0) return -1;
    pages = (int)(bytes / DISK_PAGE_SIZE);
  } else if (segment < disk_segment_of(last)) {
    pages = PVM_PAGES_PER_SEGMENT;
  } else {
    pages = disk_page_of(last) + 1;
  }
  if (pages > PVM_PAGES_PER_SEGMENT) pages = PVM_PAGES_PER_SEGMENT;
  T_SEGMENT_MAP* map = agefiles_alloc_map();
  if (!map) return sy_msg(msg, "insufficient working memory (C431).");
  int32_t largest = 0;
  for (int i = 0; i < pages; i++) {
    int32_t age = 0;
    if (agefiles_read_age(msg, &tx->ages, map, disk_page_id(segment, i), &age) < 0) {
      agefiles_free_map(map);
      return -1;
    }
    if (age > largest) largest = age;
  }
  char number[16];
  int width = snprintf(number, sizeof number, "%d", largest);
  char entry_format[16];
  // The doubled %% comes out as a single %, so width 3 gives the format "%03d " and 73 / 4 = 18
  // ages a line.
  snprintf(entry_format, sizeof entry_format, "%%0%dd ", width);
  int per_line = 73 / (width + 1);
  std::string text;
  text.reserve((size_t)pages * (width + 1) + (size_t)(pages / per_line + 2) * 8);
  char piece[32];
  for (int i = 0; i < pages; i++) {
    if (i % per_line == 0) {
      snprintf(piece, sizeof piece, "\n%05d: ", i);
      text += piece;
    }
    snprintf(piece, sizeof piece, entry_format, map->ages[i]);
    text += piece;
  }
  text += "\n";
  agefiles_free_map(map);
  if (out && size > 0) snprintf(out, (size_t)size, "%s", text.c_str());
  return (int)text.size();
}
