// The set-up's windows on a real display (run under xvfb-run and
// dbus-run-session): the folder-selection tree over a scratch drive,
// marked and unmarked through the control's calls and through a click on
// its check box, with its count label and context menu; dialog 131 with
// its texts and both answers; the waiting dialog with its animation, its
// message boxes and its end. Each keeps a screenshot in the build folder.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "setup/gtk/folder-tree-ctrl.h"
#include "setup/gtk/open-api-dialog.h"
#include "setup/gtk/wait-dialog.h"
#include "tests/tqv-gtk-test.h"
#include "tests/tqv-test-scratch.h"

namespace {

namespace fs = std::filesystem;

// Lets GTK draw and answer for a while.
void spin(int ms) {
  for (int i = 0; i < ms / 10; i++) {
    while (gtk_events_pending()) gtk_main_iteration();
    usleep(10000);
  }
}

class SetupWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("setup-gtk"));
    root_ = scratch_.path();
  }
  TqvScratchDir scratch_;
  std::string root_;
};

TEST_F(SetupWindows, TheFolderTreeMarksFoldersAndCountsThem) {
  std::string drive = root_ + "/drive";
  for (const char* d : {"docs/2024", "docs/2025", "music", "$hidden$", "photos/trip"}) fs::create_directories(drive + "/" + d);
  std::vector<std::string> opened;
  FolderTreeCtrl tree({{drive, DRIVE_FIXED}}, {}, [&](const std::string& p) { opened.push_back(p); });
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 260);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* label = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(box), tree.widget(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 4);
  gtk_container_add(GTK_CONTAINER(window), box);
  tree.setLabel(GTK_LABEL(label));
  gtk_widget_show_all(window);
  spin(200);
  auto count = [&] { return std::string(gtk_label_get_text(GTK_LABEL(label))); };
  EXPECT_EQ(count(), "0 Selected Folder(s)");
  EXPECT_EQ(tree.rowText(0), drive);

  // A click beside the check box opens the drive; the rows come sorted,
  // without the "$...$" folder.
  tree.leftClick(0, false);
  EXPECT_TRUE(tree.rowExpanded(0));
  std::vector<std::string> names;
  for (int k : tree.model().item(0).children) names.push_back(tree.rowText(k));
  EXPECT_EQ(names, (std::vector<std::string>{"docs", "music", "photos"}));
  int docs = tree.model().find(drive + "/docs/"), music = tree.model().find(drive + "/music/");
  tree.leftClick(docs, false);
  int y2024 = tree.model().find(drive + "/docs/2024/"), y2025 = tree.model().find(drive + "/docs/2025/");
  ASSERT_GE(y2025, 0);
  spin(100);  // the opened rows laid out

  // The check box, as the user clicks it: an event on its cell.
  GtkTreePath* path = nullptr;
  {
    GtkTreeModel* m = gtk_tree_view_get_model(tree.view());
    GtkTreeIter it;
    gtk_tree_model_get_iter_first(m, &it);
    GtkTreeIter child;
    gtk_tree_model_iter_nth_child(m, &child, &it, 0);  // docs
    GtkTreeIter year;
    gtk_tree_model_iter_nth_child(m, &year, &child, 0);  // 2024
    path = gtk_tree_model_get_path(m, &year);
  }
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(tree.view(), path, gtk_tree_view_get_column(tree.view(), 0), &cell);
  gtk_tree_path_free(path);
  gtkSendClick(GTK_WIDGET(tree.view()), gtk_tree_view_get_bin_window(tree.view()), cell.x + cell.width / 2.0,
               cell.y + cell.height / 2.0);
  EXPECT_TRUE(tree.rowChecked(y2024));
  EXPECT_TRUE(tree.rowBold(docs));
  EXPECT_FALSE(tree.rowChecked(docs));
  EXPECT_EQ(count(), "1 Selected Folder(s)");

  // The second year marks docs, which then counts once; music is marked
  // by the menu's command.
  tree.leftClick(y2025, true);
  EXPECT_TRUE(tree.rowChecked(docs));
  EXPECT_EQ(count(), "1 Selected Folder(s)");
  tree.select(music);
  tree.command(FOLDER_CMD_MARK);
  EXPECT_EQ(count(), "2 Selected Folder(s)");
  spin(200);
  gtkKeepScreenshot(window, "folder-tree");

  // The context menu of the drive lists the marked folders; its open item
  // opens the selected folder.
  GtkWidget* menu = tree.rightClick(0, false);
  std::vector<std::string> items;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = kids; l; l = l->next)
    items.push_back(GTK_IS_SEPARATOR_MENU_ITEM(l->data) ? "---" : gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
  g_list_free(kids);
  EXPECT_EQ(items, (std::vector<std::string>{drive + " 드라이브 확인하기", "---", "현재 폴더 선택하기", "---",
                                             drive + "/docs/", drive + "/docs/2024/", drive + "/docs/2025/",
                                             drive + "/music/"}));
  gtk_widget_destroy(menu);
  tree.command(FOLDER_CMD_OPEN);
  EXPECT_EQ(opened, std::vector<std::string>{drive + "/"});
  // Unmarking one year unmarks docs and keeps it bold.
  tree.select(y2024);
  tree.command(FOLDER_CMD_UNMARK);
  EXPECT_FALSE(tree.rowChecked(docs));
  EXPECT_TRUE(tree.rowBold(docs));
  EXPECT_EQ(count(), "2 Selected Folder(s)");
  tree.leftClick(docs, false);  // collapses
  EXPECT_FALSE(tree.rowExpanded(docs));
  gtk_widget_destroy(window);
  spin(50);
}

