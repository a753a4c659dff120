// The incremental copy of a volume an engine daemon serves (opcodes 7034
// and 7036, see vrx-exec-copy.h): the pages changed since the target's
// age received as a patch, served from a hot buffer while the kernel
// writes them into the target's files.
#include <string.h>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-copy-call.h"
#include "client/statements/exec/vrx-copy-stream.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-copy.h"
#include "src-ts/hwzl.h"
#include "sys/sy-msg.h"

namespace {

// Restores the type of the VrxPatchReceive given to vrx_copy_call() as a plain pointer. The patch
// it points to is filled during that call and belongs to the caller afterwards.
int recv_hook(char* err, C_SOCKET* socket, void* data) {
  return vrx_recv_volume_patches(err, socket, static_cast<VrxPatchReceive*>(data));
}

// A value that cannot be read counts as 0, so a missing setting means off and its error text is
// dropped.
int conf_flag(const char* item) {
  char m[SY_MSG_SIZE] = "";
  int value = 0;
  return ts_sys_conf_get_value(m, const_cast<char*>(item), &value) == 0 ? value : 0;
}

// The target's id and age, read in a bracket of their own.
int target_identity(char* err, const char* target, unsigned int* id, unsigned int* age) {
  T_VOLSESS t;
  volsess_init(&t, err, target, VOLSESS_READ, 1);
  int rc = volsess_open(&t);
  if (rc >= 0) {
    VrxKernelText k(err);
    // The age is read only if the id was, and both come from the same open session, so they
    // describe one state of the target.
    if ((rc = ts_volume_get_magic(k.text, t.volume, id)) < 0 || (rc = ts_volume_get_age(k.text, t.volume, age)) < 0)
      k.done(rc);
  }
  if (rc >= 0) return volsess_close(&t);
  // Reached after a failed open as well as after a failed read.
  volsess_abort(&t);
  return rc;
}

// The hot buffer on the target: by name (fast), or through a volume
// handle in a write bracket.
struct HotAttachment {
  const char* target;
  bool fast;
  // Set only after an attach went through, so detach() knows whether there is something to undo.
  // The arrays in hot are freed in either case.
  bool attached = false;
  VrxHotBuffer hot = {};

  int attach(char* err) {
    // An empty buffer is left unattached. This happens when the patch has no pages, or none but
    // the header page, which vrx_make_hot_buffer() leaves out.
    if (hot.count == 0) return 0;
    if (fast) {
      ts_time_trace("%s attaching buffer...\n", target);
      ts_attach_hot_buffer(const_cast<char*>(target), hot.ids, hot.locations, hot.offsets, hot.count);
      ts_time_trace("%s buffer attached.\n", target);
      attached = true;
      return 0;
    }
    ts_time_trace("%s opening volume to attach buffer...\n", target);
    // The bracket is closed again before attach() returns, so no volume handle is held while the
    // patch is being applied.
    int rc = in_write_bracket(err, [&](int volume, char* text) {
      ts_time_trace("%s attaching buffer...\n", target);
      return ts_volume_attach_hot_buffer(text, volume, hot.ids, hot.locations, hot.offsets, hot.count);
    });
    if (rc < 0) return rc;
    ts_time_trace("%s buffer attached.\n", target);
    attached = true;
    return 0;
  }

  // Detaches (when attached) and frees the arrays; err null keeps the
  // message already there.
  int detach(char* err) {
    int rc = 0;
    if (attached) {
      // Takes the message when the caller passes null, so an error while detaching cannot
      // overwrite the one being reported.
      char own[VRXC_ERROR_BUFFER_SIZE];
      char* to = err != nullptr ? err : own;
      if (fast) {
        ts_time_trace("%s detaching buffer ...\n", target);
        ts_detach_hot_buffer(const_cast<char*>(target));
      } else {
        ts_time_trace("%s opening volume to detach buffer...\n", target);
        rc = in_write_bracket(to, [&](int volume, char* text) {
          ts_time_trace("%s detaching buffer...\n", target);
          return ts_volume_detach_hot_buffer(text, volume);
        });
      }
      if (rc >= 0) ts_time_trace("%s buffer detached.\n", target);
      attached = false;
    }
    // The arrays are released after the detach, because the attached buffer was set up with
    // pointers to them.
    vrx_free_hot_buffer(&hot);
    return rc;
  }

