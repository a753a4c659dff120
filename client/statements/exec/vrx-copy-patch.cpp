// The receive of an incremental copy's patch and the hot buffer built from
// it (see vrx-copy-stream.h).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "client/api/vrxc-errors.h"
#include "client/rpc/rpc-tagged.h"
#include "client/statements/exec/vrx-copy-stream.h"
#include "client/statements/exec/vrx-copy-units.h"
#include "client/statements/exec/vrx-exec-copy.h"
#include "src-ts/hwzl.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock-throttle.h"

namespace {

constexpr int kRuleWidth = 40;
// Every page in the patch is preceded by its id as a 4-byte little-endian number. With 4096-byte
// pages an entry is 4100 bytes, so a block of ten entries is 41,000.
constexpr int kPageIdSize = 4;
// The volume's header page. It stays out of the hot buffer: its age is
// what the patch apply compares with the patch's header, and a header
// served from the patch would make the target look up to date before a
// page of it was written.
constexpr int kHeaderPage = 0;

double seconds_since(int64_t start_us) { return static_cast<double>(sy_clock_us() - start_us) / 1e6; }

// "%.2f" GB, MB or KB without a trailing ".00", or the plain count.
char* amount_text(char* buf, int64_t bytes) {
  struct Unit {
    double size;
    const char* name;
  } const units[] = {{1073741824.0, " GB"}, {1048576.0, " MB"}, {1024.0, " KB"}};
  for (const Unit& u : units) {
    // The units run from large to small, so the first one that fits is the largest.
    if (static_cast<double>(bytes) < u.size) continue;
    snprintf(buf, 32, "%.2f", static_cast<double>(bytes) / u.size);
    size_t n = strlen(buf);
    if (n >= 3 && strcmp(buf + n - 3, ".00") == 0) buf[n - 3] = 0;
    strcat(buf, u.name);
    return buf;
  }
  snprintf(buf, 32, "%lld", static_cast<long long>(bytes));
  return buf;
}

const char* plural(int64_t n) { return n > 1 ? "s" : ""; }

int memory_percent() {
  char m[SY_MSG_SIZE] = "";
  int percent = 0;
  // The built-in percentage is used only when the read fails; a configured 0 is kept.
  if (ts_sys_conf_get_value(m, const_cast<char*>("WORKING_MEMORY_USAGE_IN_VOLUME_COPY"), &percent) < 0)
    return VRX_COPY_MEMORY_PERCENT;
  return percent;
}

// One receive in progress: the patch being filled, the spill file being
// written, the receive buffer of spilled blocks, the report's figures.
struct Receiving {
  VrxPatchReceive* q;
  int64_t segment_size = 0;
  int entry = 0;  // page size + 4
  int64_t floor_kb = 0;
  char* buffer = nullptr;
  int spill_fd = -1;
  int64_t memory_bytes = 0, file_bytes = 0;
  double network = 0, disk = 0;

  // Releases what an early return from run() left open. The blocks and spill files belong to the
  // patch and are not touched here.
  ~Receiving() {
    if (spill_fd >= 0) close(spill_fd);
    if (buffer != nullptr) ts_usr_heap_free(buffer);
  }

