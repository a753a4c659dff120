// A stand-in image filter module: an image is its bytes as pixels, one
// pixel high and one byte deep (values width, 1, 1; fourth 99), held in
// memory from the kernel's allocate function. Data that begins with "BAD"
// is refused with a message, "MUTE" without one; "WIDE" gives the width -1.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define IMG_ENTRY extern "C" __attribute__((visibility("default")))

namespace {
void* (*g_allocate)(size_t) = nullptr;
void (*g_release)(void*) = nullptr;
struct Image {
  int32_t width;
  uint8_t pixels[1];
};
}  // namespace

IMG_ENTRY int IMG_initialize(char*) { return 0; }
IMG_ENTRY void IMG_finalize(void) {}
IMG_ENTRY void IMG_set_memory_callback(void* (*allocate)(size_t), void (*release)(void*)) {
  g_allocate = allocate;
  g_release = release;
}

IMG_ENTRY void* IMG_decode_24bpp(char* msg, const char* data, int32_t length) {
  if (length >= 3 && memcmp(data, "BAD", 3) == 0) {
    snprintf(msg, 256, "not an image");
    return nullptr;
  }
  if (length >= 4 && memcmp(data, "MUTE", 4) == 0) return nullptr;
  if (g_allocate == nullptr) {
    snprintf(msg, 256, "no memory callback");
    return nullptr;
  }
  auto* image = static_cast<Image*>(g_allocate(sizeof(Image) + (size_t)length));
  if (image == nullptr) return nullptr;
  image->width = length >= 4 && memcmp(data, "WIDE", 4) == 0 ? -1 : length;
  memcpy(image->pixels, data, (size_t)length);
  return image;
}

IMG_ENTRY int IMG_probe(void* handle, const uint8_t** pixels, int32_t values[3], int32_t* fourth) {
  auto* image = static_cast<Image*>(handle);
  *pixels = image->pixels;
  values[0] = image->width;
  values[1] = 1;
  values[2] = 1;
  *fourth = 99;
  return 0;
}

IMG_ENTRY void IMG_free(void* handle) { g_release(handle); }
