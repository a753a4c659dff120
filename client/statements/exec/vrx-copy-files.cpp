// The whole copy of a volume an engine daemon serves (opcode 7032, see
// vrx-exec-copy.h and vrx-copy-stream.h): every file of the source
// received into the target's device folders, then put in place of the
// target's files.
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/rpc/rpc-tagged.h"
#include "client/statements/exec/vrx-copy-call.h"
#include "client/statements/exec/vrx-copy-stream.h"
#include "client/statements/exec/vrx-copy-units.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-copy.h"
#include "src-ts/hwzl.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kRuleWidth = 52;

// What the files brought, for the report.
struct Totals {
  int64_t bytes = 0;
  // calls adds up the poll counts of the receives. It is a double, so the mean in receive()
  // divides without integer rounding.
  double calls = 0, network = 0, disk = 0;
};

// Receives the files of one kind, each name first cleared from every
// folder of its kind (the receiver never writes over a file).
int receive_kind(char* err, C_SOCKET* socket, VrxFilesReceive* q, const std::vector<std::string>& folders,
                 const char* suffix, int count, int* begun, Totals* t) {
  // The pointers in dirs borrow the strings in folders, so folders must stay unchanged until the
  // loop ends.
  std::vector<const char*> dirs;
  for (const std::string& f : folders) dirs.push_back(f.c_str());
  for (int i = 0; i < count; i++) {
    char name[32];
    vrx_copy_file_name(name, i, suffix);
    // The name is cleared from all the folders because the receiver is given the whole list and
    // reports through index which one it used. A leftover in a folder it did not pick would
    // otherwise stay beside the new file.
    for (const std::string& f : folders) unlink((f + "/" + name).c_str());
    (*begun)++;
    // begun has already gone up at this point, before a byte has arrived. A file that breaks off
    // half way is therefore inside the range remove_received() deletes.
    int index = 0, polls = 0;
    int64_t bytes = 0;
    double network = 0, disk = 0;
    int rc = rpc_recv_tagged_file(err, socket, dirs.data(), static_cast<int>(dirs.size()), name, q->buffer_size, q->rate, &index, &bytes,
                                  &polls, &network, &disk, &q->reply_instead);
    if (rc < 0) {
      ts_time_trace("error on receiving '%s' (%d, %s)\n", name, rc, err);
      return rc;
    }
    ts_time_trace("[ %5.1f %5.1f %6.1f %9lld %7.0f %s ]\n", vrx_copy_rate_mb(bytes, network),
                  vrx_copy_rate_mb(bytes, disk), network + disk, static_cast<long long>(bytes),
                  static_cast<double>(polls), name);
    t->bytes += bytes;
    t->calls += polls;
    t->network += network;
    t->disk += disk;
  }
  return 0;
}