  // A new spill file at the next temporary path where none stands.
  int open_spill(char* err) {
    VrxPatch* p = q->patch;
    if (p->file_count == VRX_PATCH_SPILL_FILES)
      return vrxc_set_message(err, "patch too large for one copy (more than %d spill files).", VRX_PATCH_SPILL_FILES);
    char path[VRX_COPY_PATH_SIZE];
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < VRX_COPY_SPILL_TRIES; tries++) {
      ts_sys_get_temp_file_path(path);
      // O_EXCL makes the open fail if the path already exists, so no existing file is overwritten.
      // Only that case leads to another try; any other error ends the copy at once.
      fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) return vrxc_set_message(err, "cannot create spill file '%s' (%s).", path, strerror(errno));
    }
    if (fd < 0) return vrxc_set_message(err, "no free temporary path for a spill file after %d tries.", VRX_COPY_SPILL_TRIES);
    int n = static_cast<int>(strlen(path)) + 1;
    // The path is copied to the kernel's heap because vrx_free_patch() releases it there. Until
    // the copy is stored in the patch nothing else knows the file, so a failure here must close
    // and unlink it.
    char* copy = static_cast<char*>(ts_usr_heap_alloc(n, nullptr));
    if (copy == nullptr) {
      close(fd);
      unlink(path);
      return vrxc_set_message(err, "insufficient working memory %d (C7863).", n);
    }
    memcpy(copy, path, static_cast<size_t>(n));
    p->files[p->file_count] = copy;
    p->file_bytes[p->file_count] = 0;
    // From here on vrx_free_patch() will delete the file, even if no block is ever written to it.
    p->file_count++;
    spill_fd = fd;
    return 0;
  }

  // Receives one block of w bytes; *label names where it went.
  int block(char* err, C_SOCKET* socket, int32_t w, char* label) {
    VrxPatch* p = q->patch;
    char* memory = nullptr;
    // Memory is used while a slot is left and free memory is not below the floor. A failed
    // allocation is no error: memory stays null and the block goes to a spill file.
    if (p->block_count < VRX_PATCH_BLOCKS && vrx_copy_free_memory_kb() >= floor_kb)
      memory = static_cast<char*>(ts_usr_heap_alloc(w, nullptr));
    int64_t started = sy_clock_us();
    if (memory != nullptr) {
      int rc = rpc_recv_tagged_block(err, socket, memory, w, &q->reply_instead);
      double spent = seconds_since(started);
      network += spent;
      if (rc < 0) {
        // The block is not in the patch yet, so vrx_free_patch() would miss it.
        ts_usr_heap_free(memory);
        return rc;
      }
      p->blocks[p->block_count] = memory;
      p->block_bytes[p->block_count] = w;
      snprintf(label, 16, "Mem %d", p->block_count);
      p->block_count++;
      memory_bytes += w;
      ts_time_trace("[ %5.1f %5.1f %6.1f %9d %-7s ]\n", vrx_copy_rate_mb(w, spent), 0.0, spent, w, label);
      return 0;
    }
    int rc;
    int last = p->file_count - 1;
    // Starts a new file when the block would take the current one past the segment size. With a
    // segment of 1000 and 900 written, a block of 200 opens a new file. An empty file takes its
    // first block whatever the size, and a block is not split, so each file holds whole entries.
    if (spill_fd >= 0 && p->file_bytes[last] > 0 && p->file_bytes[last] + static_cast<int64_t>(w) > segment_size) {
      close(spill_fd);
      spill_fd = -1;
    }
    if (spill_fd < 0 && (rc = open_spill(err)) < 0) return rc;
    // open_spill() may have added a file, so the index is taken again.
    last = p->file_count - 1;
    // The shared buffer is large enough because run() has refused any w above the block size it
    // was allocated with.
    if ((rc = rpc_recv_tagged_block(err, socket, buffer, w, &q->reply_instead)) < 0) return rc;
    double net = seconds_since(started);
    int64_t written = sy_clock_us();
    char m[SY_MSG_SIZE];
    if (sy_write_file(m, spill_fd, buffer, w) < 0) return vrxc_set_message(err, "%s", m);
    double dsk = seconds_since(written);
    network += net;
    disk += dsk;
    // Counted only after the whole block was written, so the recorded length covers complete
    // entries.
    p->file_bytes[last] += w;
    file_bytes += w;
    snprintf(label, 16, "Dsk %d", last);
    ts_time_trace("[ %5.1f %5.1f %6.1f %9d %-7s ]\n", vrx_copy_rate_mb(w, net), vrx_copy_rate_mb(w, dsk), net + dsk, w,
                  label);
    return 0;
  }

  // Reads the message and a status. A status other than 0 is followed by a refusal text; a status
  // of 0 by five header words and then blocks, each behind its length, up to a length of 0.
  int run(char* err, C_SOCKET* socket) {
    int rc = vrx_copy_recv_message(err, socket, &q->reply_instead);
    if (rc < 0) return rc;
    int32_t status = 0;
    if ((rc = rpc_recv_tagged_int(err, socket, &status, &q->reply_instead)) < 0) return rc;
    if (status != 0) {
      int32_t n = 0;
      if ((rc = rpc_recv_tagged_int(err, socket, &n, &q->reply_instead)) < 0) return rc;
      // The length comes from the peer and sizes the string below, so it is checked first.
      if (n < 0 || n > VRX_COPY_TEXT_MAX) return vrx_copy_stream_error(err, "refusal length", n);
      std::string text(static_cast<size_t>(n), '\0');
      if ((rc = rpc_recv_tagged_block(err, socket, text.data(), n, &q->reply_instead)) < 0) return rc;
      // The text is passed as an argument, so a percent sign in it is not taken as a format.
      vrxc_set_message(err, "%s", text.c_str());
      q->status = status;
      // A refusal returns 0 because the stream was read correctly; q->status carries the result,
      // and the caller drops the patch.
      return 0;
    }
    if ((rc = vrx_copy_max_segment_size(err, &segment_size)) < 0) return rc;
    int percent = memory_percent();
    // The floor is fixed once, from the memory free before the first block. With 8,000,000 KB free
    // and 50 percent it is 4,000,000 KB, and below that blocks go to disk.
    floor_kb = vrx_copy_free_memory_kb() * percent / 100;
    int32_t info[5];
    for (int32_t& v : info)
      if ((rc = rpc_recv_tagged_int(err, socket, &v, &q->reply_instead)) < 0) return rc;
    const int32_t block_max = info[3];
    entry = ts_sys_conf_get_page_size() + kPageIdSize;
    // A block must hold at least one entry and stay under the fixed limit. This is checked before
    // the receive buffer is allocated with the same size.
    if (block_max < entry || block_max > VRX_COPY_BLOCK_MAX) return vrx_copy_stream_error(err, "block size", block_max);
    VrxPatch* p = q->patch;
    p->source_info1 = info[0];
    p->source_info2 = info[1];
    ts_time_trace("with RECV_RATE=%d UPDATE_RATE=%d (peer's SEND_VOLUME_BIT_RATE=%d)\n", q->rate, q->update_rate,
                  info[4]);
    ts_time_trace("source info %d, %d, %d, %d\n", info[0], info[1], info[2], block_max);
    buffer = static_cast<char*>(ts_usr_heap_alloc(block_max, nullptr));
    if (buffer == nullptr) return vrxc_set_message(err, "insufficient working memory %d (C7862).", block_max);
    C_RATE_THROTTLE throttle;
    sy_throttle_init(&throttle, q->rate, VRX_COPY_THROTTLE_BYTES);
    std::string rule(kRuleWidth, '-');
    ts_time_trace("%s\n", rule.c_str());
    ts_time_trace("[ Network Disk  Time Recv_size Patch   ]\n");
    ts_time_trace("%s\n", rule.c_str());
    for (;;) {
      int32_t w = 0;
      if ((rc = rpc_recv_tagged_int(err, socket, &w, &q->reply_instead)) < 0) return rc;
      if (w == 0) break;
      // Only whole entries are accepted. With entries of 4100 bytes a block of 8200 passes and one
      // of 8000 is refused; the page count and the walk in vrx_make_hot_buffer() rely on this.
      if (w < 0 || w > block_max || w % entry != 0) return vrx_copy_stream_error(err, "patch block", w);
      char label[16];
      if ((rc = block(err, socket, w, label)) < 0) return rc;
      // The rate limit is applied between blocks, after the block has been stored.
      sy_throttle_account(&throttle, w);
      p->bytes += w;
    }
    if (spill_fd >= 0) close(spill_fd);
    // The descriptor and the buffer are reset after release so that the destructor does not
    // release them a second time.
    spill_fd = -1;
    ts_usr_heap_free(buffer);
    buffer = nullptr;
    // The division leaves no remainder, since every block was a multiple of entry. 41,000 bytes
    // with entries of 4100 are 10 pages.
    p->page_count = p->bytes / entry;
    report();
    return 0;
  }

  void report() {
    const VrxPatch* p = q->patch;
    char memory_text[32], file_text[32], sum_text[32];
    amount_text(memory_text, memory_bytes);
    amount_text(file_text, file_bytes);
    amount_text(sum_text, p->bytes);
    std::string rule(kRuleWidth, '-');
    ts_time_trace("%s\n", rule.c_str());
    ts_time_trace("[ %5.1f %5.1f %6.1f %9s total   ]\n", vrx_copy_rate_mb(static_cast<double>(p->bytes), network),
                  vrx_copy_rate_mb(static_cast<double>(p->bytes), disk), network + disk, sum_text);
    ts_time_trace("%s\n", rule.c_str());
    ts_time_trace("(Network and Disk in MB/SEC, Time in SEC)\n");
    ts_time_trace("%d memory block%s transferred (%s)\n", p->block_count, plural(p->block_count), memory_text);
    ts_time_trace("%d file block%s transferred (%s)\n", p->file_count, plural(p->file_count), file_text);
    ts_time_trace("total %s (%lld page%s) downloaded.\n", sum_text, static_cast<long long>(p->page_count),
                  plural(p->page_count));
    // The shares are taken of network plus disk time, not of the time elapsed.
    double total = network + disk;
    ts_time_trace("total network time = %.1f sec (%.1f %%)\n", network, vrx_copy_percent(network, total));
    ts_time_trace("total disk time = %.1f sec (%.1f %%)\n", disk, vrx_copy_percent(disk, total));
  }
};

}  // namespace

