// The window menu: when the bar is attached, the flat item table collected
// from the menu tree, and the lookups by name or ID.
#include "core/WindowMenu.h"

#include "core/MainWindow.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "host/HostWindow.h"

// Decides when the menu bar hangs on the main window and keeps a flat copy of its items for
// lookups. The settings and the mouse's band feed CheckMenuBarWanted, and SetMenuBarShown compares
// its answer with the recorded attachment and calls SetMenu on a difference. CollectMenuItems
// walks the live menu tree into the table; the record lookups then give a menu handle and position
// through which the live item is read. Item texts pass through one shared buffer that the next
// read overwrites, so a text must be used or copied before another item is read.
char MenuItemNameBuffer[MenuItemNameBytes];

namespace {

constexpr int MenuBandHeight = 60;  // full screen: the bar shows above this row

bool RecordMatches(const MenuItemRecord& record, const char* name, int id) {
  // A name decides alone when given. IDs are cut to 16 bits as in the record, so 65537 finds the
  // item with ID 1.
  if (name) return CompareStrings(record.ItemName, name) == 0;
  return record.ItemId == static_cast<uint16_t>(id);
}

// Copies at most 127 bytes of the name, ending on a character boundary.
void CopyItemName(char* destination, const char* name) {
  size_t length = CharacterPrefixLength(name, MenuItemNameBytes - 1, SystemState.TwoByteMode);
  CopyBytes(destination, name, length);
  destination[length] = 0;
}

// Does not check for room: callers test Count against MenuItemTableSize first. A null name is
// stored as an empty one.
void AppendRecord(HMENU menu, int position, int id, const char* name) {
  MenuItemRecord& record = SystemState.MenuItems.Items[SystemState.MenuItems.Count++];
  record.ItemMenu = menu;
  record.ItemPosition = static_cast<uint16_t>(position);
  record.ItemId = static_cast<uint16_t>(id);
  CopyItemName(record.ItemName, name ? name : "");
}

}  // namespace

int CheckMenuBarWanted() {
  // Hidden outranks MenuAlwaysShown, which in turn outranks the mouse rule of full screen.
  if (!SystemState.MainWindow || SystemState.MenuInUse == 0 || SystemState.MenuBarHidden == 1) {
    return 0;
  }
  if (SystemState.MenuAlwaysShown == 1) return 1;
  if (!SystemState.WindowModeFlag) return SystemState.MouseInMenuBand == 1 ? 1 : 0;
  return 1;
}

int SetMenuBarShown(int shown) {
  if (SystemState.MenuInUse == 0) return 0;
  // The wish is recorded even without a window, and before CheckMenuBarWanted, which reads it.
  SystemState.MenuBarHidden = shown == 0 ? 1 : 0;
  if (SystemState.MainWindow) {
    int wanted = CheckMenuBarWanted();
    if (wanted != SystemState.MenuBarAttached) {
      SetMenu(SystemState.MainWindow, wanted ? SystemState.MenuHandle : nullptr);
      if (SystemState.WindowModeFlag) ApplyWindowStyle();  // the client area keeps its size
      UpdateWindow(SystemState.MainWindow);
      SystemState.MenuBarAttached = wanted;
    }
  }
  return 0;
}

int GetMenuBarShown() { return SystemState.MenuBarHidden == 1 ? 0 : 1; }

int SetMenuUseFlag(int use) {
  if (use == SystemState.MenuInUse) return 0;
  if (use) {
    if (!SystemState.MenuHandle) {
      SystemState.MenuHandle = CreateMenu();
      if (!SystemState.MenuHandle) return -1;
    }
    SystemState.MenuInUse = 1;
    // Marked as detached so that SetMenuBarShown sees a difference and attaches the new bar.
    SystemState.MenuBarAttached = 0;
    SetMenuBarShown(1);
  } else {
    if (SystemState.MenuHandle) {
      // The bar must leave the window before its handle is destroyed, and while MenuInUse is still
      // set, since SetMenuBarShown does nothing once it is 0.
      SetMenuBarShown(0);
      DestroyMenu(SystemState.MenuHandle);
      SystemState.MenuHandle = nullptr;
    }
    SystemState.MenuInUse = 0;
  }
  SystemState.SelectedMenuIdCount = 0;
  SystemState.MenuItems.Count = 0;
  return 0;
}

int GetMenuUseFlag() { return SystemState.MenuInUse; }

int UpdateMenuBarByMouse() {
  if (SystemState.WindowModeFlag) return 0;
  int y = 0;
  GetMousePositionUnlocked(nullptr, &y);
  // Row 59 is in the band, row 60 is not. SetMenuBarShown below gets the present setting back,
  // which makes it weigh the new band flag.
  SystemState.MouseInMenuBand = y < MenuBandHeight ? 1 : 0;
  ShowMouseCursorUnlocked(SystemState.CursorShowRequest);
  SetMenuBarShown(GetMenuBarShown());
  return 0;
}