TEST_F(SetupWindows, TheOpenApiDialogOnlyAnswers) {
  std::vector<std::string> labels;
  for (int answer : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
    GtkDialogScript script([&](GtkWidget* d, int tick) {
      if (tick < 3) return false;
      labels = gtkLabelsOf(d);
      if (answer == GTK_RESPONSE_OK) gtkKeepScreenshot(d, "open-api-131");
      gtk_dialog_response(GTK_DIALOG(d), answer);
      return true;
    });
    EXPECT_EQ(runOpenApiSecurityDialog(nullptr), answer == GTK_RESPONSE_OK);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{kOpenApiLines[0], kOpenApiLines[1], kOpenApiCaution[0],
                                              kOpenApiCaution[1], kOpenApiCautionTitle, "확인", "취소"}));
}

TEST_F(SetupWindows, TheWaitingDialogAnimatesShowsTheWorksBoxesAndCloses) {
  std::set<std::string> forms;
  std::vector<std::string> boxes;
  bool shot = false;
  GtkDialogScript script([&](GtkWidget* d, int) {
    if (GTK_IS_MESSAGE_DIALOG(d)) {
      gchar* text = nullptr;
      g_object_get(d, "text", &text, nullptr);
      boxes.push_back(text ? text : "");
      g_free(text);
      gtk_dialog_response(GTK_DIALOG(d), boxes.size() == 1 ? GTK_RESPONSE_OK : GTK_RESPONSE_YES);
      return false;
    }
    for (const std::string& l : gtkLabelsOf(d)) forms.insert(l);
    if (!shot && forms.size() >= 2) {
      gtkKeepScreenshot(d, "setup-waiting");
      shot = true;
    }
    return false;
  });
  SetupEnv env;
  bool answer = false;
  int r = runWithWaitDialog(
      env,
      [&](SetupEnv& e) {
        e.tell("메시지");
        answer = e.ask("다시 시도하시겠습니까?");
        usleep(600000);
        return 7;
      },
      50);
  EXPECT_EQ(r, 7);
  EXPECT_TRUE(answer);
  EXPECT_EQ(boxes, (std::vector<std::string>{"메시지", "다시 시도하시겠습니까?"}));
  std::set<std::string> known(kWaitForms, kWaitForms + 4);
  known.insert(kWaitFirstText);
  for (const std::string& f : forms) EXPECT_TRUE(known.count(f)) << f;
  EXPECT_GE(forms.size(), 3u);
  EXPECT_TRUE(shot);
  // It closed at the tick after the work ended.
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(t->data)));
  g_list_free(tops);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
