// The volume downloads: the bulk streams of 7032 (every file of a volume)
// and 7034 (the pages a replica lacks), written onto the request's
// connection before its reply, inside one read transaction of the source
// volume. A failed send ends the stream with -10: the connection is then
// closed without a reply.
#include <string.h>

#include <atomic>
#include <memory>

#include "client/daemon/daemon-download.h"
#include "client/daemon/daemon-handlers.h"
#include "client/daemon/daemon-stream.h"
#include "client/rpc/rpc-tagged.h"
#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// Each Stream sender folds its failure into this one code, so that the download handlers below can
// tell a broken connection from a kernel or volume error and set stream_failed.
constexpr int kSocketFailure = -10;

const DaemonVolumeFiles kernel_files = {ts_volume_get_used_volume_file_count, ts_volume_get_volume_file_path,
                                        ts_volume_get_age_file_count, ts_volume_get_age_file_path};
// Atomic because daemon_set_volume_files may swap the table while a stream runs; send_files loads
// the pointer once, so all the files of one kind come from the same table.
std::atomic<const DaemonVolumeFiles*> files{&kernel_files};

// Sends through the connection; any failure is the connection's.
struct Stream {
  C_SOCKET socket;
  int timeout_ms;
  char scratch[SY_MSG_SIZE];
  char* err;
  int block(const void* data, int n) {
    return rpc_send_tagged_block(err, &socket, data, n, timeout_ms) < 0 ? kSocketFailure : 0;
  }
  int number(int32_t v) { return rpc_send_tagged_int(err, &socket, v, timeout_ms) < 0 ? kSocketFailure : 0; }
  int status(const char* text) {
    return rpc_send_tagged_status(err, &socket, text, timeout_ms) < 0 ? kSocketFailure : 0;
  }
  int file(const char* path, int64_t size, int rate) {
    return rpc_send_tagged_file(err, &socket, path, size, rate, timeout_ms) < 0 ? kSocketFailure : 0;
  }
};

void stream_init(Stream* s, char* err, int fd) {
  sy_socket_init(&s->socket);
  s->socket.fd = fd;
  s->timeout_ms = daemon_stream_timeout_ms();
  s->err = err;
}

// Sends the files of one kind (volume files, age files) in order.
int send_files(Stream* s, char* err, int volume, int count, bool age, int rate) {
  const DaemonVolumeFiles* f = files.load();
  for (int i = 0; i < count; i++) {
    char* path = nullptr;
    int bytes = 0;
    int rc = age ? f->age_file_path(err, volume, i, &path, &bytes) : f->volume_file_path(err, volume, i, &path, &bytes);
    // A failed path lookup keeps the kernel's own code and so still gets a failure reply, while a
    // failed send yields -10 and no reply.
    if (rc < 0) return rc;
    if ((rc = s->file(path, bytes, rate)) < 0) return rc;
  }
  return 0;
}

// The volume did not open: its message goes out as the stream's status
// and stays in err; the send's failure, or rc.
int open_failed(Stream* s, T_VOLSESS* session, char* err, int rc) {
  // The session was set up with this same err buffer, so the text is copied aside before the abort
  // and put back after it. The status also sends the copy, because a failing send has err as its
  // own message buffer.
  char failure[SY_MSG_SIZE];
  snprintf(failure, sizeof failure, "%s", err);
  volsess_abort(session);
  snprintf(err, SY_MSG_SIZE, "%s", failure);
  int sent = s->status(failure);
  return sent < 0 ? sent : rc;
}

}  // namespace

