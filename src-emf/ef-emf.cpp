// The parser's context and its two entries, from a file and from bytes
// (src-emf/emf.h).
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <stdint.h>
#include <unistd.h>

#include "src-emf/emf.h"
#include "websupport/sd-msg.h"

namespace {

// Looked for inside the lower-cased field name, not as whole names: "Customer:" counts for "to".
const char* const kHitWords[] = {"from", "to", "mime-version"};
// The count must exceed this, so three hits are needed.
constexpr int kHitsForMail = 2;

// Takes the five work buffers from the work pool.
int take_buffers(emf_context* c, char* error) {
  struct Buffer {
    char** to;
    int size;
  } buffers[] = {{&c->entity, EMF_ENTITY_SIZE},
                 {&c->name, EMF_NAME_SIZE},
                 {&c->value, EMF_VALUE_SIZE},
                 {&c->param_name, EMF_NAME_SIZE},
                 {&c->param_value, EMF_NAME_SIZE}};
  for (const Buffer& b : buffers) {
    *b.to = static_cast<char*>(sd_pool_alloc(&c->work, b.size));
    if (*b.to == nullptr) return sd_msg(error, "cannot allocate %d bytes", b.size);
    (*b.to)[0] = '\0';
  }
  return 0;
}

// A fresh parse: both pools reset, the results empty, the work buffers.
int start(emf_context* c, char* error, emf_fields* out) {
  // Ends the life of everything emf_copy and emf_array handed out for the previous parse, the
  // boundary and part tables among them; a caller must be done with those results by now.
  sd_pool_reset(&c->values);
  sd_pool_reset(&c->work);
  c->message.length = 0;
  *out = {c->empty, c->empty, c->empty, c->empty, c->empty, c->empty, 0, 0, nullptr, nullptr, nullptr};
  return take_buffers(c, error);
}

// emf_divide has to come first, as it sets the head, body and parts in the context. The first step
// that fails ends the parse.
int parse(emf_context* c, char* error, emf_fields* out) {
  if (emf_divide(c, error) != 0) return SD_TAG(error, -1);
  if (emf_parse_header(c, error, out) != 0) return SD_TAG(error, -1);
  if (emf_parse_body(c, error, out) != 0) return SD_TAG(error, -1);
  if (emf_parse_attachments(c, error, out) != 0) return SD_TAG(error, -1);
  return 0;
}

}  // namespace

void emf_init(emf_context* c, char* error) {
  memset(c, 0, sizeof *c);
  // Only the pointer is kept, so the caller's error buffer has to outlive the context.
  c->error = error;
  sd_buffer_init(&c->message, error);
  sd_pool_init(&c->values, error);
  sd_pool_init(&c->work, error);
}

// The head, body and parts go with the message buffer, so nothing taken from the context may be
// used afterwards.
void emf_release(emf_context* c) {
  sd_buffer_release(&c->message);
  sd_pool_release(&c->values);
  sd_pool_release(&c->work);
}

// Asks for kAlign bytes too many and moves the start up to the next multiple, so that pointers can
// be stored in pool memory. With kAlign 8, an address that leaves 5 moves up by 3, and one that
// leaves 0 stays. The step is at most 7, so size bytes still fit.
void* emf_array(emf_context* c, char* error, int size) {
  constexpr int kAlign = alignof(void*);
  char* p = static_cast<char*>(sd_pool_alloc(&c->values, size + kAlign));
  if (p == nullptr) {
    sd_msg(error, "cannot allocate %d bytes", size + kAlign);
    return nullptr;
  }
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  return p + (kAlign - at % kAlign) % kAlign;
}

// n leaves out the terminator, which is added here; with n 0 the result is an empty string and
// bytes is not read.
char* emf_copy(emf_context* c, char* error, const char* bytes, int n) {
  char* p = static_cast<char*>(sd_pool_alloc(&c->values, n + 1));
  if (p == nullptr) {
    sd_msg(error, "cannot allocate %d bytes", n + 1);
    return nullptr;
  }
  if (n > 0) memcpy(p, bytes, static_cast<size_t>(n));
  p[n] = '\0';
  return p;
}

// 0 means yes, as with the other checks here. A null path counts as empty, and a bare ".eml" is
// refused because a name must come before the suffix.
int emf_is_eml_name(emf_context*, char* error, const char* path) {
  size_t n = path != nullptr ? strlen(path) : 0;
  if (n > 4 && strcasecmp(path + n - 4, ".eml") == 0) return 0;
  return sd_msg(error, "no email file");
}

