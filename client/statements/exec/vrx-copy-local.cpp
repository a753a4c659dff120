// The copies between two volumes of this engine (see vrx-exec-copy.h):
// whole, through copies of the source's files put in place of the
// target's, and incremental, through a patch the kernel takes from the
// source and applies to the target.
#include <stdio.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-copy-call.h"
#include "client/statements/exec/vrx-copy-stream.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-copy.h"
#include "src-ts/hwzl.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {


// Copies the used part of each file of one kind into folder; *bytes adds
// their sizes.
int copy_files(char* err, int volume, int count, bool age, const char* folder, int rate, double* bytes) {
  // Files are numbered from 0, and the same number goes into the copy's name. That order lets the
  // removal and the replacement work from a count alone.
  for (int i = 0; i < count; i++) {
    VrxKernelText k(err);
    char* path = nullptr;
    int size = 0;
    // The kernel gives both the path and the size in use, and only that many bytes from the head
    // of the file are copied.
    int rc = age ? ts_volume_get_age_file_path(k.text, volume, i, &path, &size)
                 : ts_volume_get_volume_file_path(k.text, volume, i, &path, &size);
    // The first failure ends the loop and leaves the copies made so far in the folder;
    // vrx_copy_volume_local() removes them.
    if (rc < 0) return k.done(rc);
    char name[32];
    vrx_copy_file_name(name, i, age ? VRX_COPY_AGE_SUFFIX : VRX_COPY_VOLUME_SUFFIX);
    std::string to = std::string(folder) + "/" + name;
    if ((rc = sy_copy_file_head(k.text, path, size, to.c_str(), rate)) < 0) return k.done(rc);
    *bytes += size;
  }
  return 0;
}

// Gives 0 when the setting cannot be read, and that 0 is then passed on as the copy rate.
int conf_value(const char* item) {
  char m[SY_MSG_SIZE] = "";
  int value = 0;
  return ts_sys_conf_get_value(m, const_cast<char*>(item), &value) == 0 ? value : 0;
}

}  // namespace

// Copies the source's files beside the target's under the copy names while the source is open for
// reading, closes the source, and then has the kernel swap the copies in. A failure at any step
// ends in the same removal of the copies.
int vrx_copy_volume_local(char* err, const char* source, const char* target) {
  int rc;
  // The refusals come before anything is opened or deleted, so a wrong pair of names changes
  // nothing on disk.
  if ((rc = vrx_copy_refuse_virtual(err, source)) < 0 || (rc = vrx_copy_refuse_virtual(err, target)) < 0 ||
      (rc = vrx_copy_refuse_same(err, source, target)) < 0)
    return rc;
  ts_time_trace("COPY VOLUME('%s' to '%s'): started (buffered).\n", source, target);
  int rate = conf_value("COPY_VOLUME_BIT_RATE");
  VrxCopyFolders folders;
  if ((rc = vrx_copy_target_folders(err, target, &folders)) < 0) return rc;
  T_VOLSESS b;
  volsess_init(&b, err, source, VOLSESS_READ, 1);
  // Both start at 0 so that the removal at the end covers no files if the source could not be
  // opened or its counts could not be read.
  int volume_files = 0, age_files = 0;
  double bytes = 0;
  if ((rc = volsess_open(&b)) >= 0) {
    VrxKernelText k(err);
    // Only the volume files in use are counted, and this count also bounds the copy, the
    // replacement and the cleanup.
    if ((rc = ts_volume_get_used_volume_file_count(k.text, b.volume, &volume_files)) < 0 ||
        (rc = ts_volume_get_age_file_count(k.text, b.volume, &age_files)) < 0) {
      k.done(rc);
    }
  }
  if (rc >= 0) {
    // A file of these names is a leftover of an earlier copy, never one
    // of the target's own.
    vrx_remove_copy_files(folders.volume, VRX_COPY_VOLUME_SUFFIX, volume_files);
    vrx_remove_copy_files(folders.log, VRX_COPY_AGE_SUFFIX, age_files);
    // All copies of a kind go into the first folder of its list, while the removals look through
    // the whole list.
    if ((rc = copy_files(err, b.volume, volume_files, false, folders.volume[0].c_str(), rate, &bytes)) >= 0)
      rc = copy_files(err, b.volume, age_files, true, folders.log[0].c_str(), rate, &bytes);
  }
  // The source is released before the target's files are replaced. A failed close counts as a
  // failed copy, so no replacement follows it.
  if (rc >= 0) rc = volsess_close(&b);
  if (rc < 0) {
    volsess_abort(&b);
  } else {
    ts_time_trace("COPY VOLUME: %d files (total %.0lf MB) transferred.\n", volume_files + age_files,
                  bytes / 1048576.0);
    // A fresh text buffer is used here, since the earlier one ended with the block that read the
    // counts.
    VrxKernelText k(err);
    rc = k.done(ts_volume_replace_disk_files(k.text, const_cast<char*>(target), const_cast<char*>(VRX_COPY_VOLUME_SUFFIX),
                                             volume_files, const_cast<char*>(VRX_COPY_AGE_SUFFIX), age_files));
  }
  if (rc < 0) {
    // Removes the copies after a failed transfer and after a failed replacement alike. rc still
    // holds the first error and is returned unchanged.
    vrx_remove_copy_files(folders.volume, VRX_COPY_VOLUME_SUFFIX, volume_files);
    vrx_remove_copy_files(folders.log, VRX_COPY_AGE_SUFFIX, age_files);
    return rc;
  }
  ts_time_trace("COPY VOLUME('%s' to '%s'): completed (buffered).\n", source, target);
  return 0;
}

