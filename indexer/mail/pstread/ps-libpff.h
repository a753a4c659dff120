// libpff's header with its file-I/O part, libbfio's handles, through which
// pstread hands libpff the file (ps-fileio.h).
#ifndef INDEXER_MAIL_PSTREAD_PS_LIBPFF_H
#define INDEXER_MAIL_PSTREAD_PS_LIBPFF_H

#include <libbfio.h>
#include <libpff.h>

#endif
