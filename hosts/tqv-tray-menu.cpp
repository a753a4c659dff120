/*
 * Turns registry values and the lock state into a TrayState, and a TrayState into a list of menu
 * items or an icon name with its tooltip. Only readTrayState reads anything; buildTrayMenu works
 * from its arguments, so a menu shows the state as of that read and a caller that wants a fresh
 * one must read again first. Nothing is kept between calls.
 */
#include "hosts/tqv-tray-menu.h"

#include "hosts/host-reg.h"
#include "hosts/tqv-launcher.h"
#include "hosts/tqv-lock.h"
#include "platform/config/registry-values.h"
#include "websupport/ws-lockstate.h"

namespace {

TrayMenuItem command(const char* text, uint32_t id) {
  TrayMenuItem i;
  i.text = text;
  i.command = id;
  return i;
}

TrayMenuItem separator() {
  TrayMenuItem i;
  i.kind = TrayMenuItem::SEPARATOR;
  return i;
}

}  // namespace

TrayState readTrayState() {
  TrayState s;
  int32_t i61 = 0;
  // A failed read counts as not indexing, whatever i61 holds.
  s.indexing = readDword(kIndexKey, kRegIndexOn, &i61) && i61 != 0;
  // Just the value 1 means idle only; 2 gives false, as the fallback 0 does.
  s.idleOnly = dwordOr(kIndexKey, kRegUseIdle, 0) == 1;
  s.locked = ReadLockIsOn() != 0;
  return s;
}

std::vector<TrayMenuItem> buildTrayMenu(const TrayState& state, bool hasOwner) {
  std::vector<TrayMenuItem> menu;
  if (!hasOwner) return {command("끝내기", CMD_EXIT)};
  TrayMenuItem search = command("PC 검색 시작", CMD_SEARCH_PAGE);
  search.isDefault = true;
  menu.push_back(search);
  menu.push_back(separator());
  menu.push_back(state.indexing ? command("검색목록 만들기 중지", CMD_STOP_INDEXING)
                                : command("검색목록 만들기", CMD_FORCE_INDEXING));
  TrayMenuItem mode;
  mode.kind = TrayMenuItem::POPUP;
  mode.text = "검색목록 만들기 설정";
  mode.greyed = !state.indexing;
  mode.children = {command("작업중에도 검색목록 만들기", CMD_INDEX_ALWAYS),
                   command("작업하지 않을 때 검색목록 만들기", CMD_INDEX_IDLE)};
  // The two marks are opposites, so exactly one shows, even while the popup is greyed.
  mode.children[0].checked = !state.idleOnly;
  mode.children[1].checked = state.idleOnly;
  menu.push_back(mode);
  menu.push_back(command("검색목록 만든 현황보기", CMD_STATUS_PAGE));
  menu.push_back(separator());
  menu.push_back(command("환경설정", CMD_OPTION_PAGE));
  menu.push_back(state.locked ? command("잠금해제", CMD_OPEN_LOCK) : command("잠금설정", CMD_SET_LOCK));
  menu.push_back(separator());
  menu.push_back(command("정보", CMD_ABOUT));
  menu.push_back(separator());
  menu.push_back(command("끝내기", CMD_EXIT));
  return menu;
}

TrayIconLook trayIconLook(bool locked) {
  return locked ? TrayIconLook{"138", kLockedTooltip} : TrayIconLook{"129", kProductName};
}
