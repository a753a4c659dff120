/*
 * Lays out icon images in memory and writes the result to a file in one pass. Directory entries
 * and image bodies are built in two separate strings, since each entry needs the offset of its
 * body, and are joined behind the header at the end. The size helpers must agree with what
 * writeRows appends, because the sizes and offsets are computed from them before the rows exist.
 */
#include "setup/ico-writer.h"

#include <fcntl.h>
#include <unistd.h>

#include "sys/sy-bytes.h"

namespace {

constexpr size_t kCountedMinimum = 446;

void put16(std::string* out, uint32_t v) {
  char b[2];
  sy_put_le16(b, static_cast<uint16_t>(v));
  out->append(b, 2);
}
void put32(std::string* out, uint32_t v) {
  char b[4];
  sy_put_le32(b, v);
  out->append(b, 4);
}

// Rounds up to a multiple of 4: a 2-byte mask row takes 4 bytes, a 64-byte colour row stays 64.
size_t padded(size_t rowBytes) { return (rowBytes + 3) / 4 * 4; }
size_t colourBytes(const IconImage& im) { return padded(static_cast<size_t>(im.width) * 4) * im.height; }
size_t maskBytes(const IconImage& im) { return padded((static_cast<size_t>(im.width) + 7) / 8) * im.height; }

// The directory stores each side in one byte, where 256 would turn into 0. The pixel count must
// match because writeRows indexes argb without a check.
bool validImage(const IconImage& im) {
  return im.width >= 1 && im.width <= 255 && im.height >= 1 && im.height <= 255 &&
         im.argb.size() == static_cast<size_t>(im.width) * im.height;
}

void writeRows(std::string* out, const IconImage& im) {
  for (int y = im.height - 1; y >= 0; --y) {
    size_t start = out->size();
    for (int x = 0; x < im.width; ++x) {
      // 0xAARRGGBB little-endian is B, G, R, A.
      put32(out, im.argb[static_cast<size_t>(y) * im.width + x]);
    }
    // Adds nothing at 4 bytes per pixel; it keeps the row in step with colourBytes.
    out->append(padded(out->size() - start) - (out->size() - start), '\0');
  }
  // The leftmost pixel is the highest bit: in a row 10 wide, a clear pixel at x = 9 sets 0x40 in
  // byte 1. Only alpha 0 sets a bit; partly transparent pixels stay 0.
  for (int y = im.height - 1; y >= 0; --y) {
    std::string row((static_cast<size_t>(im.width) + 7) / 8, '\0');
    for (int x = 0; x < im.width; ++x)
      if ((im.argb[static_cast<size_t>(y) * im.width + x] >> 24) == 0) row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
    row.append(padded(row.size()) - row.size(), '\0');
    *out += row;
  }
}

}  // namespace

std::string iconFileBytes(const std::vector<IconImage>& images) {
  std::string out;
  put16(&out, 0);
  put16(&out, 1);
  put16(&out, static_cast<uint32_t>(images.size()));
  std::string bodies;
  // Bodies start behind the header and all entries. Two 16 x 16 images give 6 + 32 = 38 for the
  // first and, with 40 + 1024 + 64 = 1128 bytes per body, 1166 for the second.
  size_t offset = 6 + 16 * images.size();
  std::string entries;
  for (const IconImage& im : images) {
    uint32_t bytes = static_cast<uint32_t>(40 + colourBytes(im) + maskBytes(im));
    entries.push_back(static_cast<char>(im.width));
    entries.push_back(static_cast<char>(im.height));
    entries.push_back(0);
    entries.push_back(0);
    put16(&entries, 1);
    put16(&entries, 32);
    put32(&entries, bytes);
    put32(&entries, static_cast<uint32_t>(offset + bodies.size()));
    put32(&bodies, 40);
    put32(&bodies, static_cast<uint32_t>(im.width));
    // The height is doubled because it counts the colour rows and the mask rows together.
    put32(&bodies, static_cast<uint32_t>(im.height * 2));
    put16(&bodies, 1);
    put16(&bodies, 32);
    put32(&bodies, 0);
    put32(&bodies, static_cast<uint32_t>(colourBytes(im) + maskBytes(im)));
    for (int i = 0; i < 4; ++i) put32(&bodies, 0);
    writeRows(&bodies, im);
  }
  return out + entries + bodies;
}

int writeIconFile(const std::string& path, const std::vector<IconImage>& images) {
  if (images.empty()) return 0;
  for (const IconImage& im : images)
    if (!validImage(im)) return 0;
  std::string bytes = iconFileBytes(images);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  size_t done = 0;
  // write may take only part of the bytes, so it goes on from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return 0;
  // A small icon can be written in full and still give 0: 9 x 9 makes 422 bytes, 10 x 10 makes
  // 502.
  return done == bytes.size() && done >= kCountedMinimum ? 1 : 0;
}