// The client receives, in this order, the status, the header block, the n volume files and the g
// age files. The value returned at the end is that of closing the session, and it becomes the code
// of the reply.
int daemon_send_entire_volume(char* err, int socket, const char* volume_name) {
  Stream s;
  stream_init(&s, err, socket);
  T_VOLSESS session;
  volsess_init(&session, err, volume_name, VOLSESS_READ, 0);
  int rc = volsess_open(&session);
  if (rc < 0) return open_failed(&s, &session, err, rc);
  // From here on the session is open, so every early exit has to abort it before returning.
  if ((rc = s.status("")) < 0) return volsess_abort(&session), rc;
  int volume = session.volume;
  char rate_item[] = "SEND_VOLUME_BIT_RATE";
  int rate = 0, n = 0, g = 0, first_size = 0, last_size = 0;
  char* path = nullptr;
  const DaemonVolumeFiles* f = files.load();
  // The n > 0 tests keep a volume without files from being asked for index 0 or -1, and both sizes
  // then stay 0. With n = 3 the sizes are those of files 0 and 2; with n = 1 both are those of
  // file 0.
  if ((rc = ts_sys_conf_get_value(err, rate_item, &rate)) < 0 || (rc = f->used_volume_file_count(err, volume, &n)) < 0 ||
      (n > 0 && (rc = f->volume_file_path(err, volume, 0, &path, &first_size)) < 0) ||
      (n > 0 && (rc = f->volume_file_path(err, volume, n - 1, &path, &last_size)) < 0) ||
      (rc = f->age_file_count(err, volume, &g)) < 0) {
    volsess_abort(&session);
    return rc;
  }
  uint8_t header[RPC_ENTIRE_HEADER_SIZE];
  // The order of these words is the layout of the header, each one little-endian at byte 4 * i:
  // first_size, with i = 3, takes bytes 12 to 15.
  const int32_t words[5] = {rate, n, g, first_size, last_size};
  for (int i = 0; i < 5; i++) sy_put_le32(header + 4 * i, static_cast<uint32_t>(words[i]));
  // This value goes to the file sends; the header carries the SEND_VOLUME_BIT_RATE item read
  // above, through a different call.
  int send_rate = ts_sys_conf_get_send_volume_bit_rate();
  if ((rc = s.block(header, sizeof header)) < 0 || (rc = send_files(&s, err, volume, n, false, send_rate)) < 0 ||
      (rc = send_files(&s, err, volume, g, true, send_rate)) < 0) {
    volsess_abort(&session);
    return rc;
  }
  return volsess_close(&session);
}

// The client receives the status, then the check result. If that is not 0, a length and a message
// follow and the stream ends; otherwise five head numbers follow, then blocks, each as its length
// and its bytes, up to a length of 0.
int daemon_send_volume_patch(char* err, int socket, const char* source, const char* target, unsigned int target_id,
                             unsigned int target_age) {
  Stream s;
  stream_init(&s, err, socket);
  ts_time_trace("ICOPY-svr: start '%s'=>'%s'(%d,%X)\n", source, target, static_cast<int>(target_age), target_id);
  T_VOLSESS session;
  volsess_init(&session, err, source, VOLSESS_READ, 0);
  int rc = volsess_open(&session);
  // Declared outside the lambda, so one deleter covers all of its returns; unique_ptr does not
  // call it while the pointer is null.
  std::unique_ptr<char, void (*)(char*)> buffer(nullptr, [](char* p) { ts_usr_heap_free(p); });
  if (rc < 0) {
    rc = open_failed(&s, &session, err, rc);
  } else {
    rc = [&]() -> int {
      int r;
      if ((r = s.status("")) < 0) return r;
      int volume = session.volume;
      int check = ts_volume_check_if_incrementally_copiable(err, volume, const_cast<char*>(target), target_id,
                                                            target_age);
      if ((r = s.number(check)) < 0) return r;
      // The text goes out without its NUL: 12 characters are sent as the number 12 and 12 bytes.
      // Returning check, even a positive one, leads to the abort branch below, since only 0 closes
      // the session normally.
      if (check != 0) {
        int32_t n = static_cast<int32_t>(strlen(err));
        if ((r = s.number(n)) < 0 || (r = s.block(err, n)) < 0) return r;
        return check;
      }
      unsigned int age = 0;
      int segment = 0, segment_bytes = 0, last_page = 0;
      // Both age and last_page are read once, before the loop, so that every block is asked for
      // with the same two values.
      if ((r = ts_volume_get_age(err, volume, &age)) < 0 ||
          (r = ts_volume_get_last_segment(err, volume, &segment, &segment_bytes, &last_page)) < 0) {
        return r;
      }
      buffer.reset(static_cast<char*>(ts_usr_heap_alloc(RPC_PATCH_BUFFER_SIZE, nullptr)));
      if (!buffer) return sy_msg(err, "insufficient working memory (C7863).");
      int rate = ts_sys_conf_get_send_volume_bit_rate();
      const int32_t head[5] = {segment, segment_bytes, last_page, RPC_PATCH_BUFFER_SIZE, rate};
      for (int32_t v : head)
        if ((r = s.number(v)) < 0) return r;
      ts_time_trace("ICOPY-svr: src_vol [age=%d last_seg=%d,%d last_pid=%d]\n", static_cast<int>(age), segment,
                    segment_bytes, last_page);
      int cursor = 0;
      for (;;) {
        int used = 0;
        // The cursor carries the position from one call to the next, so it must not be touched in
        // between. A result of 0 delivers a block, a positive one ends the scan and a negative one
        // fails it.
        r = ts_volume_get_next_patch_block(err, volume, &cursor, last_page, age, target_age, buffer.get(),
                                           RPC_PATCH_BUFFER_SIZE, &used);
        if (r < 0) return r;
        if (r > 0) break;
        // The count is checked against the buffer before it serves as a send length, which would
        // otherwise read past the allocation.
        if (used < 0 || used > RPC_PATCH_BUFFER_SIZE) return sy_msg(err, "patch block of %d bytes.", used);
        if ((r = s.number(used)) < 0 || (r = s.block(buffer.get(), used)) < 0) return r;
      }
      return s.number(0);
    }();
    if (rc == 0) {
      rc = volsess_close(&session);
    } else {
      char failure[SY_MSG_SIZE];
      snprintf(failure, sizeof failure, "%s", err);
      volsess_abort(&session);
      snprintf(err, SY_MSG_SIZE, "%s", failure);
    }
  }
  ts_time_trace("ICOPY-svr: end(rc=%d, %s) '%s'=>'%s'(%d,%X)\n", rc, err, source, target,
                static_cast<int>(target_age), target_id);
  return rc;
}

