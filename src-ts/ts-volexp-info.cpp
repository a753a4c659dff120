// Volume exports that report on a volume: state, statistics, files, ages,
// devices, pages and comparison.
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-frame.h"
#include "src-ts/ts-volexp-int.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-volinfo.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-pvm-dump.h"
#include "src-ts/ts-vtx-vol.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// Answers questions about a volume, asked through a handle or by volume name. A handle query goes
// through on_volume, which checks the required outputs, enters the frame, runs the query's lambda
// on the bound volume and passes its result to finish. A query by name uses no frame: it checks
// its arguments and asks the current volume manager. Lambdas that test v->open themselves answer
// -13, without a text, for a volume that is not open. The one thing kept between calls is a
// per-thread path buffer.
constexpr int kNotOpen = -13;

// Runs fn(volume, session, message buffer) inside the full volume frame,
// once every output the export must write is given.
template <typename Fn>
int on_volume(char* err, int handle, int finish_flags, Fn fn, std::initializer_list<VolexpOut> outs = {}) {
  // Runs before the frame is entered, so a missing output is refused without touching the handle.
  // An empty list skips the check, which suits an export that has already made its own.
  if (outs.size() > 0 && volexp_need(frame_resolve(err), outs) < 0) return -1;
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  // When the frame cannot be entered, fn does not run and its outputs stay as the caller left
  // them.
  if (r < 0) return r;
  return f.finish(fn(f.volume()->volume, f.session(), f.msg()), finish_flags);
}

// The array a monitor argument points at, or null.
template <typename T>
T* array_of(T** p) {
  // Covers both a null argument and a pointer to a null array, so the monitor calls see a plain
  // null in either case.
  return p ? *p : nullptr;
}

// Shared body of the three device exports. The value of which picks the list: 0 for volume
// devices, 1 for log devices, anything else for temp devices. The name is checked before the two
// outputs, so with several arguments missing the text is about the name.
int devices(char* err, const char* name, char*** dirs, int* count, int which) {
  char* msg = frame_resolve(err);
  if (volexp_need_name(msg, name) < 0 || volexp_need(msg, {{dirs, "device list"}, {count, "count"}}) < 0) return -1;
  C_VOLUME_MANAGER* m = volmgr_current();
  // Without a current manager there is no registry to search, so the answer is the text for an
  // unknown volume.
  if (!m) return sy_msg(msg, "volume '%s' not exists.", name);
  if (which == 0) return volmgr_get_volume_devices(msg, m, name, dirs, count);
  if (which == 1) return volmgr_get_log_devices(msg, m, name, dirs, count);
  return volmgr_get_temp_devices(msg, m, name, dirs, count);
}

// The outputs both monitor exports must write: 0, or -1 naming the first
// one missing.
int need_monitor_outs(char* msg, char* state, unsigned int* magic, unsigned int* age, int* page_size,
                      int* max_segment_bytes, double* r1, double* r2, int* last_page_id, int* last_segment,
                      int* last_page, int* segment_count) {
  // The order of this list decides which missing output is named. The version, created and updated
  // texts and the per-segment arrays are not in it, so a null there is not refused at this point.
  return volexp_need(msg, {{state, "state"},
                           {magic, "magic number"},
                           {age, "age"},
                           {page_size, "page size"},
                           {max_segment_bytes, "segment size"},
                           {r1, "ratio"},
                           {r2, "ratio"},
                           {last_page_id, "page id"},
                           {last_segment, "segment"},
                           {last_page, "page"},
                           {segment_count, "count"}});
}

// The page-age path handed out by pointer: the calling thread's until its
// next call.
thread_local char t_age_path[4096];

}  // namespace

int ts_volume_get_volume_info(char* err, int handle, int* state, char* version, char* created, unsigned int* magic) {
  // Done before the handle or state is checked, so the version text is empty even after a refused
  // call.
  if (version) version[0] = 0;
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    // The volume call also yields an update time, which this export has no argument for; it ends
    // in this local and is dropped.
    char updated[VOLINFO_TIME_SIZE];
    uint32_t m = 0;
    int r = vol_get_volume_info(v, s, state, version, created, updated, &m);
    // The magic number is passed on only for a volume that has been created; otherwise the
    // caller's variable keeps its old value. Reading *state is possible because on_volume has
    // already refused a null state.
    if (r == 0 && *state != VOLINFO_NOT_CREATED && magic) *magic = m;
    return r;
  }, {{state, "state"}});
}

int ts_volume_check_consistency(char* err, int handle, int* consistent) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    return v->open ? vol_check_consistency(v, s, consistent) : kNotOpen;
  }, {{consistent, "consistency flag"}});
}

int ts_volume_get_name(char* err, int handle, char* name) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int, char*) {
    // Cuts the name to 31 characters and the NUL, so the caller's buffer must hold
    // TS_VOLUME_NAME_SIZE (32) bytes.
    snprintf(name, TS_VOLUME_NAME_SIZE, "%s", v->name);
    return 0;
  }, {{name, "name"}});
}

