#include "core/LibraryStartup.h"

// Placeholders until start-up is built.
int InitLibraryUnlocked() { return 0; }
int EndLibraryUnlocked() { return 0; }
