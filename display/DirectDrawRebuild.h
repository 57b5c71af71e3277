// The pieces a rebuild of the DirectDraw layer is made of: the object, the
// display mode, the 8-bit palette, the images of the 2D surfaces' data and
// the window clipper, each let go and made again. The restore after a
// display or device loss runs them in its own order, some of them twice, so
// each is harmless when run again; the later screen-mode change uses the
// clipper's pair. Each returns 0.
#pragma once

int ReleaseDirectDrawObject();
// Nothing while the object exists. A new object that cannot be made is a
// fatal stop; then the mode, the 2D surfaces' images and the clipper again.
int RecreateDirectDrawObject();
// Full screen with a mode of the library's in force: the desktop's again.
int RevertDisplayModeForRebuild();
int ReapplyDisplayMode();  // the mode of the fields, on the desktop as it is
int ReleaseScreenPaletteForRebuild();
// 8-bit screens only: a new palette with the entries in use before.
int RecreateScreenPalette();
int ReleaseAllSurface2DSurfaces();   // the records stay; nothing without the object
int RecreateAllSurface2DSurfaces();  // images made again, colour keys applied
int ReleaseScreenClipper();
// A clipper for the main window, unless one exists; failing is a fatal stop.
int RecreateScreenClipper();
