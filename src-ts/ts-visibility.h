// Marks the functions that libhwzl.so exports. Everything else in the kernel
// is built with hidden visibility and stays internal.
#ifndef SRC_TS_TS_VISIBILITY_H
#define SRC_TS_TS_VISIBILITY_H

#ifdef __cplusplus
#define TS_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define TS_EXPORT __attribute__((visibility("default")))
#endif

#endif
