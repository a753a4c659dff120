// The receiving side of the two volume downloads of COPY VOLUME (the
// streams are laid out in client/rpc/rpc-wire.h), and what an incremental
// copy keeps of a received patch.
//
// Every figure of a stream is checked before it is used; a figure out of
// its range ends the copy with "volume copy stream error (%s %lld)." naming
// the figure:
// - the daemon's message length L from 1 to VRX_COPY_TEXT_MAX, its last
//   byte a NUL; a refusal text's length L2 from 0 to VRX_COPY_TEXT_MAX;
// - whole copy: n volume files from 1 and m age files from 0, both at most
//   VRX_COPY_MAX_FILES, sizes not negative; space figures in 64 bits;
// - incremental copy: the largest block B from one page entry (page size +
//   4 bytes) to VRX_COPY_BLOCK_MAX, each block w from 1 to B and a whole
//   number of page entries.
//
// Invariants of a received patch: at most VRX_PATCH_BLOCKS memory blocks
// (user heap), taken only while the free memory keeps the floor measured
// at the start (WORKING_MEMORY_USAGE_IN_VOLUME_COPY percent of it; the
// system's available memory when the working memory has no blocks of its
// own), and VRX_PATCH_SPILL_FILES spill files, each made anew
// (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600) at the next free temporary
// path and never larger than the segment size unless a single block is;
// a receive that fails frees the patch and removes its spill files before
// it returns. Received bytes and page counts are 64-bit.
//
// The receivers run on the copy's connection between its request and its
// reply. When the daemon's reply stands where a tagged unit must, they stop
// with reply_instead set and leave the reply to be read (0 returned): the
// caller reports the daemon's code and message.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_COPY_STREAM_H
#define CLIENT_STATEMENTS_EXEC_VRX_COPY_STREAM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sys/sy-sock.h"

constexpr int VRX_COPY_TEXT_MAX = 4096;
// The most segment files of a volume (the kernel's largest disk), and so of
// age files.
constexpr int VRX_COPY_MAX_FILES = 16384;
constexpr int32_t VRX_COPY_BLOCK_MAX = 67108864;
constexpr int VRX_PATCH_BLOCKS = 256;
constexpr int VRX_PATCH_SPILL_FILES = 16;
// A spill file's path (a temporary path of the kernel) and the tries at
// the next one while a file stands at it.
constexpr int VRX_COPY_PATH_SIZE = 1024;
constexpr int VRX_COPY_SPILL_TRIES = 100;
// WORKING_MEMORY_USAGE_IN_VOLUME_COPY when the configuration gives none.
constexpr int VRX_COPY_MEMORY_PERCENT = 70;
// The suffixes of a whole copy's files: "ts%05d._vd" volume files,
// "ts%05d._pv" age files.
#define VRX_COPY_VOLUME_SUFFIX "_vd"
#define VRX_COPY_AGE_SUFFIX "_pv"
// The throttle's check interval of a patch's receive.
constexpr int VRX_COPY_THROTTLE_BYTES = 4194304;

// A whole copy's receive: in, the target and the transfer settings; out,
// the file counts of the stream.
struct VrxFilesReceive {
  const char* target;
  int buffer_size;
  int rate;
  int64_t segment_size;
  int volume_files;   // n, m of the stream's header
  int age_files;
  // The names of each kind this receive began (each removed beforehand, so
  // every file of those names is this copy's).
  int volume_begun;
  int age_begun;
  bool reply_instead;
};

// A received patch.
struct VrxPatch {
  char* blocks[VRX_PATCH_BLOCKS];
  int block_bytes[VRX_PATCH_BLOCKS];
  int block_count;
  char* files[VRX_PATCH_SPILL_FILES];  // user-heap copies of the paths
  int file_bytes[VRX_PATCH_SPILL_FILES];
  int file_count;
  int source_info1, source_info2;
  int64_t bytes;
  int64_t page_count;
};

// An incremental copy's receive: in, the rates; out, the patch and the
// daemon's refusal (status not 0, its text in the error buffer).
struct VrxPatchReceive {
  int rate;
  int update_rate;
  VrxPatch* patch;
  int status;
  bool reply_instead;
};

// The stream hooks. 0 (the reply is to be read; *status or reply_instead
// may say why the stream ended early) or negative with the message; on a
// negative result nothing this receive made is left.
int vrx_recv_volume_files(char* err, C_SOCKET* socket, VrxFilesReceive* receive);
int vrx_recv_volume_patches(char* err, C_SOCKET* socket, VrxPatchReceive* receive);

void vrx_patch_init(VrxPatch* patch);
// Frees every block, removes and frees every spill file; the patch is
// empty after.
void vrx_free_patch(VrxPatch* patch);

// The pages of a patch as the kernel's hot buffer takes them: ids, where
// each image lies (its address in a block, or the path of its spill file)
// and the offset in that file (-1 for memory); the header page (id 0) is
// left out, as it changes only when the apply ends. 0, or -1 "insufficient
// working memory %d (C6875)." / a spill file's read failure.
struct VrxHotBuffer {
  int* ids;
  char** locations;
  int* offsets;
  int count;
};
int vrx_make_hot_buffer(char* err, const VrxPatch* patch, VrxHotBuffer* hot);
void vrx_free_hot_buffer(VrxHotBuffer* hot);

// Removes "%s/ts%05d.<suffix>" for 0 .. count-1 from every folder.
void vrx_remove_copy_files(const std::vector<std::string>& folders, const char* suffix, int count);
// A whole copy's target folders: its volume devices, which take the
// volume files, and its log devices, which take the age files (where the
// replacement looks for each kind). Copies: the kernel's own lists do not
// outlive a replacement of the volume's files. -1 with a message when the
// kernel gives none of a kind.
struct VrxCopyFolders {
  std::vector<std::string> volume, log;
};
int vrx_copy_target_folders(char* err, const char* target, VrxCopyFolders* folders);
// "ts%05d.<suffix>" into name (32 bytes).
void vrx_copy_file_name(char* name, int index, const char* suffix);

#endif
