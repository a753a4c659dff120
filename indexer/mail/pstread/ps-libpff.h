// libpff's header without its file-I/O part: Debian's libpff-dev announces
// libbfio in its features but ships no libbfio headers, and pstread opens
// files by name only.
#ifndef INDEXER_MAIL_PSTREAD_PS_LIBPFF_H
#define INDEXER_MAIL_PSTREAD_PS_LIBPFF_H

#include <libpff/features.h>
#undef LIBPFF_HAVE_BFIO
#include <libpff.h>

#endif
