// Seam between CloseHandle and the file layer: file handles are closed by
// the file layer, every other kernel object by the synchronisation layer.
#pragma once

#include "host/WinTypes.h"

// Closes the handle and returns true when it is an open file; false for any
// other handle.
bool HostCloseFileHandle(HANDLE handle);
