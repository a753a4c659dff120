// The program TQV-MF (indexer/media/mf-run.h).
#include "indexer/media/mf-run.h"

int main(int argc, char** argv) { return mediaMain(argc, argv); }
