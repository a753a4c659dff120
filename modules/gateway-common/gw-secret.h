// The password a gateway program is given on fd 3.
//
// The engine never puts a password into a program's arguments or
// environment (both are readable by other processes of the machine): the
// vector holds "(fd3)" where the password stands, and the spawn call hands
// the value on fd 3, a pipe that holds the bytes and then ends. fd 3 is
// closed for a run without a password.
//
// Invariants: fd 3 is read once, at most kGwSecretMax bytes, and closed
// after; only a pipe or a regular file is read there (never a terminal or
// a socket that might not end); a wait for the bytes is bounded.
#ifndef MODULES_GATEWAY_COMMON_GW_SECRET_H
#define MODULES_GATEWAY_COMMON_GW_SECRET_H

#include <string>

inline constexpr int kGwSecretFd = 3;
inline constexpr size_t kGwSecretMax = 4096;
// How long the engine may take to write the bytes, in milliseconds.
inline constexpr int kGwSecretWaitMs = 10000;

// The secret in out (empty when fd 3 is closed); false with the reason in
// err when fd 3 is open but does not give a secret.
bool gw_read_secret(std::string* out, std::string* err);

// Overwrites the text's bytes before it is released.
void gw_forget(std::string* secret);

#endif