// Guesses from the field names whether the bytes are a message, and returns 0 if so. "From:",
// "To:" and "MIME-Version:" lines make three hits, and the scan stops at the third. The line
// buffer comes from the work pool, which the next start() resets.
int emf_is_email_data(emf_context* c, char* error, const char* bytes, int length) {
  char* line = static_cast<char*>(sd_pool_alloc(&c->work, EMF_LINE_SIZE));
  if (line == nullptr) return sd_msg(error, "cannot allocate %d bytes", EMF_LINE_SIZE);
  int hits = 0;
  for (int at = 0; at < length;) {
    int end = at;
    while (end < length && bytes[end] != '\r' && bytes[end] != '\n') end++;
    // A last line without a line break is not examined.
    if (end >= length) break;
    // A longer line is examined only up to the buffer's size, but end already lies past all of it,
    // so its rest is not taken for a new line.
    int n = end - at < EMF_LINE_SIZE - 1 ? end - at : EMF_LINE_SIZE - 1;
    memcpy(line, bytes + at, static_cast<size_t>(n));
    line[n] = '\0';
    char* colon = strchr(line, ':');
    if (n > 0 && colon != nullptr) {
      *colon = '\0';
      for (char* p = line; *p != '\0'; p++) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
      for (const char* word : kHitWords) {
        if (strstr(line, word) != nullptr) hits++;
      }
      if (hits > kHitsForMail) return 0;
    }
    // Steps over one character; after "\r\n" the next round sees an empty line, which the n > 0
    // test skips.
    at = end + 1;
  }
  return sd_msg(error, "no email data");
}

int emf_read_file(emf_context* c, char* error, const char* path) {
  // Opened so that nothing but a regular file is read: a FIFO or a device
  // can neither block the open nor the read.
  int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // A path that does not exist goes on to the stat message below; other failures, such as a
  // refused permission, are reported as a failed open.
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR) return sd_msg(error, "cannot open file '%s'", path);
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    return sd_msg(error, "cannot stat a file '%s' (C0026)", path);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return sd_msg(error, "cannot open file '%s'", path);
  }
  // Checked before the cast to int below, which is exact only because of this bound.
  if (st.st_size > EMF_MESSAGE_MAX) {
    close(fd);
    return sd_msg(error, "cannot read %lld bytes from file '%s' (at most %d)", static_cast<long long>(st.st_size),
                  path, EMF_MESSAGE_MAX);
  }
  int size = static_cast<int>(st.st_size);
  // One byte more than the file, for the terminator written after the read.
  if (sd_buffer_reserve(&c->message, size + 1) != 0) {
    close(fd);
    return SD_TAG(error, -1);
  }
  int got = 0;
  while (got < size) {
    ssize_t r = read(fd, c->message.data + got, static_cast<size_t>(size - got));
    if (r < 0 && errno == EINTR) continue;
    // End of file before size bytes means the file shrank after fstat; the count check below turns
    // that into an error.
    if (r <= 0) break;
    got += static_cast<int>(r);
  }
  if (got != size) {
    sd_msg(error, "cannot read %d bytes from file %d", size, fd);
    close(fd);
    return -1;
  }
  close(fd);
  // Set only once every byte is in, so a failed read leaves the length at the 0 that start() gave
  // it.
  c->message.length = size;
  c->message.data[size] = '\0';
  return 0;
}

int emf_load_bytes(emf_context* c, char* error, const char* bytes, int length) {
  if (length < 0 || length > EMF_MESSAGE_MAX) return sd_msg(error, "cannot read %d bytes of email data", length);
  if (sd_buffer_set(&c->message, bytes, length) != 0) return SD_TAG(error, -1);
  c->message.data[length] = '\0';
  return 0;
}

int emf_from_file(emf_context* c, char* error, emf_fields* out, const char* path) {
  // Comes before start(), so a refused name leaves out and the results of the previous parse as
  // they were.
  if (emf_is_eml_name(c, error, path) != 0) return SD_TAG(error, -1);
  if (start(c, error, out) != 0) return SD_TAG(error, -1);
  if (emf_read_file(c, error, path) != 0) return SD_TAG(error, -1);
  return parse(c, error, out);
}

int emf_from_memory(emf_context* c, char* error, emf_fields* out, const char* bytes, int length) {
  // emf_is_email_data draws on the work pool before start() runs, so the pool is emptied here
  // first; otherwise refused inputs in a row would each add a line buffer.
  sd_pool_reset(&c->work);
  if (emf_is_email_data(c, error, bytes, length) != 0) return SD_TAG(error, -1);
  if (start(c, error, out) != 0) return SD_TAG(error, -1);
  if (emf_load_bytes(c, error, bytes, length) != 0) return SD_TAG(error, -1);
  return parse(c, error, out);
}
