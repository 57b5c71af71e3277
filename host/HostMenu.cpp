// The in-memory menu tree of the user stand-in.
#include "host/HostMenu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostCodePage.h"
#include "host/HostWindowInternal.h"

namespace {

// Keeps menus as records in one process-wide map, with a handle being an encoded key into that map
// rather than a pointer. Public calls that touch the tree take MenuMutex, turn the handle into its
// record and often go through FindItem, which yields an owning record and an index. Submenus are
// linked by handle alone, so a menu and its children are separate map entries and a link is looked
// up again when it is followed. Window attachment is kept apart, in the window record under
// State().Mutex.
struct MenuItem {
  UINT Type = MFT_STRING;
  UINT StateBits = 0;
  UINT Id = 0;
  HMENU Submenu = nullptr;
  std::string Text;  // Shift-JIS
  uintptr_t Data = 0;
};

struct MenuRecord {
  bool Popup = false;
  std::vector<MenuItem> Items;
};

// A handle is MenuBase + id * MenuStep, so id 1 becomes 0x50000010. MakeMenu and MenuKey must
// agree on both constants.
constexpr uintptr_t MenuBase = 0x50000000;
constexpr uintptr_t MenuStep = 0x10;

std::recursive_mutex MenuMutex;  // DestroyMenu walks the tree it holds
// Built on first use and never deleted, so the map still exists while other static objects are
// torn down.
std::map<uintptr_t, MenuRecord>& Menus() {
  static auto* menus = new std::map<uintptr_t, MenuRecord>;
  return *menus;
}
// Starts at 1 because MenuKey uses 0 for a bad handle. Ids are not reused, so a destroyed menu's
// handle does not come to name a newer menu.
uintptr_t NextMenuId = 1;

// Undoes MakeMenu's arithmetic: 0x50000020 gives 2, while null or a misaligned 0x50000018 gives 0,
// a key no menu has.
uintptr_t MenuKey(HMENU menu) {
  uintptr_t value = reinterpret_cast<uintptr_t>(menu);
  if (value < MenuBase || (value - MenuBase) % MenuStep != 0) return 0;
  return (value - MenuBase) / MenuStep;
}

// Call with MenuMutex held. Map entries do not move when others are added or erased, so the
// pointer lasts until this menu itself is erased.
MenuRecord* FindMenu(HMENU menu) {
  auto found = Menus().find(MenuKey(menu));
  return found == Menus().end() ? nullptr : &found->second;
}

HMENU MakeMenu(bool popup) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  uintptr_t id = NextMenuId++;
  Menus()[id].Popup = popup;
  return reinterpret_cast<HMENU>(MenuBase + id * MenuStep);
}

// The item by position, or by command ID anywhere below the menu.
bool FindItem(HMENU menu, UINT item, bool byPosition, MenuRecord** owner, size_t* index) {
  // On failure `owner` and `index` are left as they were, so callers use them only after a true
  // result.
  MenuRecord* m = FindMenu(menu);
  if (!m) return false;
  if (byPosition) {
    if (item >= m->Items.size()) return false;
    *owner = m;
    *index = item;
    return true;
  }
  for (size_t i = 0; i < m->Items.size(); ++i) {
    // An item that opens a submenu is not matched by ID; the search goes into its submenu instead.
    // The walk is depth first in item order, and the first match wins when an ID occurs twice.
    if (m->Items[i].Id == item && !m->Items[i].Submenu) {
      *owner = m;
      *index = i;
      return true;
    }
    if (m->Items[i].Submenu && FindItem(m->Items[i].Submenu, item, false, owner, index)) return true;
  }
  return false;
}

// The longest prefix of at most `limit` bytes that ends on a character.
size_t CutOnCharacter(const std::string& text, size_t limit) {
  size_t i = 0;
  while (i < text.size()) {
    size_t step = HostIsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    // A two-byte character that would cross the limit is left out whole: with a limit of 3, two
    // such characters give 2.
    if (i + step > limit) break;
    i += step;
  }
  // A lead byte at the very end of the text still counts as two, which would put `i` one past the
  // size.
  return std::min(i, text.size());
}

