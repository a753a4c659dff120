/*
 * Builds a modal GTK dialog from fixed Korean texts, a question above a framed caution, and turns
 * the pressed button into a bool; the two text blocks are stacked by one shared helper.
 */
#include "setup/gtk/open-api-dialog.h"

// These const objects have external linkage only because the header included above declares them
// extern; without that they would be local to this file and other users would not link.
const char kOpenApiCaption[] = "조렌 데스크톱 검색";
const char* const kOpenApiLines[2] = {"TQV Open API 사용을 위해 보안 설정을 변경",
                                      "(도메인 간의 데이터 소스 액세스 : 사용)하시겠습니까?"};
const char kOpenApiCautionTitle[] = "주의";
const char* const kOpenApiCaution[2] = {"취소를 선택하시면 연동 기능을 사용할 수 없으며",
                                        "수동으로 브라우저의 보안 설정을 변경해야 합니다."};

namespace {

GtkWidget* lines(const char* const* texts, int count) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  for (int i = 0; i < count; i++) {
    GtkWidget* l = gtk_label_new(texts[i]);
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    gtk_box_pack_start(GTK_BOX(box), l, FALSE, FALSE, 0);
  }
  return box;
}

}  // namespace

bool runOpenApiSecurityDialog(GtkWindow* parent) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(kOpenApiCaption, parent, GTK_DIALOG_MODAL, "확인",
                                                  GTK_RESPONSE_OK, "취소", GTK_RESPONSE_CANCEL, nullptr);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 8);
  gtk_box_pack_start(GTK_BOX(content), lines(kOpenApiLines, 2), FALSE, FALSE, 4);
  GtkWidget* caution = gtk_frame_new(kOpenApiCautionTitle);
  GtkWidget* inside = lines(kOpenApiCaution, 2);
  gtk_container_set_border_width(GTK_CONTAINER(inside), 6);
  gtk_container_add(GTK_CONTAINER(caution), inside);
  gtk_box_pack_start(GTK_BOX(content), caution, FALSE, FALSE, 4);
  gtk_widget_show_all(dialog);
  // A closed window ends the run with a response other than OK, so it counts as a refusal. The run
  // leaves the dialog alive, hence the explicit destroy.
  bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(dialog);
  return ok;
}
