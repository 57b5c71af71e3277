// Library start-up and end.
#pragma once

int InitLibraryUnlocked();
int EndLibraryUnlocked();
