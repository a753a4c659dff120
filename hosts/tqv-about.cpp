/*
 * Supplies the about dialogs' fixed texts, names button pictures after their captions, and decides
 * when clicks and held keys together open the page.
 */
#include "hosts/tqv-about.h"

const char kOldAboutCaption[] = "조렌 공유 검색";
const char kOldAboutPlatform[] = "for Microsoft Windows 2000, Windows XP.";
const char kMakerNotice[] = "Copyright (C) ZOREN. All rights reserved.";
const char kMakerNotice2[] = "이 프로그램은 저작권법의 보호를 받습니다.";
const char kAboutProductLine[] = "ZOREN Desktop Search";

namespace {

constexpr int kClicksBeforeKey = 5;

}  // namespace

std::string buttonPictureName(const std::string& caption, bool focused) {
  std::string name;
  // Only ASCII letters change; "Close" without focus gives "CLOSEU".
  for (char c : caption) name += (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
  return name + (focused ? "F" : "U");
}

bool OldAboutModel::keyPressed(bool ctrlHeld, bool upHeld) {
  // The sixth click is the first that suffices, and a refused key keeps the count.
  if (clicks_ <= kClicksBeforeKey || !ctrlHeld || !upHeld) return false;
  clicks_ = 0;
  return true;
}
