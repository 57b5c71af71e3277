// The window menu's item table and the application's menu callbacks.
#pragma once

#include <cstdint>

#include "host/WinTypes.h"

constexpr int MenuItemTableSize = 128;
constexpr int MenuItemNameBytes = 128;  // 127 bytes of text and the terminator

struct MenuItemRecord {
  HMENU ItemMenu;  // the menu or submenu that holds the item
  uint16_t ItemPosition;
  uint16_t ItemId;
  char ItemName[MenuItemNameBytes];
};

struct MenuItemTable {
  MenuItemRecord Items[MenuItemTableSize];
  int Count;  // 0..128
};

// Called with the ID of a chosen item; the name callback also gets its text.
using MenuCommandCallbackFn = void (*)(uint16_t itemId);
using MenuCommandNameCallbackFn = void (*)(const char* itemName, uint16_t itemId);
