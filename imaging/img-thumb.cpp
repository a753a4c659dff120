// Decode, scale, encode; see img-thumb.h.
#include "imaging/img-thumb.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/img-decode.h"

// Turns picture bytes into a JPEG of exactly w x h by decoding, box scaling and encoding, stopping
// at the first step that fails. The wanted size also goes to the decoder. The path variant loads
// the file into memory first and then takes the same route.
int makeThumbnail(const uint8_t* data, size_t size, int w, int h, std::string* jpeg,
                  std::string* err) {
  jpeg->clear();
  if (w < 1 || h < 1) {
    *err = "thumbnail size out of range";
    return -1;
  }
  Raster source, scaled;
  if (decodeImage(data, size, w, h, &source, err) != 0) return -1;
  scaleRaster(source, w, h, &scaled);
  if (encodeJpeg(scaled, jpeg, err) != 0) {
    jpeg->clear();
    return -1;
  }
  return 0;
}

int readPictureFile(const char* path, std::string* bytes, std::string* err) {
  bytes->clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *err = std::string("cannot open picture: ") + strerror(errno);
    return -1;
  }
  struct stat st;
  // Checked on the open descriptor, so the type and size belong to the file being read, whatever
  // the path names by now.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *err = "picture is not a regular file";
    return -1;
  }
  if (st.st_size > IMG_MAX_FILE_BYTES) {
    close(fd);
    *err = "picture file too large";
    return -1;
  }
  bytes->resize((size_t)st.st_size);
  size_t got = 0;
  // A file that shrank after fstat ends the loop early, and the later resize drops the unfilled
  // tail.
  while (got < bytes->size()) {
    ssize_t n = read(fd, &(*bytes)[got], bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  bytes->resize(got);
  return 0;
}

int makeThumbnailFromFile(const char* path, int w, int h, std::string* jpeg, std::string* err) {
  std::string bytes;
  jpeg->clear();
  if (readPictureFile(path, &bytes, err) != 0) return -1;
  return makeThumbnail((const uint8_t*)bytes.data(), bytes.size(), w, h, jpeg, err);
}
