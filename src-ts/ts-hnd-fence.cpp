// Asymmetric barrier of the call mark handshake.
#include "src-ts/ts-hnd-fence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

std::atomic<bool> g_hnd_fence_asymmetric{false};

namespace {

long membarrier(int cmd) { return syscall(__NR_membarrier, cmd, 0u, 0); }

std::once_flag g_once;

}  // namespace

void hnd_fence_init(void) {
  std::call_once(g_once, [] {
#if !defined(__SANITIZE_THREAD__)
    // Kernels without it (before 4.14), or a sandbox that refuses it, leave
    // the symmetric fences in place.
    long cmds = membarrier(MEMBARRIER_CMD_QUERY);
    if (cmds < 0 || !(cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return;
    if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0) return;
    g_hnd_fence_asymmetric.store(true, std::memory_order_release);
#endif
  });
}

void hnd_fence_heavy(void) {
  if (g_hnd_fence_asymmetric.load(std::memory_order_acquire)) {
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return;
    // A process image that lost the registration (a forked child) takes it
    // again; the registration is what the light side relies on.
    if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
      return;
  }
  hnd_fence_full();
}
