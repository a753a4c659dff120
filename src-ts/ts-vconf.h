// The volume configuration file: the directories of a volume's segment,
// log and temporary files and the minimum size of a new segment.
//
//   ; comment            /* comment */
//   VOLUME_DEVICE = "/data/vol1"      quoted: the string
//   LOG_DEVICE    = /data/vol1 log    unquoted: the rest of the line
//   TEMP_DEVICE   = "/tmp"
//   ZERO_SEGMENT_SIZE = 16 MB         units GB, MB, KB (any case)
//   PAGE_CHECKSUM = NO                 YES (the default) or NO
//
// Keys are compared without regard to case and may repeat; device entries
// keep their order, at most 64 of each kind. The zero-segment size is held
// in KB, 16384 by default, clamped to 4096..409600.
#ifndef SRC_TS_TS_VCONF_H
#define SRC_TS_TS_VCONF_H

#include <stddef.h>
#include <stdint.h>

#define VCONF_MAX_DEVICES 64

struct C_VOLUME_CONF {
  char** volume_devices;
  int volume_device_count;
  char** log_devices;
  int log_device_count;
  char** temp_devices;
  int temp_device_count;
  int32_t zero_segment_kb;
  int page_checksums;  // 1: a checksum is kept for every page written
};

// Parses and checks the file; 0, or -1 (-5 when it cannot be opened) with
// the message naming the file and line. The record owns its strings.
int vconf_init(char* msg, C_VOLUME_CONF* conf, const char* path);
// The same for a text held by the caller; name stands for the file in
// messages.
int vconf_init_text(char* msg, C_VOLUME_CONF* conf, const char* name, const char* text, size_t size);
void vconf_finalize(C_VOLUME_CONF* conf);
// -1 when any directory of a equals any directory of b, else 0. The
// directories are compared by their real paths, so that two spellings of one
// folder count as shared.
int vconf_devices_shared(const C_VOLUME_CONF* a, const C_VOLUME_CONF* b);

#endif
