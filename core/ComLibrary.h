// COM for the platform objects the library makes; started once per start-up.
#pragma once

// 0, or -1 when this library already started COM or CoInitialize fails.
int InitComLibrary();
// 0, or -1 when this library had not started COM.
int EndComLibrary();
