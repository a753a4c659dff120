// A stand-in user filter library ("libuser0.so") for the tests of the user
// format conversion: FMT0 (user_defined_0) answers the input in capitals,
// FMT1 has no function, FMT2 refuses every input with "user filter
// refused", and FMT3 fills its room and claims 100 bytes more than it had.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#define USER_ENTRY extern "C" __attribute__((visibility("default")))

USER_ENTRY int user_defined_0(char* msg, const char* input, int input_len, char* output, int output_size,
                              int* out_len) {
  (void)msg;
  int n = input_len < output_size ? input_len : output_size;
  for (int i = 0; i < n; i++) output[i] = (char)toupper((unsigned char)input[i]);
  *out_len = n;
  return 0;
}

USER_ENTRY int user_defined_2(char* msg, const char*, int, char*, int, int* out_len) {
  snprintf(msg, 64, "user filter refused");
  *out_len = 0;
  return -5;
}

USER_ENTRY int user_defined_3(char*, const char*, int, char* output, int output_size, int* out_len) {
  memset(output, 'x', (size_t)output_size);
  *out_len = output_size + 100;
  return 0;
}
