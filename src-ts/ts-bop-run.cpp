// Running a program of the data directory and collecting what it wrote.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-conf.h"
#include "sys/sy-file.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "sys/sy-spawn.h"

namespace {

// Starts the program with the argument vector and waits for it; blanks of
// an argument reach the program as the byte 1 and an empty argument as
// "(nil)", as the data directory's programs expect. The caller's strings
// stay as they are. 0, or -1 with a "Spawn: " message.
int spawn_and_wait(char* msg, const char* path, const char* const* args, int count) {
  std::string copies[8];
  char* argv[9];
  for (int i = 0; i < count && i < 8; ++i) {
    copies[i] = (args[i] && args[i][0]) ? args[i] : "(nil)";
    for (char& c : copies[i])
      if (c == ' ') c = '\1';
    argv[i] = copies[i].data();
  }
  argv[count] = nullptr;
  pid_t pid;
  // No plan: the program gets every descriptor this process has not marked
  // close-on-exec, as the batch programs always have.
  int rc = sy_spawn(&pid, path, argv, nullptr, nullptr);
  if (rc != 0) {
    if (rc == ENOENT) return sy_msg(msg, "Spawn: file or path is not found.");
    if (rc == ENOEXEC || rc == EACCES)
      return sy_msg(msg, "Spawn: specified file is not executable or has invalid executable-file format.");
    if (rc == ENOMEM) return sy_msg(msg, "Spawn: not enough memory is available to execute new process.");
    return sy_msg(msg, "Spawn: error %d.", rc);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return sy_msg(msg, "Spawn: error %d.", errno);
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // The exec failing in the child shows as exit code 127.
  if (code != 0) return sy_msg(msg, "Spawn: abnormal exit (%08X).", (unsigned)code);
  return TS_OK;
}

}  // namespace

int bop_run_program_output(char* msg, C_PAGE_HEAP* heap, const char* program, const char* first, const char* second,
                           uint8_t** output, int* length) {
  *length = 0;
  *output = nullptr;
  const char* data = ts_conf()->data_location;
  char path[4096];
  int n = snprintf(path, sizeof path, "%s/%s", (data && data[0]) ? data : ".", program ? program : "");
  char shown[64];
  sy_shorten_name(shown, sizeof shown, program ? program : "");
  if (n < 0 || (size_t)n >= sizeof path || access(path, R_OK) != 0) return sy_msg(msg, "cannot access '%s'.", shown);
  char out_path[4096];
  int fd = -1;
  if (bop_create_temp_file(msg, out_path, sizeof out_path, &fd) != 0) return TS_FAILED;
  close(fd);
  const char* args[] = {program, first, second, out_path};
  int rc = spawn_and_wait(msg, path, args, 4) == 0 ? 0 : -2;
  int64_t size = rc == 0 ? sy_file_size(out_path) : 0;
  if (rc == 0 && size <= 0) rc = sy_msg(msg, "exec produced no output.") - 1;
  if (rc == 0 && size > 0x7fffffff) rc = sy_msg(msg, "insufficient working memory %d (C2852).", 0x7fffffff);
  uint8_t* buffer = nullptr;
  if (rc == 0) {
    size_t granted = 0;
    buffer = (uint8_t*)sy_heap_alloc(heap, "src-ts/ts-bop", __LINE__, (size_t)size, &granted);
    if (!buffer) rc = sy_msg(msg, "insufficient working memory %d (C2852).", (int)size);
  }
  if (rc == 0) {
    int64_t got = 0;
    if (sy_load_file(msg, out_path, buffer, size, &got, 0) < 0 || got <= 0) {
      rc = sy_msg(msg, "cannot read exec output.") - 1;
    } else {
      *output = buffer;
      *length = (int)got;
      buffer = nullptr;
    }
  }
  if (buffer) sy_heap_free(heap, buffer);
  unlink(out_path);
  return rc;
}

int bop_run_program_on_bytes(char* msg, C_PAGE_HEAP* heap, const char* program, const char* first, const void* data,
                             int32_t size, uint8_t** output, int* length) {
  *output = nullptr;
  *length = 0;
  char path[4096];
  int fd = -1;
  if (bop_create_temp_file(msg, path, sizeof path, &fd) != 0) return TS_FAILED;
  int r = bop_write_all(msg, fd, data, size);
  if (close(fd) != 0 && r == 0) r = sy_msg(msg, "cannot write file '%s'.", path);
  if (r == 0) r = bop_run_program_output(msg, heap, program, first, path, output, length);
  unlink(path);
  return r < 0 ? r : TS_OK;
}