// Takes the stream in its fixed order: the message, the header, the volume files, then the age
// files. The counts and the free space are checked before the first file is touched, so a refusal
// up to there leaves nothing to remove.
int receive(char* err, C_SOCKET* socket, VrxFilesReceive* q, VrxCopyFolders* f) {
  int rc = vrx_copy_recv_message(err, socket, &q->reply_instead);
  if (rc < 0) return rc;
  // The clock starts after the daemon's first message, so the wait for that message is not in the
  // total time.
  int64_t started = sy_clock_us();
  if ((rc = vrx_copy_target_folders(err, q->target, f)) < 0) return rc;
  uint8_t header[RPC_ENTIRE_HEADER_SIZE];
  if ((rc = rpc_recv_tagged_block(err, socket, header, sizeof header, &q->reply_instead)) < 0) return rc;
  int32_t words[5];
  // The header is read as five little-endian 32-bit words at offsets 0, 4, 8, 12 and 16, so it
  // must hold at least 20 bytes.
  for (int i = 0; i < 5; i++) words[i] = static_cast<int32_t>(sy_get_le32(header + 4 * i));
  const int32_t peer_rate = words[0], n = words[1], m = words[2], first = words[3], last = words[4];
  // At least one volume file is required, while a source with no age files is accepted. The upper
  // limits keep a damaged header from driving the loops and the size sum below.
  if (n < 1 || n > VRX_COPY_MAX_FILES) return vrx_copy_stream_error(err, "volume file count", n);
  if (m < 0 || m > VRX_COPY_MAX_FILES) return vrx_copy_stream_error(err, "age file count", m);
  if (first < 0) return vrx_copy_stream_error(err, "first file size", first);
  if (last < 0) return vrx_copy_stream_error(err, "last file size", last);
  // Stored only once both counts have passed their checks, because vrx_copy_volume_remote() hands
  // them to the kernel's file replacement.
  q->volume_files = n;
  q->age_files = m;
  // The files between the first and the last are taken as full segments. With n = 4, first = 100,
  // last = 50 and a segment of 1000, needed is 100 + 50 + 2 * 1000 = 2150.
  int64_t needed = static_cast<int64_t>(first) + last + (n > 2 ? (n - 2) * q->segment_size : 0);
  std::vector<const char*> dirs;
  for (const std::string& d : f->volume) dirs.push_back(d.c_str());
  int64_t free_bytes = vrx_copy_free_space_bytes(dirs.data(), static_cast<int>(dirs.size()));
  char free_text[32], needed_text[32];
  vrx_size_text(free_text, static_cast<double>(free_bytes));
  vrx_size_text(needed_text, static_cast<double>(needed));
  // The warning comes well before the refusal. With 300 bytes free, a need of 100 warns, as 400 >=
  // 300, and the copy goes on; a need of 300 is refused by the next test.
  if (4 * needed >= free_bytes) ts_time_trace("Warning: %s not enough space left on device (%s).\n", q->target, free_text);
  if (free_bytes <= needed) return vrxc_set_message(err, "lack of space (%s, %s).", free_text, needed_text);
  std::string rule(kRuleWidth, '-');
  ts_time_trace("with RECV_VOLUME_BIT_RATE=%d (SEND_VOLUME_BIT_RATE=%d)\n", q->rate, peer_rate);
  ts_time_trace("%s\n", rule.c_str());
  ts_time_trace("[ Network Disk  Time Recv_size Recv_cnt   Filename ]\n");
  ts_time_trace("%s\n", rule.c_str());
  Totals t;
  // The volume files come first on the stream, so the two calls cannot change places. A failure in
  // the first skips the second and leaves age_begun at 0.
  if ((rc = receive_kind(err, socket, q, f->volume, VRX_COPY_VOLUME_SUFFIX, n, &q->volume_begun, &t)) < 0 ||
      (rc = receive_kind(err, socket, q, f->log, VRX_COPY_AGE_SUFFIX, m, &q->age_begun, &t)) < 0)
    return rc;
  double elapsed = static_cast<double>(sy_clock_us() - started) / 1e6;
  char total_text[32], per_call[32], buffer_text[32];
  vrx_size_text(total_text, static_cast<double>(t.bytes));
  // Mean bytes for one poll, or 0 when nothing was polled. For example, 1,000,000 bytes in 100
  // polls give 10,000, which the usage line shows as 25 % of a 40,000 byte buffer.
  double mean = t.calls > 0 ? static_cast<double>(t.bytes) / t.calls : 0;
  vrx_size_text(per_call, mean);
  vrx_size_text(buffer_text, q->buffer_size);
  ts_time_trace("%s\n", rule.c_str());
  ts_time_trace("[ %5.1f %5.1f %6.1f %9s %7.0f total       ]\n", vrx_copy_rate_mb(t.bytes, t.network),
                vrx_copy_rate_mb(t.bytes, t.disk), elapsed, total_text, t.calls);
  ts_time_trace("%s\n", rule.c_str());
  ts_time_trace("(Network and Disk in MB/SEC, Time in SEC)\n");
  ts_time_trace("recv buf usage = %s / %s (%.1f %%)\n", per_call, buffer_text,
                q->buffer_size > 0 ? mean / q->buffer_size * 100 : 0.0);
  ts_time_trace("total network time = %.1f sec (%.1f %%)\n", t.network, vrx_copy_percent(t.network, elapsed));
  ts_time_trace("total disk time = %.1f sec (%.1f %%)\n", t.disk, vrx_copy_percent(t.disk, elapsed));
  return 0;
}