// Changes only the fields the mask names, so the same code fills a new item and edits an existing
// one.
void ApplyInfo(MenuItem& item, const MENUITEMINFOA& info) {
  if (info.fMask & (MIIM_TYPE | MIIM_FTYPE)) item.Type = info.fType;
  // MIIM_TYPE carries text along with the type, except for a separator, whose dwTypeData is not
  // read. MIIM_STRING sets the text whatever the type.
  if (((info.fMask & MIIM_TYPE) && !(info.fType & MFT_SEPARATOR)) || (info.fMask & MIIM_STRING)) {
    item.Text = info.dwTypeData ? info.dwTypeData : "";
  }
  if (info.fMask & MIIM_STATE) item.StateBits = info.fState;
  if (info.fMask & MIIM_ID) item.Id = info.wID;
  if (info.fMask & MIIM_SUBMENU) item.Submenu = info.hSubMenu;
  if (info.fMask & MIIM_DATA) item.Data = info.dwItemData;
}

}  // namespace

using namespace hostwin;

HMENU CreateMenu() { return MakeMenu(false); }
HMENU CreatePopupMenu() { return MakeMenu(true); }

BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  return FindMenu(menu) ? TRUE : FALSE;
}

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* m = FindMenu(menu);
  if (!m) return FALSE;
  // Handles are copied out first, since erasing the record frees the item list they come from.
  std::vector<HMENU> submenus;
  for (const MenuItem& item : m->Items) {
    if (item.Submenu) submenus.push_back(item.Submenu);
  }
  // Erased before the submenus are visited, so a tree that links back to this menu finds it gone
  // and the recursion ends.
  Menus().erase(MenuKey(menu));
  for (HMENU sub : submenus) DestroyMenu(sub);
  return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, uintptr_t idOrSubmenu, const char* text) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* m = FindMenu(menu);
  if (!m) return FALSE;
  MenuItem item;
  if (flags & MF_SEPARATOR) {
    item.Type = MFT_SEPARATOR;
  } else {
    item.Text = text ? text : "";
  }
  if (flags & MF_POPUP) {
    item.Submenu = reinterpret_cast<HMENU>(idOrSubmenu);
    // Checked before the item is added, so a bad submenu handle leaves the menu unchanged.
    if (!FindMenu(item.Submenu)) return FALSE;
  } else {
    item.Id = static_cast<UINT>(idOrSubmenu);
  }
  if (flags & MF_GRAYED) item.StateBits |= MFS_GRAYED;
  if (flags & MF_CHECKED) item.StateBits |= MFS_CHECKED;
  m->Items.push_back(item);
  return TRUE;
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* m = FindMenu(menu);
  if (!m || !info) return FALSE;
  MenuItem added;
  ApplyInfo(added, *info);
  if (byPosition) {
    // A position past the end appends: 0xFFFFFFFF in a menu of three items becomes 3.
    size_t at = std::min(static_cast<size_t>(item), m->Items.size());
    m->Items.insert(m->Items.begin() + static_cast<std::ptrdiff_t>(at), added);
    return TRUE;
  }
  MenuRecord* owner = nullptr;
  size_t index = 0;
  if (!FindItem(menu, item, false, &owner, &index)) return FALSE;
  // The new item goes in front of the one found, in the menu that holds it, which may be a submenu
  // of `menu`.
  owner->Items.insert(owner->Items.begin() + static_cast<std::ptrdiff_t>(index), added);
  return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* owner = nullptr;
  size_t index = 0;
  if (!FindItem(menu, item, (flags & MF_BYPOSITION) != 0, &owner, &index)) return FALSE;
  // Only the link goes. A submenu stays in the map under its own handle, and destroying it is then
  // up to the caller.
  owner->Items.erase(owner->Items.begin() + static_cast<std::ptrdiff_t>(index));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* owner = nullptr;
  size_t index = 0;
  if (!FindItem(menu, item, (flags & MF_BYPOSITION) != 0, &owner, &index)) return FALSE;
  // Read before the erase, which invalidates the item.
  HMENU sub = owner->Items[index].Submenu;
  owner->Items.erase(owner->Items.begin() + static_cast<std::ptrdiff_t>(index));
  if (sub) DestroyMenu(sub);
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* m = FindMenu(menu);
  return m ? static_cast<int>(m->Items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* m = FindMenu(menu);
  // The same value answers a bad menu, a position out of range and an item that opens a submenu,
  // so a caller can't tell them apart.
  if (!m || position < 0 || static_cast<size_t>(position) >= m->Items.size()) return 0xFFFFFFFFu;
  const MenuItem& item = m->Items[static_cast<size_t>(position)];
  return item.Submenu ? 0xFFFFFFFFu : item.Id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* m = FindMenu(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->Items.size()) return nullptr;
  return m->Items[static_cast<size_t>(position)].Submenu;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* owner = nullptr;
  size_t index = 0;
  if (!info || !FindItem(menu, item, byPosition != 0, &owner, &index)) return FALSE;
  const MenuItem& it = owner->Items[index];
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it.Type;
  bool text = ((info->fMask & MIIM_TYPE) && !(it.Type & MFT_SEPARATOR)) ||
              (info->fMask & MIIM_STRING);
  if (text) {
    // With no room for even the terminator, only the length is reported. It excludes the
    // terminator, so a caller needs a buffer of cch + 1. The test for 0 also keeps cch - 1 below
    // from wrapping.
    if (!info->dwTypeData || info->cch == 0) {
      info->cch = static_cast<UINT>(it.Text.size());
    } else {
      // One byte is kept for the terminator: a cch of 4 with two double-byte characters copies 2
      // bytes, ends the text at index 2 and sets cch to 2.
      size_t n = CutOnCharacter(it.Text, info->cch - 1);
      std::memcpy(info->dwTypeData, it.Text.data(), n);
      info->dwTypeData[n] = 0;
      info->cch = static_cast<UINT>(n);
    }
  }
  if (info->fMask & MIIM_STATE) info->fState = it.StateBits;
  if (info->fMask & MIIM_ID) info->wID = it.Id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.Submenu;
  if (info->fMask & MIIM_DATA) info->dwItemData = it.Data;
  return TRUE;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* owner = nullptr;
  size_t index = 0;
  if (!info || !FindItem(menu, item, byPosition != 0, &owner, &index)) return FALSE;
  // Tested before ApplyInfo, so a refused call changes no field. A null submenu passes and clears
  // the link.
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !FindMenu(info->hSubMenu)) return FALSE;
  ApplyInfo(owner->Items[index], *info);
  return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* owner = nullptr;
  size_t index = 0;
  if (!FindItem(menu, item, (flags & MF_BYPOSITION) != 0, &owner, &index)) return 0xFFFFFFFFu;
  UINT& bits = owner->Items[index].StateBits;
  // The result is 0 or MFS_CHECKED, which keeps it distinct from the 0xFFFFFFFF of a missing item.
  DWORD previous = bits & MFS_CHECKED;
  bits = (flags & MF_CHECKED) ? (bits | MFS_CHECKED) : (bits & ~MFS_CHECKED);
  return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> hold(MenuMutex);
  MenuRecord* owner = nullptr;
  size_t index = 0;
  if (!FindItem(menu, item, (flags & MF_BYPOSITION) != 0, &owner, &index)) return -1;
  UINT& bits = owner->Items[index].StateBits;
  BOOL previous = static_cast<BOOL>(bits & MFS_GRAYED);
  // MFS_GRAYED covers both the grayed and the disabled bit, so both are cleared and then set from
  // the flags. MF_ENABLED is 0 and leaves them clear; the checked bit is untouched.
  bits = (bits & ~MFS_GRAYED) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

BOOL SetMenu(HWND window, HMENU menu) {
  // IsMenu takes and releases MenuMutex before State().Mutex is locked, so the two are not held
  // together here. A null menu detaches the bar, and the menu that was attached is not destroyed.
  if (menu && !IsMenu(menu)) return FALSE;
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w || (w->Style & WS_CHILD)) return FALSE;
  w->Menu = menu;
  return TRUE;
}

HMENU GetMenu(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  return w ? w->Menu : nullptr;
}

BOOL DrawMenuBar(HWND window) { return IsWindow(window); }
