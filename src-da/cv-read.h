// The readers of the converter library, one per format, and the entry that
// picks one by content.
//
// Every reader takes a document's bytes and adds to doc what doc.want asks
// for: the text, the summary values, or (archives only) the member names,
// all in UTF-8. It returns 0, or a code of cv-error.h. A reader trusts no
// count, offset or length in the bytes: each is checked against what is
// there before it is used, and whatever decompresses is charged to the
// doc's budget first. A reader that meets damage after it found some text
// keeps that text and succeeds.
#ifndef SRC_DA_CV_READ_H
#define SRC_DA_CV_READ_H

#include <stddef.h>

#include <string>

#include "src-da/cv-doc.h"
#include "src-da/cv-format.h"

// Detects the format and runs its reader; *format (may be null) gets it.
// A nested call (an archive member, an attachment) passes the same doc.
int cv_read(const unsigned char* d, size_t n, CvDoc& doc, CvFormat* format);

int cv_read_plain(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_html(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_pdf(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_ooxml(CvFormat format, const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_odf(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_hwpx(const unsigned char* d, size_t n, CvDoc& doc);
// ZIP and TAR through libarchive.
int cv_read_archive(CvFormat format, const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_gzip(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_rtf(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_hwp5(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_hwp3(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_word(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_excel(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_powerpoint(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_dxf(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_mht(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_dwf(const unsigned char* d, size_t n, CvDoc& doc);
int cv_read_dwfx(const unsigned char* d, size_t n, CvDoc& doc);
// No text (CV_NO_FILTER); the summary's format names the version.
int cv_read_dwg(const unsigned char* d, size_t n, CvDoc& doc);
// Needs doc.path (chmlib opens by path only).
int cv_read_chm(const unsigned char* d, size_t n, CvDoc& doc);
// The standard summary stream of any compound file.
int cv_read_ole_summary(const unsigned char* d, size_t n, CvDoc& doc);

// HTML bytes to UTF-8 text, for every reader that meets HTML (pages,
// e-mail bodies, help files): charset names the bytes' set when a
// container knows it (none: the page's own meta declaration, else UTF-8
// when valid, else code page 949). title (may be null) gets the TITLE.
void cv_html_text(const char* html, size_t n, const char* charset, std::string& text, std::string* title);

// Whether the page declares its charset in its head (a meta element).
bool cv_html_declares_charset(const char* html, size_t n);

// A member name or other label of unknown encoding, as UTF-8: taken as it
// is when it is valid UTF-8, else as code page 949.
std::string cv_name_utf8(const char* name, size_t n);

#endif
