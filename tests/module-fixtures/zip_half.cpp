// A zip module that lacks its uncompress entry.
extern "C" __attribute__((visibility("default"))) int compress2(unsigned char*, unsigned long*,
                                                                const unsigned char*,
                                                                unsigned long, int) {
  return -2;
}
