// Seam between CloseHandle and the file layer: file handles are closed by
// the file layer, every other kernel object by the synchronisation layer.
#pragma once

#include <cstdint>

#include "host/WinTypes.h"

// Closes the handle and returns true when it is an open file; false for any
// other handle.
bool HostCloseFileHandle(HANDLE handle);

// Files the platform's own components keep open without sharing their
// deletion (a movie being played): DeleteFileA refuses them while held, as
// the platform does. Each hold needs its release.
void HostHoldFileAgainstDelete(uint64_t device, uint64_t inode);
void HostReleaseFileAgainstDelete(uint64_t device, uint64_t inode);
