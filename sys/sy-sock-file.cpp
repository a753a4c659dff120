// File transfer between two connected peers; the wire format is pictured in
// sys/sy-sock-file.h.
#include "sys/sy-sock-file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/sockios.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock-throttle.h"

namespace {

const char* error_text(int error) {
  errno = error;
  return sy_last_error_text();
}

int send_int(char* msg, C_SOCKET* s, int32_t value, int timeout_ms) {
  uint8_t wire[4];
  sy_put_le32(wire, (uint32_t)value);
  return sy_socket_send(msg, s, wire, 4, timeout_ms) < 0 ? -1 : 0;
}

int recv_int(char* msg, C_SOCKET* s, int32_t* value, int timeout_ms, int* polls) {
  uint8_t wire[4];
  int steps = 0;
  if (sy_socket_recv(msg, s, wire, 4, timeout_ms, &steps) < 0) return -1;
  *polls += steps;
  *value = (int32_t)sy_get_le32(wire);
  return 0;
}

// Sends a text as its length with the NUL, then the text and its NUL.
int send_text(char* msg, C_SOCKET* s, const char* text, int timeout_ms) {
  int32_t length = (int32_t)strlen(text) + 1;
  if (send_int(msg, s, length, timeout_ms) < 0) return -1;
  return sy_socket_send(msg, s, text, length, timeout_ms) < 0 ? -1 : 0;
}

// Receives a text sent by send_text into room bytes. A length outside 1 ..
// room or a text without its NUL is a peer that does not follow the
// handshake: what: "status" or "answer", from: "sender" or "recipient".
int recv_text(char* msg, C_SOCKET* s, char* text, int room, int timeout_ms, int* polls, const char* what,
              const char* from) {
  int32_t length = 0;
  if (recv_int(msg, s, &length, timeout_ms, polls) < 0) return -1;
  if (length < 1 || length > room) return sy_msg(msg, "bad %s length %d from %s.", what, (int)length, from);
  int steps = 0;
  if (sy_socket_recv(msg, s, text, length, timeout_ms, &steps) < 0) return -1;
  *polls += steps;
  if (text[length - 1] != '\0') return sy_msg(msg, "bad %s text from %s.", what, from);
  return 0;
}

// A name that the peer may choose: a bare file name of this directory.
bool acceptable_peer_name(const char* name, int length) {
  if (length < 1 || length > SY_SOCK_FILE_NAME_MAX) return false;
  if (memchr(name, '\0', (size_t)length) != nullptr) return false;
  if (memchr(name, '/', (size_t)length) != nullptr) return false;
  for (int k = 0; k + 1 < length; k++) {
    if (name[k] == '.' && name[k + 1] == '.') return false;
  }
  return !(length == 1 && name[0] == '.');
}

// Writes all n bytes; false when the disk took fewer.
bool write_all(int fd, const uint8_t* data, int n) {
  while (n > 0) {
    ssize_t k = write(fd, data, (size_t)n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    data += k;
    n -= (int)k;
  }
  return true;
}

// Waits until the peer's system has acknowledged every byte sent: the
// connecting side closes with a reset, which throws away whatever is still
// queued. 0, or -1 when the peer has not taken it all within wait_ms.
int wait_sent(C_SOCKET* s, int64_t wait_ms) {
  int64_t deadline = sy_clock_ms() + wait_ms;
  for (;;) {
    int queued = 0;
    if (ioctl(s->fd, SIOCOUTQ, &queued) != 0 || queued <= 0) return 0;
    if (sy_clock_ms() >= deadline) return -1;
    sy_sleep_ms(1);
  }
}

// wait_sent, as patient as a polling send: more than its limit of empty
// steps of 5 s each, with their sleeps. 0, or -1 with the send's message.
int wait_all_sent(char* msg, C_SOCKET* s, int timeout_ms) {
  int64_t limit = timeout_ms > 0 ? timeout_ms / 200 : sy_socket_timeout() / SY_SOCK_POLL_UNIT_US;
  int64_t sleep_ms = timeout_ms > 0 ? 200 : SY_SOCK_POLL_UNIT_US / 1000;
  if (wait_sent(s, (limit + 1) * 5000 + limit * sleep_ms) < 0) return sy_msg(msg, "remote host not responded (C703).");
  return 0;
}

double seconds_between(int64_t from_us, int64_t to_us) { return (double)(to_us - from_us) / 1e6; }

}  // namespace

int sy_socket_send_file(char* msg, C_SOCKET* s, const char* path, int64_t size, int bit_rate, int timeout_ms) {
  char short_name[SY_SHORT_NAME_SIZE];
  const char* base = sy_path_base_name(path);
  sy_shorten_name(short_name, sizeof short_name, base);
  int polls = 0;
  int32_t block = 0;
  if (recv_int(msg, s, &block, timeout_ms, &polls) < 0) return -1;
  if (block < SY_SOCK_FILE_BLOCK_MIN || block > SY_SOCK_FILE_BLOCK_MAX) {
    return sy_msg(msg, "bad block size %d from recipient.", (int)block);
  }
  if (size == 0) size = sy_file_size(path);
  if (size < 0 || size > INT32_MAX) {
    return sy_msg(msg, "cannot send file '%s' of %lld byte.", short_name, (long long)size);
  }
  int32_t base_length = (int32_t)strlen(base);
  if (send_int(msg, s, (int32_t)size, timeout_ms) < 0 || send_int(msg, s, base_length, timeout_ms) < 0 ||
      sy_socket_send(msg, s, base, base_length, timeout_ms) < 0) {
    return -1;
  }

  char status[SY_MSG_SIZE] = "";
  uint8_t* buffer = (uint8_t*)malloc((size_t)block);
  int fd = -1;
  if (buffer == nullptr) {
    sy_msg(status, "cannot allocate sock send buffer (%d).", (int)block);
  } else {
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) sy_msg(status, "cannot open file '%s' (%s).", short_name, error_text(errno));
  }
  int rc = -1;
  if (send_text(msg, s, status, timeout_ms) < 0) goto done;
  if (status[0] != '\0') {
    // The recipient must read why, not a reset: the caller's close may throw
    // away a status still queued.
    if (wait_all_sent(msg, s, timeout_ms) == 0) sy_msg(msg, "%s", status);
    goto done;
  }
  {
    char answer[SY_MSG_SIZE];
    if (recv_text(msg, s, answer, (int)sizeof answer, timeout_ms, &polls, "answer", "recipient") < 0) goto done;
    if (answer[0] != '\0') {
      sy_msg(msg, "recipient: %s", answer);
      goto done;
    }
  }
  {
    C_RATE_THROTTLE throttle;
    sy_throttle_init(&throttle, bit_rate, SY_THROTTLE_CHECK_BYTES);
    int64_t remaining = size;
    for (int piece = 1; remaining > 0; piece++) {
      int n = remaining < block ? (int)remaining : (int)block;
      for (int got = 0; got < n;) {
        ssize_t k = read(fd, buffer + got, (size_t)(n - got));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
          sy_msg(msg, "cannot read file '%s' (%s).", short_name, error_text(errno));
          goto done;
        }
        // Announced more than the file holds: the receiver would wait for
        // bytes that never come.
        if (k == 0) {
          sy_msg(msg, "file '%s' ended before %lld byte.", short_name, (long long)size);
          goto done;
        }
        got += (int)k;
      }
      if (sy_socket_send(msg, s, buffer, n, timeout_ms) < 0) goto done;
      remaining -= n;
      sy_throttle_account(&throttle, n);
      if (piece % SY_SOCK_FILE_STATUS_EVERY == 0) {
        uint8_t written = 1;
        int steps = 0;
        if (sy_socket_recv(msg, s, &written, 1, timeout_ms, &steps) < 0) goto done;
        if (written != 0) {
          sy_msg(msg, "cannot write to recipient's disk.");
          goto done;
        }
      }
    }
  }
  if (wait_all_sent(msg, s, timeout_ms) < 0) goto done;
  rc = 0;
