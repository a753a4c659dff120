// The two download streams of COPY VOLUME as a daemon could send them:
// the first byte picks the receiver (even: the whole copy's files, odd:
// the incremental copy's patch) and whether the patch keeps its blocks in
// memory or spills them; the rest crosses a socketpair to the receiver, as
// the daemon's bytes would, while the other end drops what the receiver
// answers. The engine runs once, in a private folder, with a segment size
// of two pages, so that spill files roll over within a short input.
//
// Nothing may crash, leak or hang; and after every input no file stands
// outside the target's folders, no received file stands after a failed
// receive, and no spill file stands once the patch is freed.
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "client/hwzm.h"
#include "client/statements/exec/vrx-copy-stream.h"
#include "client/statements/exec/vrx-exec-copy.h"
#include "sys/sy-clock.h"

namespace fs = std::filesystem;

namespace {

T_VRXC_LINK* g_link = nullptr;
std::string g_dir;
std::set<std::string> g_own;  // the files the engine itself keeps
bool g_spill = false;  // free memory falls below the floor once measured
int g_memory_reads = 0;

void stop() {
  char err[VRXC_ERROR_BUFFER_SIZE];
  if (g_link != nullptr) VRXC_Finalize(err, g_link);
  g_link = nullptr;
  std::error_code ec;
  if (!g_dir.empty()) fs::remove_all(g_dir, ec);
}

// Every file under the folder but the engine's trace (which it renews
// into dated files of its own as it grows).
std::set<std::string> files() {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(g_dir))
    if (!e.is_directory() && e.path().filename().string().rfind("kernel.log", 0) != 0) out.insert(e.path().string());
  return out;
}

int64_t free_memory() { return g_memory_reads++ == 0 || !g_spill ? 1000000 : 0; }

bool start() {
  char dir[] = "/tmp/hwzm-copy-stream-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  g_dir = dir;
  atexit(stop);
  for (const char* d : {"/v", "/l", "/tmp"}) mkdir((g_dir + d).c_str(), 0700);
  std::ofstream(g_dir + "/r.rc") << "VOLUME_DEVICE = \"" << g_dir << "/v\"\nLOG_DEVICE = \"" << g_dir << "/l\"\n";
  std::ofstream(g_dir + "/sys.rc") << "SYS_LOG = \"" << g_dir << "/kernel.log\"\nTEMP = \"" << g_dir
                                   << "/tmp\"\nCREATE_MANAGING_THREADS = NO\nVOLUME = R, \"" << g_dir << "/r.rc\"\n";
  char err[VRXC_ERROR_BUFFER_SIZE];
  if (VRXC_Initialize(err, "fuzz", (g_dir + "/sys.rc").c_str(), &g_link) != 0) return false;
  // Stalls end at once; the floor measure's reader and a small segment.
  sy_clock_set_speed(1000000);
  vrx_copy_set_max_segment_size(8200);
  vrx_copy_set_free_memory_reader(free_memory);
  g_own = files();
  return true;
}

// Writes the bytes into fd, then ends them; reads and drops what comes
// back until the receiver closes its end.
void pump(int fd, const uint8_t* data, size_t size) {
  size_t sent = 0;
  bool ended = false;
  char sink[65536];
  for (;;) {
    pollfd p = {fd, static_cast<short>(POLLIN | (ended ? 0 : POLLOUT)), 0};
    if (poll(&p, 1, 1000) < 0) break;
    if (p.revents & POLLIN) {
      if (recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0) break;
    }
    if (!ended && (p.revents & POLLOUT)) {
      ssize_t k = size > sent ? send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL) : 0;
      if (k > 0) sent += static_cast<size_t>(k);
      if (sent == size || k < 0) {
        shutdown(fd, SHUT_WR);
        ended = true;
      }
    }
    if (p.revents & (POLLERR | POLLHUP) && !(p.revents & POLLIN)) break;
  }
  close(fd);
}

void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "copy stream fuzz: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = start();
  if (!started || size < 1 || size > 1048576) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  std::thread peer(pump, pair[1], data + 1, size - 1);
  C_SOCKET socket;
  sy_socket_init(&socket);
  socket.fd = pair[0];
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  bool whole = (data[0] & 1) == 0;
  g_spill = (data[0] & 2) != 0;
  g_memory_reads = 0;
  if (whole) {
    VrxFilesReceive q = {};
    q.target = "R";
    q.buffer_size = 4096;
    q.segment_size = 8200;
    int rc = vrx_recv_volume_files(err, &socket, &q);
    sy_socket_close(&socket);
    peer.join();
    if (rc == 0 && !q.reply_instead) {
      VrxCopyFolders f;
      check(vrx_copy_target_folders(err, "R", &f) == 0, "no target folders");
      vrx_remove_copy_files(f.volume, VRX_COPY_VOLUME_SUFFIX, q.volume_files);
      vrx_remove_copy_files(f.log, VRX_COPY_AGE_SUFFIX, q.age_files);
    }
  } else {
    VrxPatch patch;
    VrxPatchReceive q = {};
    q.patch = &patch;
    int rc = vrx_recv_volume_patches(err, &socket, &q);
    sy_socket_close(&socket);
    peer.join();
    if (rc == 0 && !q.reply_instead && q.status == 0) {
      VrxHotBuffer hot;
      if (vrx_make_hot_buffer(err, &patch, &hot) == 0) vrx_free_hot_buffer(&hot);
    } else {
      check(patch.block_count == 0 && patch.file_count == 0, "a failed receive kept its patch");
    }
    vrx_free_patch(&patch);
  }
  std::set<std::string> now = files();
  for (const std::string& f : now)
    if (!g_own.count(f)) fprintf(stderr, "left: %s\n", f.c_str());
  check(now == g_own, "a file was left behind");
  return 0;
}
