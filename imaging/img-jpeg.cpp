// JPEG through libjpeg-turbo: decoding scaled down by the library's DCT
// scaling (M/8, the smallest M whose size is not below the wanted one), and
// encoding at the library's default quality.
//
// A library error leaves through longjmp into the function that set it; no
// object with a destructor lives between the setjmp and the library calls
// except the caller's raster and output text, which stay valid.
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

// After stdio.h: jpeglib.h needs size_t and FILE declared.
#include <jpeglib.h>

#include "imaging/img-decode.h"
#include "imaging/img-thumb.h"

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
  JpegError* e = (JpegError*)cinfo->err;
  (*cinfo->err->format_message)(cinfo, e->text);
  longjmp(e->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// The DCT scale numerator (over 8) for a picture of w x h wanted at
// want_w x want_h.
int scaleNumerator(int w, int h, int want_w, int want_h) {
  if (want_w <= 0 || want_h <= 0) return 8;
  for (int m = 1; m < 8; m++) {
    long sw = ((long)w * m + 7) / 8, sh = ((long)h * m + 7) / 8;
    if (sw >= want_w && sh >= want_h) return m;
  }
  return 8;
}

}  // namespace

int decodeJpeg(const uint8_t* data, size_t size, int want_w, int want_h, Raster* out,
               std::string* err) {
  jpeg_decompress_struct cinfo;
  JpegError jerr;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = onError;
  jerr.mgr.emit_message = onMessage;
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    *err = jerr.text;
    out->rgb.clear();
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, (unsigned long)size);
  jpeg_read_header(&cinfo, TRUE);
  if (!rasterSizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    *err = "JPEG size refused";
    return -1;
  }
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  cinfo.scale_num = scaleNumerator(cinfo.image_width, cinfo.image_height, want_w, want_h);
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  if (!rasterAllocate(out, cinfo.output_width, cinfo.output_height)) {
    jpeg_destroy_decompress(&cinfo);
    *err = "JPEG size refused";
    return -1;
  }
  std::vector<uint8_t> line((size_t)cinfo.output_width * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = line.data();
    uint8_t* dst = out->rgb.data() + (size_t)cinfo.output_scanline * out->width * 3;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    if (cmyk) {
      // Adobe writes CMYK inverted: each stored value is 255 - ink.
      for (int x = 0; x < out->width; x++) {
        const uint8_t* p = line.data() + x * 4;
        for (int c = 0; c < 3; c++) dst[x * 3 + c] = (uint8_t)(p[c] * p[3] / 255);
      }
    } else {
      std::copy(line.begin(), line.begin() + (size_t)out->width * 3, dst);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

int encodeJpeg(const Raster& image, std::string* jpeg, std::string* err) {
  jpeg_compress_struct cinfo;
  JpegError jerr;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = onError;
  jerr.mgr.emit_message = onMessage;
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    *err = jerr.text;
    return -1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = (JSAMPROW)image.rgb.data() + (size_t)cinfo.next_scanline * image.width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg->assign((const char*)buffer, length);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return 0;
}
