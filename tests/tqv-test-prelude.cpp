// The program that precompiles tests/tqv-test-prelude.h once for every test
// program of a clang build (tests/CMakeLists.txt); it runs no test itself.
int main() { return 0; }