int ts_volume_get_age(char* err, int handle, unsigned int* age) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    if (!v->open) return kNotOpen;
    // The age is read as a signed value and reaches the caller only on success. The cast keeps its
    // bits: a stored -1 would come out as 4294967295.
    int32_t a;
    int r = vol_get_age(&v->disk, s, &a);
    if (r == 0) *age = (unsigned int)a;
    return r;
  }, {{age, "age"}});
}

int ts_volume_get_magic(char* err, int handle, unsigned int* magic) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    if (!v->open) return kNotOpen;
    int32_t m;
    int r = vol_get_magic(&v->disk, s, &m);
    // As with the age, a failed read leaves the caller's value alone.
    if (r == 0) *magic = (unsigned int)m;
    return r;
  }, {{magic, "magic number"}});
}

int ts_volume_get_segment_count(char* err, int handle, int* count) {
  // There is no test of v->open here, unlike in the age and magic queries, so this export does not
  // itself answer -13.
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int, char*) {
    *count = vol_get_segment_count(v);
    return 0;
  }, {{count, "count"}});
}

int ts_volume_get_segment_count_by_name(char* err, char* volume_name, int* count) {
  char* msg = frame_resolve(err);
  if (volexp_need_name(msg, volume_name) < 0 || volexp_need(msg, {{count, "count"}}) < 0) return -1;
  // No handle is involved, so no frame is entered and no session is passed; the manager finds the
  // volume by its name.
  C_VOLUME_MANAGER* m = volmgr_current();
  if (!m) return sy_msg(msg, "volume '%s' not exists.", volume_name);
  return volmgr_segment_count(msg, m, volume_name, count);
}

int ts_volume_get_last_segment(char* err, int handle, int* segment, int* bytes, int* last_page_id) {
  return on_volume(err, handle, 0,
                   [&](C_VOLUME* v, int s, char*) { return vol_get_last_segment(v, s, segment, bytes, last_page_id); },
                   {{segment, "segment"}, {bytes, "size"}, {last_page_id, "page id"}});
}

int ts_volume_monitor(char* err, int handle, char* state, char* version, char* created, char* updated,
                      unsigned int* magic, unsigned int* age, int* page_size, int* max_segment_bytes, double* r1,
                      double* r2, int* last_page_id, int* last_segment, int* last_page, int* segment_count,
                      double* file_bytes[], double* free_bytes[], int* flag[], int* spare[], int* free_extents[],
                      int* free_pages[]) {
  // The required outputs are checked here rather than through on_volume, which therefore gets no
  // list below. A new required output belongs in need_monitor_outs, so that the by-name form
  // checks it too.
  if (need_monitor_outs(frame_resolve(err), state, magic, age, page_size, max_segment_bytes, r1, r2, last_page_id,
                        last_segment, last_page, segment_count) < 0)
    return -1;
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    // The array arguments arrive as pointers to the caller's arrays; array_of takes off that outer
    // level before the volume call.
    return vol_monitor(v, s, state, version, created, updated, magic, age, page_size, max_segment_bytes, r1, r2,
                       last_page_id, last_segment, last_page, segment_count, array_of(file_bytes),
                       array_of(free_bytes), array_of(flag), array_of(spare), array_of(free_extents),
                       array_of(free_pages));
  });
}

int ts_volume_monitor_by_name(char* err, char* volume_name, char* state, char* version, char* created, char* updated,
                              unsigned int* magic, unsigned int* age, int* page_size, int* max_segment_bytes,
                              double* r1, double* r2, int* last_page_id, int* last_segment, int* last_page,
                              int* segment_count, double* file_bytes[], double* free_bytes[], int* flag[],
                              int* spare[], int* free_extents[], int* free_pages[]) {
  char* msg = frame_resolve(err);
  // The name is tested first; the || stops at the first refusal, so a later check cannot overwrite
  // its text.
  if (volexp_need_name(msg, volume_name) < 0 ||
      need_monitor_outs(msg, state, magic, age, page_size, max_segment_bytes, r1, r2, last_page_id, last_segment,
                        last_page, segment_count) < 0)
    return -1;
  C_VOLUME_MANAGER* m = volmgr_current();
  if (!m) return sy_msg(msg, "volume '%s' not exists.", volume_name);
  return volmgr_monitor_volume(msg, m, volume_name, state, version, created, updated, magic, age, page_size,
                               max_segment_bytes, r1, r2, last_page_id, last_segment, last_page, segment_count,
                               array_of(file_bytes), array_of(free_bytes), array_of(flag), array_of(spare),
                               array_of(free_extents), array_of(free_pages));
}

int ts_volume_get_volume_file_path(char* err, int handle, int index, char** path, int* bytes) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    const char* p = nullptr;
    int r = vol_get_volume_file_path(v, s, index, &p, bytes);
    // Set only on success. The cast drops the const for the export's signature; the string still
    // belongs to the kernel, so the caller must neither change nor free it.
    if (r == 0) *path = (char*)p;
    return r;
  }, {{path, "path"}});
}

