// The launcher's two about dialogs as plain data: their texts, and the
// rule of the older one (dialog 100) that opens a page after more than
// five clicks on its icon and a key pressed while Ctrl and the Up arrow
// are both held.
//
// Invariants: pure; the windows (hosts/tqv-tray-gtk.h) only draw these
// texts and feed the clicks and keys in.
#ifndef HOSTS_TQV_ABOUT_H
#define HOSTS_TQV_ABOUT_H

#include <string>

extern const char kOldAboutCaption[];   // "조렌 공유 검색"
extern const char kOldAboutPlatform[];  // "for Microsoft Windows 2000, Windows XP."
extern const char kMakerNotice[];       // the maker's notice, one line
extern const char kMakerNotice2[];      // its second line, in dialog 155
extern const char kAboutProductLine[];  // "ZOREN Desktop Search"

// The picture of a picture button: its caption in capitals followed by "U"
// (not focused) or "F" (focused); there is no pressed or disabled picture.
std::string buttonPictureName(const std::string& caption, bool focused);

// The clicks on dialog 100's icon and the keys pressed in it.
class OldAboutModel {
 public:
  void iconClicked() { clicks_++; }
  // A key pressed with the state of Ctrl and of the Up arrow; true when it
  // opens the page (the count starts again).
  bool keyPressed(bool ctrlHeld, bool upHeld);
  int clicks() const { return clicks_; }

 private:
  int clicks_ = 0;
};

#endif
