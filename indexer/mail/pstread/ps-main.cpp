// The program pstread (indexer/mail/pstread/ps-serve.h).
#include "indexer/mail/pstread/ps-serve.h"

int main() { return pstreadMain(); }
