// Incremental copy, source side: a whole patch collected into memory blocks
// and patch files, and freed again (ts-vcp.h has the formats and rules).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-bop.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-pvm.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-vcp.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

// Collects the pages newer than a replica's age as records of page id and image, first in memory
// blocks and then, when memory or block slots run short, in temporary files. vol_create_patch
// walks the volume in page-id order and gives each page to add_record, which picks the place
// through new_block and new_file. Each block and path handed to the caller is entered in a shared,
// locked set, and vol_destroy_patch frees only what it finds there.
const char kSite[] = "src-ts/ts-vcp1";
// Names tried before the temporary folder counts as unusable.
const int kNameTries = 64;

// The blocks and file paths handed out and not yet destroyed.
std::mutex g_issued_lock;
// Keyed by address alone, so a pointer can be looked up without reading the memory it points to.
std::set<const void*> g_issued;

void issue(const void* p) {
  std::lock_guard<std::mutex> g(g_issued_lock);
  g_issued.insert(p);
}
// 1 when p was handed out; it is forgotten.
bool take_back(const void* p) {
  // Test and removal are one step under the lock, so of two threads giving back the same pointer
  // only one is told to free it.
  std::lock_guard<std::mutex> g(g_issued_lock);
  return g_issued.erase(p) == 1;
}

// State of one patch under construction. The arrays belong to the caller; the used counts tell how
// many of their entries are filled, and the last filled entry is the one being written.
struct C_PATCH_BUILDER {
  char** blocks;
  int* block_bytes;
  int max_blocks;
  char** files;
  int* file_bytes;
  int max_files;
  int fd = -1;
  int blocks_used = 0;
  int files_used = 0;
  int32_t floor_kb = -1;  // -1: no heap of blocks (malloc), no floor
};

// Result 1 is no error: it tells add_record to go on in a patch file.
int new_block(C_PATCH_BUILDER* b) {
  C_PAGE_HEAP* heap = wsp_heap();
  // Once a file exists no block may follow, since the replica reads all blocks before all files
  // and page-id order would be lost.
  if (b->files_used > 0 || b->blocks_used >= b->max_blocks) return 1;
  if (b->floor_kb >= 0 && (sy_heap_free_kb(heap) < b->floor_kb || sy_heap_max_alloc(heap) < PATCH_BLOCK_BYTES))
    return 1;
  char* block = (char*)sfile_mem_alloc(heap, kSite, __LINE__, PATCH_BLOCK_BYTES);
  if (block == nullptr) return 1;
  // Entered in the set before the caller can see it, so that vol_destroy_patch will accept it.
  issue(block);
  b->blocks[b->blocks_used] = block;
  b->block_bytes[b->blocks_used] = 0;
  b->blocks_used++;
  return 0;
}

// A new patch file under the next temporary name not yet taken.
int new_file(C_PATCH_BUILDER* b, char* msg) {
  if (b->files_used >= b->max_files) return sy_msg(msg, "too many patch files (%d).", b->max_files);
  if (conf_read_only_mode()) return sy_msg(msg, "access denied (read-only mode).");
  if (b->fd >= 0) close(b->fd);
  b->fd = -1;
  char path[1024];
  // O_EXCL refuses an existing file, so a name already taken leads to the next try; any other
  // error ends the loop, as another name would not help.
  for (int i = 0; i < kNameTries && b->fd < 0; i++) {
    bop_temp_file_path(path, sizeof path);
    b->fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (b->fd < 0 && errno != EEXIST) break;
  }
  if (b->fd < 0) {
    char shown[64];
    return sy_msg(msg, "cannot create patch file '%s' (%d).", sy_shorten_name(shown, sizeof shown, path), errno);
  }
  size_t n = strlen(path) + 1;
  char* copy = (char*)sfile_mem_alloc(wsp_heap(), kSite, __LINE__, n);
  // The caller never learns this path, so the file has to be removed here.
  if (copy == nullptr) {
    close(b->fd);
    b->fd = -1;
    unlink(path);
    return sy_msg(msg, "insufficient working memory (C2516).");
  }
  memcpy(copy, path, n);
  issue(copy);
  b->files[b->files_used] = copy;
  b->file_bytes[b->files_used] = 0;
  b->files_used++;
  return 0;
}

int add_record(C_PATCH_BUILDER* b, char* msg, int32_t page_id, const uint8_t* image) {
  int last = b->blocks_used - 1;
  // A block counts as having room whenever it is not full, which relies on PATCH_BLOCK_BYTES being
  // a whole multiple of PATCH_RECORD_SIZE. new_block is tried only when the last block cannot take
  // the record.
  if ((last >= 0 && b->block_bytes[last] < PATCH_BLOCK_BYTES && b->files_used == 0) || new_block(b) == 0) {
    last = b->blocks_used - 1;
    char* at = b->blocks[last] + b->block_bytes[last];
    sy_put_le32((uint8_t*)at, (uint32_t)page_id);
    memcpy(at + 4, image, DISK_PAGE_SIZE);
    b->block_bytes[last] += PATCH_RECORD_SIZE;
    return 0;
  }
  int r;
  // The descriptor is tested first, so the size entry is read only when a file exists. The sum is
  // taken in 64 bits so that it cannot overflow an int.
  if ((b->fd < 0 || (int64_t)b->file_bytes[b->files_used - 1] + PATCH_RECORD_SIZE > PATCH_FILE_BYTES) &&
      (r = new_file(b, msg)) < 0)
    return r;
  uint8_t record[PATCH_RECORD_SIZE];
  sy_put_le32(record, (uint32_t)page_id);
  memcpy(record + 4, image, DISK_PAGE_SIZE);
  if ((r = bop_write_all(msg, b->fd, record, PATCH_RECORD_SIZE)) < 0) return r;
  // Counted only after the complete record is written, so the size stays a number of whole
  // records.
  b->file_bytes[b->files_used - 1] += PATCH_RECORD_SIZE;
  return 0;
}

}  // namespace