// Gives vrx_copy_call() the plain function signature it takes; data must be the VrxFilesReceive
// passed beside the hook.
int recv_hook(char* err, C_SOCKET* socket, void* data) {
  return vrx_recv_volume_files(err, socket, static_cast<VrxFilesReceive*>(data));
}

// Every file this copy began to receive.
void remove_received(const VrxFilesReceive& q) {
  // Errors go to a local buffer, so the message of the failure that led here stays in the caller's
  // err. If the folders cannot be found, nothing is removed.
  char m[SY_MSG_SIZE];
  VrxCopyFolders f;
  if (vrx_copy_target_folders(m, q.target, &f) < 0) return;
  vrx_remove_copy_files(f.volume, VRX_COPY_VOLUME_SUFFIX, q.volume_begun);
  vrx_remove_copy_files(f.log, VRX_COPY_AGE_SUFFIX, q.age_begun);
}

}  // namespace

// Runs one receive and cleans up after it. When reply_instead is raised the files are removed as
// after an error, yet 0 is returned, which leaves the outcome to the caller that shares the flag.
int vrx_recv_volume_files(char* err, C_SOCKET* socket, VrxFilesReceive* q) {
  q->volume_files = q->age_files = 0;
  q->volume_begun = q->age_begun = 0;
  q->reply_instead = false;
  VrxCopyFolders f;
  int rc = receive(err, socket, q, &f);
  if (rc < 0 || q->reply_instead) remove_received(*q);
  return q->reply_instead ? 0 : rc;
}

// Receives all files under their copy names first and has the kernel swap them in only after the
// whole call returned 0. Until then the target's own files are not replaced.
int vrx_copy_volume_remote(char* err, const char* source, const char* host, int port, const char* target,
                           int buffer_size, int receive_rate) {
  int rc = vrx_copy_refuse_virtual(err, target);
  if (rc < 0) return rc;
  ts_time_trace("copying //%s:%d/%s to %s ...\n", host, port, source, target);
  // Zeroed so that both begun counts are 0 if the segment size cannot be read. The cleanup at the
  // end then has no files to remove.
  VrxFilesReceive q = {};
  q.target = target;
  q.buffer_size = buffer_size;
  q.rate = vrx_copy_receive_rate(receive_rate);
  if ((rc = vrx_copy_max_segment_size(err, &q.segment_size)) >= 0) {
    VrxCopyRequest request = {_OP_DOWNLOAD_ENTIRE_VOLUME_PATCH, source, nullptr, 0, 0};
    rc = vrx_copy_call(err, host, port, request, recv_hook, &q, &q.reply_instead);
  }
  if (rc == 0) {
    ts_time_trace("replacing %d files ...\n", q.volume_files + q.age_files);
    VrxKernelText k(err);
    rc = k.done(ts_volume_replace_disk_files(k.text, const_cast<char*>(target), const_cast<char*>(VRX_COPY_VOLUME_SUFFIX),
                                             q.volume_files, const_cast<char*>(VRX_COPY_AGE_SUFFIX), q.age_files));
  }
  if (rc != 0) {
    // A positive code from the daemon copied nothing usable either.
    if (rc > 0 && err[0] == 0) vrxc_set_message(err, "volume copy refused by the engine daemon (%d).", rc);
    // Also reached when the replacement itself failed, where the received files may still be in
    // the folders. After a failed receive this repeats the removal already done by
    // vrx_recv_volume_files().
    remove_received(q);
    ts_time_trace("copying failed (%s).\n", err);
    // Callers see a negative code for every failure, so a positive code from the daemon becomes
    // -1.
    return rc < 0 ? rc : -1;
  }
  ts_time_trace("copying OK.\n");
  return 0;
}