done:
  if (fd >= 0) close(fd);
  free(buffer);
  return rc;
}

int sy_socket_recv_file(char* msg, C_SOCKET* s, const char* const* directories, int count, const char* name,
                        int block_size, int bit_rate, int timeout_ms, int* directory_index, int64_t* bytes,
                        int* polls, double* receive_seconds, double* disk_seconds) {
  if (count < 1 || directories == nullptr) return sy_msg(msg, "no directory to receive a file into.");
  int32_t block = block_size;
  if (block < SY_SOCK_FILE_BLOCK_MIN) block = SY_SOCK_FILE_BLOCK_MIN;
  if (block > SY_SOCK_FILE_BLOCK_MAX) block = SY_SOCK_FILE_BLOCK_MAX;
  uint8_t* buffer = (uint8_t*)malloc((size_t)block);
  if (buffer == nullptr) return sy_msg(msg, "cannot allocate sock recv buffer (%d).", (int)block);

  int rc = -1;
  int fd = -1;
  int steps = 0;
  int32_t size = 0;
  int32_t name_length = 0;
  char peer_name[SY_SOCK_FILE_NAME_MAX + 1] = "";
  char answer[SY_MSG_SIZE] = "";
  int chosen = 0;
  if (send_int(msg, s, block, timeout_ms) < 0) goto done;
  if (recv_int(msg, s, &size, timeout_ms, &steps) < 0) goto done;
  if (size < 0) {
    sy_msg(msg, "bad file size %d from sender.", (int)size);
    goto done;
  }
  if (recv_int(msg, s, &name_length, timeout_ms, &steps) < 0) goto done;
  // A name that does not fit the block cannot even be read past.
  if (name_length < 0 || name_length > block) {
    sy_msg(msg, "bad file name length %d from sender.", (int)name_length);
    goto done;
  }
  {
    int k = 0;
    if (sy_socket_recv(msg, s, buffer, name_length, timeout_ms, &k) < 0) goto done;
    steps += k;
  }
  {
    bool peer_name_ok = acceptable_peer_name((const char*)buffer, name_length);
    if (peer_name_ok) memcpy(peer_name, buffer, (size_t)name_length);
    peer_name[peer_name_ok ? name_length : 0] = '\0';
    char short_name[SY_SHORT_NAME_SIZE];
    if (!peer_name_ok && name == nullptr) {
      // Shown up to the first NUL and cut to the name field.
      char shown[SY_SOCK_FILE_NAME_MAX + 1];
      int shown_length = name_length < SY_SOCK_FILE_NAME_MAX ? name_length : SY_SOCK_FILE_NAME_MAX;
      memcpy(shown, buffer, (size_t)shown_length);
      shown[shown_length] = '\0';
      sy_msg(answer, "refused file name '%s' from sender.", sy_shorten_name(short_name, sizeof short_name, shown));
    }

    char status[SY_MSG_SIZE];
    int room = block < (int32_t)sizeof status ? (int)block : (int)sizeof status;
    if (recv_text(msg, s, status, room, timeout_ms, &steps, "status", "sender") < 0) goto done;
    if (status[0] != '\0') {
      sy_msg(msg, "sender: %s", status);
      goto done;
    }

    if (answer[0] == '\0') {
      chosen = 0;
      for (int k = 0; k < count; k++) {
        if (sy_disk_has_room(directories[k], size)) {
          chosen = k;
          break;
        }
      }
      const char* target = name != nullptr ? name : peer_name;
      const char* directory = directories[chosen];
      size_t dir_length = strlen(directory);
      const char* joiner = dir_length > 0 && directory[dir_length - 1] == '/' ? "" : "/";
      char path[PATH_MAX];
      int path_length = snprintf(path, sizeof path, "%s%s%s", directory, joiner, target);
      sy_shorten_name(short_name, sizeof short_name, sy_path_base_name(target));
      if (path_length < 0 || path_length >= (int)sizeof path) {
        sy_msg(answer, "cannot open file '%s' for writing.", short_name);
      } else {
        // Created anew and never through a link: a transfer must not write
        // over a file that is there, nor follow a link someone planted.
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, SY_SOCK_FILE_MODE);
        if (fd < 0) {
          sy_msg(answer, "cannot open file '%s' for writing.", short_name);
        } else {
          fchmod(fd, SY_SOCK_FILE_MODE);  // whatever the process umask
        }
      }
    }
    if (send_text(msg, s, answer, timeout_ms) < 0) goto done;
    if (answer[0] != '\0') {
      sy_msg(msg, "%s", answer);
      goto done;
    }
  }
  {
    C_RATE_THROTTLE throttle;
    sy_throttle_init(&throttle, bit_rate, SY_THROTTLE_CHECK_BYTES);
    bool short_write = false;
    double received_s = 0.0;
    double disk_s = 0.0;
    int64_t received = 0;
    int64_t mark = sy_clock_us();
    for (int piece = 1; received < size; piece++) {
      int n = size - received < block ? (int)(size - received) : (int)block;
      int k = 0;
      if (sy_socket_recv(msg, s, buffer, n, timeout_ms, &k) < 0) goto done;
      steps += k;
      int64_t got_at = sy_clock_us();
      received_s += seconds_between(mark, got_at);
      received += n;
      if (!short_write && !write_all(fd, buffer, n)) short_write = true;
      sy_throttle_account(&throttle, n);
      if (piece % SY_SOCK_FILE_STATUS_EVERY == 0) {
        uint8_t written = short_write ? 1 : 0;
        if (sy_socket_send(msg, s, &written, 1, timeout_ms) < 0) goto done;
        if (short_write) {
          sy_msg(msg, "cannot write data to disk (C706).");
          goto done;
        }
      }
      mark = sy_clock_us();
      disk_s += seconds_between(got_at, mark);
    }
    if (short_write) {
      sy_msg(msg, "cannot write data to disk (C706).");
      goto done;
    }
    if (directory_index != nullptr) *directory_index = chosen;
    if (bytes != nullptr) *bytes = received;
    if (polls != nullptr) *polls = steps;
    if (receive_seconds != nullptr) *receive_seconds = received_s;
    if (disk_seconds != nullptr) *disk_seconds = disk_s;
  }
  rc = 0;
done:
  if (fd >= 0) close(fd);
  free(buffer);
  return rc;
}
