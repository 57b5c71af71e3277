// Private temporary files: a new name of 64 random bits made and opened in
// one step, readable and writable by the owner only.
#pragma once

#include <cstdint>

#include "host/WinTypes.h"

// Creates "<folder><prefix><16 hex digits>.tmp" (folder ends with a
// separator; up to three bytes of the prefix are used) with exclusive
// creation and owner-only permissions, open for writing. The full name goes
// to `name` (MAX_PATH bytes). Null when the folder refuses the file or no
// free name turns up in a bounded number of draws.
HANDLE HostCreateTempFile(const char* folder, const char* prefix, char* name);

// The source of the name's random bits; null restores the kernel's. For
// tests that need to know the names drawn.
void HostSetTempNameSource(uint64_t (*source)());