int ts_volume_get_volume_file_used_size(char* err, int handle, int index, int* bytes) {
  return on_volume(err, handle, 0,
                   [&](C_VOLUME* v, int s, char*) { return vol_get_volume_file_used_size(v, s, index, bytes); },
                   {{bytes, "size"}});
}

int ts_volume_get_volume_file_used_size_by_extent(char* err, int handle, int index, int* bytes) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    return vol_get_volume_file_used_size_by_extent(v, s, index, bytes);
  }, {{bytes, "size"}});
}

int ts_volume_get_used_volume_file_count(char* err, int handle, int* count) {
  return on_volume(err, handle, 0,
                   [&](C_VOLUME* v, int s, char*) { return vol_get_used_volume_file_count(v, s, count); },
                   {{count, "count"}});
}

int ts_volume_get_age_file_count(char* err, int handle, int* count) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int, char*) {
    if (!v->open) return kNotOpen;
    *count = agefiles_file_count(&v->tx.ages);
    return 0;
  }, {{count, "count"}});
}

int ts_volume_get_age_file_path(char* err, int handle, int index, char** path, int* bytes) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int, char* msg) {
    if (!v->open) return kNotOpen;
    int64_t n = 0;
    // Writes into the calling thread's own buffer, so threads do not overwrite each other's paths.
    // A second call on the same thread reuses the buffer, and a caller that needs both paths must
    // copy the first.
    int r = agefiles_file_path(msg, &v->tx.ages, index, t_age_path, sizeof t_age_path, &n);
    if (r < 0) return r;
    *path = t_age_path;
    // The size is 64 bits wide but the output is an int, so larger values are capped: a file of
    // 3000000000 bytes is reported as 2147483647. The size is optional, the path is not.
    if (bytes) *bytes = n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
    return 0;
  }, {{path, "path"}});
}

int ts_volume_get_volume_device(char* err, char* volume_name, char*** dirs, int* count) {
  return devices(err, volume_name, dirs, count, 0);
}
int ts_volume_get_log_device(char* err, char* volume_name, char*** dirs, int* count) {
  return devices(err, volume_name, dirs, count, 1);
}
int ts_volume_get_temp_device(char* err, char* volume_name, char*** dirs, int* count) {
  return devices(err, volume_name, dirs, count, 2);
}

int ts_volume_format_page_usage(char* err, int handle, int segment, char* text) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    if (!v->open) return kNotOpen;
    // The bound is the fixed dump size, not the caller's real room, so text must point at
    // TS_VOLUME_DUMP_TEXT_MAX bytes.
    return disk_format_page_usage(&v->disk, s, segment, text, TS_VOLUME_DUMP_TEXT_MAX);
  }, {{text, "text"}});
}

int ts_volume_format_page_age(char* err, int handle, int segment, char* text) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    if (!v->open) return kNotOpen;
    int r = vol_format_page_age(&v->tx, s, segment, text, TS_VOLUME_DUMP_TEXT_MAX);
    // A positive result of the formatter counts as success here and becomes 0; negative results
    // pass through unchanged.
    return r > 0 ? 0 : r;
  }, {{text, "text"}});
}

// Only page is a required output; page_id_out goes to vol_read_page as given, null included.
int ts_volume_copy_page_data(char* err, int handle, int page_id, char* page, int* page_id_out) {
  return on_volume(err, handle, 0,
                   [&](C_VOLUME* v, int s, char*) { return vol_read_page(v, s, page_id, page, page_id_out); },
                   {{page, "page"}});
}

int ts_volume_copy_page_data_in_segment(char* err, int handle, int segment, int page_no, char* page,
                                        int* page_id_out) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s, char*) {
    return vol_read_page_in_segment(v, s, segment, page_no, page, page_id_out);
  }, {{page, "page"}});
}

// Only length is required, since a null text asks for the length alone.
int ts_volume_format_record(char* err, int handle, int page_id, int slot, char* text, int* length) {
  return on_volume(err, handle, 0,
                   [&](C_VOLUME* v, int s, char*) { return vol_format_record(v, s, page_id, slot, text, length); },
                   {{length, "length"}});
}

// Needs two volumes at once, so it nests two frames by hand instead of using on_volume. If the
// second cannot be entered, the first must still be finished. The second frame reports through the
// first one's message buffer, so its failure text reaches the same caller.
int ts_volume_compare(char* err, int handle_a, int handle_b, int segment, char* text, int max_differences) {
  TsFrame a;
  int r = a.enter_volume(err, handle_a, 0);
  if (r < 0) return r;
  TsFrame b;
  // Both handles may belong to one session: the second frame then enters
  // the same session again, which the call marks count.
  if ((r = b.enter_volume(a.msg(), handle_b, 0)) < 0) return a.finish(r, 0);
  // The comparison runs under the session of the first handle, also for the pages of the second
  // volume.
  r = vol_compare(a.volume()->volume, a.session(), b.volume()->volume, segment, text, max_differences);
  // The frames are finished in the reverse order of entry, both with the same result; the caller
  // gets what the outer one returns.
  b.finish(r, 0);
  return a.finish(r, 0);
}