int vol_create_patch(C_VOLUME* v, int session, uint32_t replica_age, char** blocks, int* block_bytes, int max_blocks,
                     char** files, int* file_bytes, int max_files, int* used_blocks, int* used_files,
                     int* last_segment, int* last_segment_bytes) {
  char* msg = session_message_buffer(session);
  // The arrays are cleared up to these counts: one past what the caller's
  // arrays hold writes over other memory.
  if (max_blocks < 0 || max_files < 0 || max_blocks > TS_PATCH_MAX_BLOCKS || max_files > TS_PATCH_MAX_FILES)
    return sy_msg(msg, "patch room out of range (%d blocks, %d files).", max_blocks, max_files);
  if ((max_blocks > 0 && (blocks == nullptr || block_bytes == nullptr)) ||
      (max_files > 0 && (files == nullptr || file_bytes == nullptr)) || used_blocks == nullptr ||
      used_files == nullptr || last_segment == nullptr || last_segment_bytes == nullptr)
    return sy_msg(msg, "no place for the patch.");
  for (int i = 0; i < max_blocks; i++) blocks[i] = nullptr, block_bytes[i] = 0;
  for (int i = 0; i < max_files; i++) files[i] = nullptr, file_bytes[i] = 0;
  *used_blocks = *used_files = 0;
  C_PATCH_BUILDER b;
  b.blocks = blocks;
  b.block_bytes = block_bytes;
  b.max_blocks = max_blocks;
  b.files = files;
  b.file_bytes = file_bytes;
  b.max_files = max_files;
  // A quarter of the heap space free at the start is left to others: with 4000 KB free, blocks
  // stop once less than 1000 KB remains.
  if (wsp_heap() != nullptr && wsp_heap()->n_block > 0 && !wsp_heap()->pass_through) b.floor_kb = sy_heap_free_kb(wsp_heap()) / 4;
  int segment = 0, extent = 0;
  int r = disk_last_segment(&v->disk, session, &segment, &extent);
  if (r < 0) return r;
  // Extents count from 0, so the last page is the final one of extent number extent: for extent 0
  // it is page DISK_EXTENT_PAGES - 1 of the segment.
  const int last = disk_page_id(segment, (extent + 1) * DISK_EXTENT_PAGES - 1);
  T_SEGMENT_MAP* map = agefiles_alloc_map();
  if (map == nullptr) return sy_msg(msg, "insufficient working memory (segment map).");
  for (int page = 0; r >= 0 && page >= 0 && page <= last;) {
    int32_t age = 0;
    if ((r = agefiles_read_age(msg, &v->tx.ages, map, page, &age)) < 0) break;
    // Only strictly newer pages go out: for a replica at age 7, a page of age 7 is skipped and one
    // of age 8 is sent. Ages compare as unsigned.
    if ((uint32_t)age > replica_age) {
      FixedPage fx(session);
      if ((r = fx.fix(v->id, 0, page, 0)) < 0) break;
      if ((r = add_record(&b, msg, page, fx.page())) < 0) break;
    }
    int next = disk_next_page_id(page);
    // A next id that does not rise would make the walk repeat itself, so it ends the loop.
    if (next <= page) break;
    page = next;
  }
  agefiles_free_map(map);
  // The counts below are set even after a failed walk, so that the caller can pass the partial
  // patch to vol_destroy_patch; the last segment's values are set only on success.
  if (b.fd >= 0) close(b.fd);
  *used_blocks = b.blocks_used;
  *used_files = b.files_used;
  if (r < 0) return r;
  *last_segment = segment;
  *last_segment_bytes = (extent + 1) * DISK_EXTENT_BYTES;
  return 0;
}

// Null entries are skipped, so the count may cover the unused slots that vol_create_patch cleared.
// An unknown pointer is left alone and the rest are still freed; the result is then negative, with
// the message of the last one refused.
int vol_destroy_patch(char* msg, char** blocks, int block_count, char** files, int file_count) {
  if (block_count < 0 || file_count < 0 || block_count > TS_PATCH_MAX_BLOCKS || file_count > TS_PATCH_MAX_FILES)
    return sy_msg(msg, "patch count out of range (%d blocks, %d files).", block_count, file_count);
  if ((block_count > 0 && blocks == nullptr) || (file_count > 0 && files == nullptr))
    return sy_msg(msg, "no patch given.");
  int r = 0;
  for (int i = 0; i < block_count; i++) {
    if (blocks[i] == nullptr) continue;
    if (!take_back(blocks[i])) {
      r = sy_msg(msg, "patch block %d not made by the kernel.", i);
      continue;
    }
    sfile_mem_free(wsp_heap(), blocks[i]);
    blocks[i] = nullptr;
  }
  for (int i = 0; i < file_count; i++) {
    if (files[i] == nullptr) continue;
    if (!take_back(files[i])) {
      r = sy_msg(msg, "patch file %d not made by the kernel.", i);
      continue;
    }
    // The path is needed for the unlink, so its memory is freed afterwards. Clearing the entry
    // lets a repeated call skip it.
    unlink(files[i]);
    sfile_mem_free(wsp_heap(), files[i]);
    files[i] = nullptr;
  }
  return r;
}
