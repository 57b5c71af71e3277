// The in-memory menu tree.
#include <gtest/gtest.h>

#include <cstring>

#include "host/HostMenu.h"

namespace {

// Builds small menus with the Win32 calls and reads them back by position, by command id and
// through the submenu links. Before a read the tests set cbSize and fMask in a MENUITEMINFOA; cch
// then goes in as the buffer's size and comes out as the text's length, so it must be set again
// before the next read.
TEST(HostMenuTest, ItemInfoReadsTypeTextAndSubmenus) {
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(popup, MF_STRING, 11, "Open"));
  ASSERT_TRUE(AppendMenuA(bar, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<uintptr_t>(popup), "File"));
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(GetSubMenu(bar, 1), popup);

  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE;
  ASSERT_TRUE(GetMenuItemInfoA(bar, 0, TRUE, &info));
  EXPECT_EQ(info.fType & MFT_SEPARATOR, MFT_SEPARATOR);

  char text[128];
  // Clearing the struct leaves dwTypeData null and cch 0, which makes the next read a query for
  // the length.
  info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE | MIIM_ID | MIIM_SUBMENU;
  ASSERT_TRUE(GetMenuItemInfoA(bar, 1, TRUE, &info));
  EXPECT_EQ(info.cch, 4u);  // no buffer: the length
  info.dwTypeData = text;
  // The query left 4 here, which would hold only "Fil" and the terminator.
  info.cch = sizeof text;
  ASSERT_TRUE(GetMenuItemInfoA(bar, 1, TRUE, &info));
  EXPECT_STREQ(text, "File");
  EXPECT_EQ(info.hSubMenu, popup);

  // By command the search goes into submenus.
  info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE;
  info.dwTypeData = text;
  info.cch = sizeof text;
  ASSERT_TRUE(GetMenuItemInfoA(bar, 11, FALSE, &info));
  EXPECT_STREQ(text, "Open");

  // SetMenuItemInfoA hangs a new submenu on an item.
  HMENU sub = CreateMenu();
  info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_SUBMENU;
  info.hSubMenu = sub;
  ASSERT_TRUE(SetMenuItemInfoA(popup, 0, TRUE, &info));
  EXPECT_EQ(GetSubMenu(popup, 0), sub);

  // The popup hangs on bar and sub on the popup, so one call destroys all three.
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(popup));  // the whole tree goes
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_EQ(GetMenuItemCount(bar), -1);
}

TEST(HostMenuTest, TextIsCutOnACharacterBoundary) {
  HMENU menu = CreateMenu();
  // "ab" then two two-byte characters: a cut at 3 bytes keeps "ab" only.
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 1, "ab\x82\xA0\x82\xA2"));
  char text[8];
  // Filled so that the terminator has to come from the call.
  std::memset(text, 'x', sizeof text);
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE;
  info.dwTypeData = text;
  info.cch = 4;  // room for 3 bytes
  ASSERT_TRUE(GetMenuItemInfoA(menu, 0, TRUE, &info));
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(info.cch, 2u);
  // Room for 4 bytes: "ab" and one whole two-byte character.
  info.cch = 5;
  ASSERT_TRUE(GetMenuItemInfoA(menu, 0, TRUE, &info));
  EXPECT_STREQ(text, "ab\x82\xA0");
  DestroyMenu(menu);
}

}  // namespace
