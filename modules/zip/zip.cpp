// The zip module: zlib's compress2 and uncompress contracts for the kernel's
// compressed field values. The entries are written over zlib's stream
// interface rather than re-exporting zlib's own functions, so the module's
// names never stand in for zlib's inside the process.
#include <zlib.h>

#define ZIP_ENTRY extern "C" __attribute__((visibility("default")))

ZIP_ENTRY int compress2(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                        unsigned long source_len, int level) {
  z_stream s{};
  int r = deflateInit(&s, level);
  if (r != Z_OK) return r;
  s.next_in = const_cast<unsigned char*>(source);
  s.avail_in = (uInt)source_len;
  s.next_out = dest;
  s.avail_out = (uInt)*dest_len;
  r = deflate(&s, Z_FINISH);
  *dest_len = s.total_out;
  deflateEnd(&s);
  if (r == Z_STREAM_END) return Z_OK;
  return r == Z_OK ? Z_BUF_ERROR : r;
}

ZIP_ENTRY int uncompress(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                         unsigned long source_len) {
  z_stream s{};
  int r = inflateInit(&s);
  if (r != Z_OK) return r;
  s.next_in = const_cast<unsigned char*>(source);
  s.avail_in = (uInt)source_len;
  s.next_out = dest;
  s.avail_out = (uInt)*dest_len;
  r = inflate(&s, Z_FINISH);
  *dest_len = s.total_out;
  inflateEnd(&s);
  if (r == Z_STREAM_END) return Z_OK;
  // As zlib's own uncompress: a stream that wants a dictionary or ends
  // before its end mark is corrupt; one that wants more room is a buffer
  // fault.
  if (r == Z_NEED_DICT || ((r == Z_BUF_ERROR || r == Z_OK) && s.avail_out > 0)) return Z_DATA_ERROR;
  return r == Z_OK ? Z_BUF_ERROR : r;
}