  // Opens the target for writing, runs work with the volume handle and a text buffer, then closes
  // the session if work succeeded or aborts it if not. The result of the close is the result of
  // the whole, so a failure there is not lost.
  template <class Work>
  int in_write_bracket(char* err, Work&& work) {
    T_VOLSESS b;
    volsess_init(&b, err, target, VOLSESS_WRITE, 1);
    int rc = volsess_open(&b);
    if (rc >= 0) {
      VrxKernelText k(err);
      rc = k.done(work(b.volume, k.text));
    }
    if (rc >= 0) return volsess_close(&b);
    volsess_abort(&b);
    return rc;
  }
};

}  // namespace

// The order is identity, patch, hot buffer, apply, detach, free. The hot buffer goes on before the
// files are changed and comes off after the apply has returned, and the patch outlives both
// because the buffer points into it.
int vrx_copy_volume_remote_incremental(char* err, const char* host, int port, const char* source,
                                       const char* target, int receive_rate, int update_rate, int logging,
                                       int hot_buffer, int change_log) {
  int rc = vrx_copy_refuse_virtual(err, target);
  if (rc < 0) return rc;
  HotAttachment hot;
  hot.target = target;
  hot.fast = conf_flag("TEST_FAST_HOT_BUFFER") != 0;
  unsigned int id = 0, age = 0;
  // Returning here needs no cleanup: neither the patch nor the hot arrays have been allocated yet.
  if ((rc = target_identity(err, target, &id, &age)) < 0) return rc;
  VrxPatch patch;
  vrx_patch_init(&patch);
  VrxPatchReceive q = {};
  q.rate = vrx_copy_receive_rate(receive_rate);
  q.update_rate = update_rate;
  q.patch = &patch;
  ts_time_trace("copying //%s:%d/%s to %s (ID %08X, age %d) ...\n", host, port, source, target, id,
                static_cast<int>(age));
  int opcode = change_log ? _OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH_WITH_OPTIONS : _OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH;
  // The id and age tell the daemon which volume the patch is for and from which age on the changes
  // are wanted.
  VrxCopyRequest request = {opcode, source, target, id, age};
  rc = vrx_copy_call(err, host, port, request, recv_hook, &q, &q.reply_instead);
  if (rc == 0 && hot_buffer) {
    ts_time_trace("%s creating buffer ...\n", target);
    if ((rc = vrx_make_hot_buffer(err, &patch, &hot.hot)) >= 0) {
      ts_time_trace("%s buffer created.\n", target);
      rc = hot.attach(err);
    }
  }
  if (rc == 0) {
    ts_time_trace("%s updating the volume files (update_rate=%d) ...\n", target, update_rate);
    VrxKernelText k(err);
    // Blocks held in memory and spill files go to the kernel in one call, together with the two
    // source words that came with the patch.
    rc = ts_volume_put_patch_for_incremental_copy(k.text, const_cast<char*>(target), patch.blocks, patch.block_bytes,
                                                  patch.block_count, patch.files, patch.file_bytes, patch.file_count,
                                                  patch.source_info1, patch.source_info2, update_rate, logging);
    // A positive result counts as a failure too, so the text is copied for every code but 0.
    if (rc != 0) vrxc_copy_message(err, k.text);
    if (rc == 0) ts_time_trace("%s updated.\n", target);
  }
  if (rc == 0) {
    // A failed detach becomes the result of the copy, even though the files have been updated by
    // then.
    rc = hot.detach(err);
  } else {
    ts_time_trace("copying %s (%d, %s)\n", rc < 0 ? "failed" : "aborted", rc, err);
    // Passing null keeps err as it is. The call is needed even if nothing was attached, as the
    // arrays may already exist.
    hot.detach(nullptr);
  }
  // Saved first, because vrx_free_patch() zeroes the whole structure.
  int64_t pages = patch.page_count;
  vrx_free_patch(&patch);
  if (rc != 0) return rc;
  // The size counts page contents alone, without the ids sent along. 256 pages of 4096 bytes are
  // shown as 1.00 MB.
  ts_time_trace("copying OK (%lld page%s, total %.2f MB copied).\n", static_cast<long long>(pages),
                pages > 1 ? "s" : "", static_cast<double>(ts_sys_conf_get_page_size()) * pages / 1048576.0);
  return 0;
}
