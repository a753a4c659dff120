// A stand-in text-filter daemon for the tests of the daemon pool: serves
// the socket of its index, writes "text of <document>" into the file each
// request names and answers "done". The format "DIE" makes it exit without
// an answer; "SLOW" makes it mark the request busy (the output's name
// with ".busy") and hold it until a file "gate" stands beside the output,
// so a test can see how many requests run at once.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "tests/module-fixtures/tfd_serve.h"

namespace {

// Only a guard against a test that never opens the gate.
constexpr int kGatePolls = 6000;
constexpr useconds_t kGatePollUs = 10000;

void holdUntilGate(const std::string& output) {
  if (FILE* f = fopen((output + ".busy").c_str(), "w")) fclose(f);
  const size_t slash = output.rfind('/');
  const std::string gate = (slash == std::string::npos ? std::string(".") : output.substr(0, slash)) + "/gate";
  for (int i = 0; i < kGatePolls && access(gate.c_str(), F_OK) != 0; i++) usleep(kGatePollUs);
}

void answer(const char* format, const char* document, const char* output) {
  if (strcmp(format, "DIE") == 0) _exit(9);
  if (strcmp(format, "SLOW") == 0) holdUntilGate(output);
  if (FILE* f = fopen(output, "w")) {
    fprintf(f, "text of %s", document);
    fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) { return tfd_serve(argc, argv, answer); }