int ReadMenuItemInfo(HMENU menu, int position, MENUITEMINFOA* info) {
  FillBytes(info, 0, sizeof *info);
  info->cbSize = sizeof *info;
  // The first query asks for the type alone, so a separator returns before the name buffer is
  // touched.
  info->fMask = MIIM_TYPE;
  if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, info)) return -1;
  if (info->fType & MFT_SEPARATOR) return 1;
  FillBytes(info, 0, sizeof *info);
  info->cbSize = sizeof *info;
  // The mask stays in the caller's structure, which lets GetOrCreateSubmenu change hSubMenu and
  // write the same structure back.
  info->fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
  info->fType = 0;
  info->dwTypeData = MenuItemNameBuffer;
  info->cch = MenuItemNameBytes;
  if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, info)) return -1;
  return 0;
}

int CollectMenuItems(HMENU menu) {
  int count = GetMenuItemCount(menu);
  if (count == -1) return -1;
  for (int position = 0; position < count; ++position) {
    MENUITEMINFOA info;
    int read = ReadMenuItemInfo(menu, position, &info);
    if (read == -1) return -1;
    if (read == 1) continue;
    // A full table takes nothing more, as a single add would refuse it.
    if (SystemState.MenuItems.Count >= MenuItemTableSize) return 0;
    // The record is added before the descent because the recursive call overwrites the name
    // buffer. This also puts a parent ahead of its children.
    AppendRecord(menu, position, static_cast<int>(info.wID), MenuItemNameBuffer);
    if (info.hSubMenu) CollectMenuItems(info.hSubMenu);
  }
  return 0;
}

int AddMenuItemRecord(HMENU menu, int position, int id, const char* name) {
  if (SystemState.MenuItems.Count >= MenuItemTableSize) return -1;
  AppendRecord(menu, position, id, name);
  return 0;
}

int RemoveMenuItemRecord(const char* name, int id) {
  MenuItemTable& table = SystemState.MenuItems;
  for (int i = 0; i < table.Count; ++i) {
    if (!RecordMatches(table.Items[i], name, id)) continue;
    // Closes the gap and keeps the order: with 5 records and i = 1, three records move down.
    // Pointers from FindMenuItemRecord to later records then refer to different items.
    MoveBytes(&table.Items[i], &table.Items[i + 1],
              static_cast<size_t>(table.Count - i - 1) * sizeof(MenuItemRecord));
    --table.Count;
    return 0;
  }
  return -1;
}

MenuItemRecord* FindMenuItemRecord(const char* name, int id) {
  MenuItemTable& table = SystemState.MenuItems;
  for (int i = 0; i < table.Count; ++i) {
    if (RecordMatches(table.Items[i], name, id)) return &table.Items[i];
  }
  return nullptr;
}

int FindFreeMenuItemId() {
  // With 3 records and IDs 3 and 4 taken, the result is 5. The search ends because the table holds
  // at most 128 of the 65536 possible IDs.
  int candidate = SystemState.MenuItems.Count;
  while (FindMenuItemRecord(nullptr, candidate)) candidate = (candidate + 1) & 0xFFFF;
  return candidate;
}

int FindMenuItemInTree(const char* name, int id, HMENU menu, HMENU* outMenu, int* outPosition) {
  if (SystemState.MenuInUse == 0) return -1;
  int count = GetMenuItemCount(menu);
  if (count == -1) return -1;
  for (int position = 0; position < count; ++position) {
    MENUITEMINFOA info;
    int read = ReadMenuItemInfo(menu, position, &info);
    if (read == -1) return -1;
    if (read == 1) continue;
    // The name must not point into MenuItemNameBuffer, or it would be compared with itself.
    bool match = name ? CompareStrings(MenuItemNameBuffer, name) == 0
                      : static_cast<uint16_t>(info.wID) == static_cast<uint16_t>(id);
    if (match) {
      if (outMenu) *outMenu = menu;
      if (outPosition) *outPosition = position;
      return 1;
    }
    if (info.hSubMenu) {
      int found = FindMenuItemInTree(name, id, info.hSubMenu, outMenu, outPosition);
      // Both a find and a failure end the whole search; 0 goes on with the next item. The outputs
      // are written on a find alone.
      if (found != 0) return found;
    }
  }
  return 0;
}

HMENU GetOrCreateSubmenu(const char* name, int id) {
  MenuItemRecord* record = FindMenuItemRecord(name, id);
  if (!record) return nullptr;
  if (HMENU existing = GetSubMenu(record->ItemMenu, record->ItemPosition)) return existing;
  HMENU submenu = CreateMenu();
  if (!submenu) return nullptr;
  MENUITEMINFOA info;
  if (ReadMenuItemInfo(record->ItemMenu, record->ItemPosition, &info) != 0) {
    // Not attached yet, so no parent menu would destroy it.
    DestroyMenu(submenu);
    return nullptr;
  }
  info.hSubMenu = submenu;
  SetMenuItemInfoA(record->ItemMenu, record->ItemPosition, TRUE, &info);
  return submenu;
}

int CopyMenuItemNameById(int id, char* buffer) {
  if (SystemState.MenuInUse == 0) return -1;
  MenuItemRecord* record = FindMenuItemRecord(nullptr, id);
  if (!record) return -1;
  MENUITEMINFOA info;
  if (ReadMenuItemInfo(record->ItemMenu, record->ItemPosition, &info) != 0) return -1;
  // The text comes from the live menu, not from the record's copy. On the failures above, the
  // buffer is left untouched.
  CopyString(buffer, MenuItemNameBuffer);
  return 0;
}
