// The window menu's item table.
#pragma once

#include <cstdint>

#include "host/WinTypes.h"

constexpr int MenuItemTableSize = 128;
constexpr int MenuItemNameBytes = 128;

struct MenuItemRecord {
  HMENU ItemMenu;
  uint16_t ItemPosition;
  uint16_t ItemId;
  char ItemName[MenuItemNameBytes];
};

struct MenuItemTable {
  MenuItemRecord Items[MenuItemTableSize];
  int Count;
};

using MenuCommandCallbackFn = void (*)(HMENU menu, uint16_t itemId);
using MenuCommandNameCallbackFn = void (*)(const char* itemName, uint16_t itemId);
