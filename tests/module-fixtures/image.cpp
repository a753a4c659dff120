// A stand-in image indexing module: the trailer's three values are the
// width, the height and the bytes per pixel; the first feature vector is
// the first 43 pixel bytes, the second the last 24 in reverse (0 where the
// image has fewer). A width below 0 is refused with a message; an index at
// or past the instance count given at initialise is refused too.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define IMX_ENTRY extern "C" __attribute__((visibility("default")))

namespace {
struct Context {
  int instances;
};
}  // namespace

IMX_ENTRY int IMX_Initialize(char* msg, int instances, void** context) {
  if (instances < 1) {
    snprintf(msg, 256, "no instances");
    return -1;
  }
  *context = new Context{instances};
  return 0;
}

IMX_ENTRY void IMX_Finalize(void* context) { delete static_cast<Context*>(context); }

IMX_ENTRY int IMX_Extract(char* msg, int index, void* context, const uint8_t* pixels, int32_t width, int32_t height,
                          int32_t depth, uint8_t* first, uint8_t* second) {
  auto* c = static_cast<Context*>(context);
  if (index < 0 || index >= c->instances) {
    snprintf(msg, 256, "instance %d of %d", index, c->instances);
    return -1;
  }
  if (width < 0) {
    snprintf(msg, 256, "bad image width %d", width);
    return -1;
  }
  int64_t n = (int64_t)width * height * depth;
  for (int i = 0; i < 43; i++) first[i] = i < n ? pixels[i] : 0;
  for (int j = 0; j < 24; j++) second[j] = j < n ? pixels[n - 1 - j] : 0;
  return 0;
}
