// State, statistics and direct page queries of an attached volume: what the
// volume exports report about a volume without changing it.
//
// Every query takes the session whose message buffer receives its failure
// text. A volume that is attached but not open answers -13 without a text:
// its disk is closed, so there is nothing to read.
//
// Output texts: version at least VOLINFO_VERSION_SIZE bytes, each time
// VOLINFO_TIME_SIZE bytes ("%04d-%02d-%02d %02d:%02d:%02d", local time),
// the monitor's state text VOLINFO_STATE_SIZE bytes.
#ifndef SRC_TS_TS_VOLINFO_H
#define SRC_TS_TS_VOLINFO_H

#include <stdint.h>

struct C_VOLUME;

#define VOLINFO_VERSION_SIZE 256
#define VOLINFO_TIME_SIZE 20
#define VOLINFO_STATE_SIZE 16
// The longest text vol_format_record writes for one record of a page
// (two header lines and 256 dump lines of 16 bytes), NUL included.
#define VOLINFO_RECORD_TEXT_MAX 20480

// Volume states of vol_get_volume_info.
#define VOLINFO_CONSISTENT 0
#define VOLINFO_INCONSISTENT 1
#define VOLINFO_NOT_CREATED 2

// The version text is emptied first. A volume not created gives state 2 and
// nothing else. Otherwise the state (0 consistent, 1 not, as
// vol_check_consistency of src-ts/ts-vtx-vol.h tells), the version text
// of the volume header, its creation time, the time of its last age advance
// and its magic.
int vol_get_volume_info(C_VOLUME* v, int session, int* state, char* version, char* created, char* updated,
                        uint32_t* magic);

// Statistics of the volume. state gets "OK", "Not Consistent", "Not Created"
// or "Unknown"; the four info fields as vol_get_volume_info; page size 4096,
// the largest segment 419430400 bytes, r1 and r2 0.0; the last used page id
// with its segment and page number; segment_count segments in use, and for
// each i below it: file_bytes[i] its file size, free_bytes[i] wholly free
// extents x 256 KB + free pages of partly used extents x 4 KB, flag[i] 1
// when the disk marks it full, free_extents[i] and free_pages[i] those two
// counts. spare is not written. Each array must hold one entry per segment
// file of the disk; a null array is skipped. A volume not created gives
// "Not Created", zeros and no segment.
int vol_monitor(C_VOLUME* v, int session, char* state, char* version, char* created, char* updated,
                uint32_t* magic, uint32_t* age, int* page_size, int* max_segment_bytes, double* r1, double* r2,
                int* last_page_id, int* last_segment, int* last_page, int* segment_count, double* file_bytes,
                double* free_bytes, int* flag, int* spare, int* free_extents, int* free_pages);

// Compares the pages of a and b byte for byte: segment -1 from page id 0
// to each volume's last used page, else the pages of that segment ("segment
// %d out of range (0-%d)."). Differing last page ids and each differing
// page are logged as errors; the walk stops after max_differences differing
// pages when that is positive. 1 with "volumes differ." when anything
// differed, else 0 after the INFO line "Total %d pages probed.\n". text is
// accepted and not used.
int vol_compare(C_VOLUME* a, int session, C_VOLUME* b, int segment, const char* text, int max_differences);

// The number of segments of the disk.
int vol_get_segment_count(C_VOLUME* v);

// The segment of the last used page, the bytes up to the end of that page's
// extent ((extent + 1) x 262144) and the extent's last page id.
int vol_get_last_segment(C_VOLUME* v, int session, int* segment, int* bytes, int* last_page_id);

// The number of segment files in use (up to the one of the last used page).
int vol_get_used_volume_file_count(C_VOLUME* v, int session, int* count);

// The path of segment file index (owned by the volume, valid while it is
// open) and its size; "file %d out of range." for an index with no file.
int vol_get_volume_file_path(C_VOLUME* v, int session, int index, const char** path, int* bytes);

// Used bytes of segment file index: segment 0 its size, others up to the
// highest allocated page; _by_extent rounds those up to whole extents.
int vol_get_volume_file_used_size(C_VOLUME* v, int session, int index, int* bytes);
int vol_get_volume_file_used_size_by_extent(C_VOLUME* v, int session, int index, int* bytes);

// The 4096-byte image of a page read straight from the segment file,
// bypassing the cache, and the page id read; the _in_segment form names the
// page by segment and page number.
int vol_read_page(C_VOLUME* v, int session, int page_id, void* page, int* page_id_out);
int vol_read_page_in_segment(C_VOLUME* v, int session, int segment, int page_no, void* page, int* page_id_out);

// Reads the page straight from disk and formats record slot of it as a
// slotted record page: "Offset = ...", "Length = ..." and a byte dump, or
// "page type mismatched (%X,%X).\n". text (or null to count only) gets the
// text, at most VOLINFO_RECORD_TEXT_MAX bytes; *length its length.
int vol_format_record(C_VOLUME* v, int session, int page_id, int slot, char* text, int* length);

#endif