int daemon_op_download_entire_volume(DaemonRequest* q) {
  const char* volume;
  int32_t n;
  if (!rpc_get_text(&q->in, &volume, &n)) return daemon_format_error(q);
  // The operation writes its error text straight into q->msg, from where daemon_reply_result puts
  // it into the reply.
  int rc = q->ops->send_entire_volume(q->msg, q->socket, volume);
  if (rc == kSocketFailure) q->stream_failed = true;
  return daemon_reply_result(q, rc);
}

namespace {

bool patch_request(DaemonRequest* q, const char** source, const char** target, int32_t* id, int32_t* age) {
  int32_t n;
  // The chain reads the fields in their order in the packet and stops at the first that fails, so
  // the outputs may be used only when the result is true.
  return rpc_get_text(&q->in, source, &n) && rpc_get_text(&q->in, target, &n) && rpc_get_int(&q->in, id) &&
         rpc_get_int(&q->in, age);
}

}  // namespace

int daemon_op_download_volume_patch(DaemonRequest* q) {
  const char *source, *target;
  int32_t id, age;
  if (!patch_request(q, &source, &target, &id, &age)) return daemon_format_error(q);
  int rc = q->ops->send_volume_patch(q->msg, q->socket, source, target, static_cast<unsigned>(id),
                                     static_cast<unsigned>(age));
  if (rc == kSocketFailure) q->stream_failed = true;
  return daemon_reply_result(q, rc);
}

int daemon_op_download_volume_patch_with_options(DaemonRequest* q) {
  const char *source, *target;
  int32_t id, age;
  if (!patch_request(q, &source, &target, &id, &age)) return daemon_format_error(q);
  // Its options are not settled: refused, rather than a success with
  // nothing sent.
  sy_msg(q->msg, "not supported in this version.");
  return daemon_reply_failure(q, -1);
}

// The table is kept by pointer, not copied: it must outlive every download that may have loaded
// it, even after another one is set.
void daemon_set_volume_files(const DaemonVolumeFiles* calls) { files = calls != nullptr ? calls : &kernel_files; }
const DaemonVolumeFiles* daemon_default_volume_files(void) { return &kernel_files; }