// Works in three stages: read the target's identity, let the source check it, then create and
// apply a patch of the changes since the target's age. A result other than 0 at any stage skips
// those that follow.
int vrx_copy_volume_local_incremental(char* err, const char* source, const char* target, int update_rate,
                                      int logging) {
  int rc;
  if ((rc = vrx_copy_refuse_virtual(err, source)) < 0 || (rc = vrx_copy_refuse_virtual(err, target)) < 0 ||
      (rc = vrx_copy_refuse_same(err, source, target)) < 0)
    return rc;
  // The target's registered name, id and age, read and let go first.
  char name[TS_VOLUME_NAME_SIZE] = "";
  unsigned int magic = 0, age = 0;
  T_VOLSESS t;
  volsess_init(&t, err, target, VOLSESS_READ, 1);
  if ((rc = volsess_open(&t)) >= 0) {
    VrxKernelText k(err);
    // The three values are read within one session, so the name, id and age belong together when
    // the source checks them.
    if ((rc = ts_volume_get_name(k.text, t.volume, name)) < 0 || (rc = ts_volume_get_magic(k.text, t.volume, &magic)) < 0 ||
        (rc = ts_volume_get_age(k.text, t.volume, &age)) < 0)
      k.done(rc);
  }
  if (rc >= 0) rc = volsess_close(&t);
  if (rc < 0) {
    volsess_abort(&t);
    return rc;
  }
  // The source stays in its read transaction to the end: the patch is of
  // one committed state, and its writers wait.
  T_VOLSESS s;
  volsess_init(&s, err, source, VOLSESS_READ, 1);
  if ((rc = volsess_open(&s)) < 0) {
    volsess_abort(&s);
    return rc;
  }
  VrxKernelText k(err);
  // A positive answer stops the copy just as a negative one does. The reason is left in k.text and
  // copied to err below.
  rc = ts_volume_check_if_incrementally_copiable(k.text, s.volume, name, magic, age);
  if (rc == 0) {
    // The arrays and counts start at zero, so the destroy call below gets defined values even if
    // the patch could not be created.
    char* blocks[VRX_PATCH_BLOCKS] = {};
    int block_bytes[VRX_PATCH_BLOCKS] = {};
    char* files[VRX_PATCH_SPILL_FILES] = {};
    int file_bytes[VRX_PATCH_SPILL_FILES] = {};
    int block_count = 0, file_count = 0, info1 = 0, info2 = 0;
    rc = ts_volume_create_patch_for_incremental_copy(k.text, s.volume, age, blocks, block_bytes, VRX_PATCH_BLOCKS,
                                                     files, file_bytes, VRX_PATCH_SPILL_FILES, &block_count,
                                                     &file_count, &info1, &info2);
    if (rc == 0) {
      // The target is given by name, not by handle; its own read session was closed above.
      rc = ts_volume_put_patch_for_incremental_copy(k.text, const_cast<char*>(target), blocks, block_bytes,
                                                    block_count, files, file_bytes, file_count, info1, info2,
                                                    update_rate, logging);
    }
    // The destroy call runs after success and failure alike. It writes to a buffer of its own so
    // that the reason in k.text is still there for the error path.
    char scratch[SY_MSG_SIZE];
    ts_volume_destroy_patch_for_incremental_copy(scratch, s.volume, blocks, block_count, files, file_count);
  }
  if (rc != 0) {
    vrxc_copy_message(err, k.text);
    volsess_abort(&s);
    // The code is returned as it came, so a caller can get a positive value here as well as a
    // negative one.
    return rc;
  }
  return volsess_close(&s);
}
