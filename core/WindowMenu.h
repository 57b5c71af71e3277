// The window menu: the bar's handle and when it is attached, a flat table of
// its items, and the lookups by name or ID. Items are looked up by name when
// a name is given, else by ID (compared as 16-bit values).
#pragma once

#include "core/WindowMenuState.h"
#include "host/HostMenu.h"

int SetMenuUseFlag(int use);  // 0, or -1 when no menu can be made
int GetMenuUseFlag();
int SetMenuBarShown(int shown);
int GetMenuBarShown();
int CheckMenuBarWanted();     // 1 when the bar should be attached now
int UpdateMenuBarByMouse();   // full screen: the bar follows the mouse's band

// 0 read, 1 separator, -1 failure. The text lands in MenuItemNameBuffer.
int ReadMenuItemInfo(HMENU menu, int position, MENUITEMINFOA* info);
// Depth first into the item table; stops when the table is full.
int CollectMenuItems(HMENU menu);
int AddMenuItemRecord(HMENU menu, int position, int id, const char* name);  // -1 when full
int RemoveMenuItemRecord(const char* name, int id);                           // -1 when absent
MenuItemRecord* FindMenuItemRecord(const char* name, int id);
int FindFreeMenuItemId();
// 1 found, 0 not found, -1 failure or no menu in use.
int FindMenuItemInTree(const char* name, int id, HMENU menu, HMENU* outMenu, int* outPosition);
HMENU GetOrCreateSubmenu(const char* name, int id);
int CopyMenuItemNameById(int id, char* buffer);  // buffer of at least 128 bytes

// Receives the item texts that GetMenuItemInfoA reads.
extern char MenuItemNameBuffer[MenuItemNameBytes];
