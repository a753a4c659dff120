// The program TQV-F (src-da/da-main.h).
#include "src-da/da-main.h"

int main(int argc, char** argv) { return da_main(argc, argv); }
