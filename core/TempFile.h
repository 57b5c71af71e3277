// A new empty file in the platform's temporary folder, for data that must be
// handed to a platform service by name.
#pragma once

#include "host/WinTypes.h"

// Opened for writing, not shared; its name begins with "tmp". The full name
// goes to the buffer (260 bytes) when one is given. Null on failure.
HANDLE CreateTempFile(char* nameBuffer);
