// OpenApiSecurityDlg (dialog 131): asks whether the browser's security
// setting for the product's Open API (access to data sources across
// domains) is to be changed. Nothing in the product opens it.
//
// Invariant: the answer is only handed back to the caller: there is no
// browser security zone on this platform, so no setting is changed here,
// whatever is pressed.
#ifndef SETUP_GTK_OPEN_API_DIALOG_H
#define SETUP_GTK_OPEN_API_DIALOG_H

#include <gtk/gtk.h>

extern const char kOpenApiCaption[];        // "조렌 데스크톱 검색"
extern const char* const kOpenApiLines[2];  // the question
extern const char kOpenApiCautionTitle[];   // "주의"
extern const char* const kOpenApiCaution[2];

// Runs the dialog modally (GTK's thread); true when "확인" was pressed,
// false for "취소" or a closed window.
bool runOpenApiSecurityDialog(GtkWindow* parent);

#endif