// Overwrites the pointers without freeing them, so a patch that still owns blocks or files must go
// through vrx_free_patch() instead.
void vrx_patch_init(VrxPatch* patch) { memset(patch, 0, sizeof *patch); }

// Deletes the spill files as well as the memory. The structure is empty afterwards, so a second
// call does nothing; the incremental copy depends on that when the receive has already freed the
// patch.
void vrx_free_patch(VrxPatch* patch) {
  for (int i = 0; i < patch->block_count; i++) ts_usr_heap_free(patch->blocks[i]);
  for (int i = 0; i < patch->file_count; i++) {
    unlink(patch->files[i]);
    ts_usr_heap_free(patch->files[i]);
  }
  vrx_patch_init(patch);
}

int vrx_recv_volume_patches(char* err, C_SOCKET* socket, VrxPatchReceive* q) {
  q->status = 0;
  q->reply_instead = false;
  vrx_patch_init(q->patch);
  int rc;
  {
    // The inner block ends the Receiving before the patch is freed, so an open spill file is
    // closed before it is unlinked.
    Receiving r;
    r.q = q;
    rc = r.run(err, socket);
  }
  // The patch survives only a complete receive. After an error, a refusal or a raised
  // reply_instead the caller finds it empty.
  if (rc < 0 || q->reply_instead || q->status != 0) vrx_free_patch(q->patch);
  return q->reply_instead ? 0 : rc;
}

