// The rebuild after a display or device loss: every DirectDraw and
// Direct3D object, the screens, the 2D surfaces' images, the mask screen
// and the fonts are let go and made again, then the graphs' pixels are put
// back by the restore function. No handle changes.
#pragma once

// Puts the graphs' pixels back after a rebuild; its result is not used.
using RestoreFunctionFn = int (*)();

// The whole rebuild, in its fixed order. Nothing before DirectDraw is up. 0.
int RebuildGraphicsAfterLoss();
// Fonts made again, every live graph marked for reload, then the restore
// function. 0.
int RestoreFontsAndGraphs();
int SetRestoreFunction(RestoreFunctionFn function);  // null selects ReloadMarkedGraphs; 0
int HasRestoreFunction();                            // 1 once one is set
// The default restore function: each marked graph reloaded from the file
// and directory it was loaded from, one decode for consecutive graphs of a
// file. The result of putting the file layer's directory back.
int ReloadMarkedGraphs();

// 1 while a rebuild runs: waits must not pump messages then.
int GetGraphicsRebuildRunning();
// A display change seen while a rebuild runs is kept and posted to the
// main window once the rebuild is over. 0.
int DeferDisplayChange();