// Lists the id of each page in the patch and where its contents lie. The entries point into the
// patch's blocks and file names, so the patch must not be freed while the hot buffer is in use.
int vrx_make_hot_buffer(char* err, const VrxPatch* patch, VrxHotBuffer* hot) {
  *hot = VrxHotBuffer{};
  const int entry = ts_sys_conf_get_page_size() + kPageIdSize;
  int64_t n = 0;
  for (int i = 0; i < patch->block_count; i++) n += patch->block_bytes[i] / entry;
  for (int i = 0; i < patch->file_count; i++) n += patch->file_bytes[i] / entry;
  if (n == 0) return 0;
  // Keeps the byte counts of the allocations below within an int. With 8-byte pointers the limit
  // is 268,435,455 entries.
  if (n > INT_MAX / static_cast<int64_t>(sizeof(char*)))
    return vrxc_set_message(err, "insufficient working memory %lld (C6875).", static_cast<long long>(n));
  int count = static_cast<int>(n);
  hot->ids = static_cast<int*>(ts_usr_heap_alloc(count * static_cast<int>(sizeof(int)), nullptr));
  hot->locations = static_cast<char**>(ts_usr_heap_alloc(count * static_cast<int>(sizeof(char*)), nullptr));
  hot->offsets = static_cast<int*>(ts_usr_heap_alloc(count * static_cast<int>(sizeof(int)), nullptr));
  // One or two of the three may have been allocated, and vrx_free_hot_buffer() copes with that by
  // testing each.
  if (hot->ids == nullptr || hot->locations == nullptr || hot->offsets == nullptr) {
    vrx_free_hot_buffer(hot);
    return vrxc_set_message(err, "insufficient working memory %d (C6875).", count);
  }
  int k = 0;
  for (int i = 0; i < patch->block_count; i++) {
    for (int at = 0; at + entry <= patch->block_bytes[i]; at += entry) {
      int id = static_cast<int>(sy_get_le32(patch->blocks[i] + at));
      if (id == kHeaderPage) continue;
      hot->ids[k] = id;
      hot->locations[k] = patch->blocks[i] + at + kPageIdSize;
      // An offset of -1 marks a page in memory, whose location is the page itself. A page in a
      // spill file has the file's path as its location and a real offset.
      hot->offsets[k++] = -1;
    }
  }
  for (int i = 0; i < patch->file_count; i++) {
    int fd = open(patch->files[i], O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      vrx_free_hot_buffer(hot);
      return vrxc_set_message(err, "cannot open spill file '%s' (%s).", patch->files[i], strerror(errno));
    }
    for (int at = 0; at + entry <= patch->file_bytes[i]; at += entry) {
      uint8_t bytes[kPageIdSize];
      // Only the id is read, at its own position; the page stays on disk. A short read is treated
      // as an error.
      if (pread(fd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes)) {
        close(fd);
        vrx_free_hot_buffer(hot);
        return vrxc_set_message(err, "cannot read spill file '%s' at %d.", patch->files[i], at);
      }
      int id = static_cast<int>(sy_get_le32(bytes));
      if (id == kHeaderPage) continue;
      hot->ids[k] = id;
      hot->locations[k] = patch->files[i];
      // The offset skips the id. With entries of 4100 bytes the second page of a file is at 4100 +
      // 4 = 4104.
      hot->offsets[k++] = at + kPageIdSize;
    }
    close(fd);
  }
  // k can be smaller than the room allocated, because header pages were skipped. It is stored
  // last, so count covers only filled entries.
  hot->count = k;
  return 0;
}

// Frees the three arrays but not what they point to, which belongs to the patch. The reset makes a
// repeated call harmless.
void vrx_free_hot_buffer(VrxHotBuffer* hot) {
  if (hot->ids != nullptr) ts_usr_heap_free(hot->ids);
  if (hot->locations != nullptr) ts_usr_heap_free(hot->locations);
  if (hot->offsets != nullptr) ts_usr_heap_free(hot->offsets);
  *hot = VrxHotBuffer{};
}
