// The on-screen log: up to 80 lines of text drawn over the screen with the
// library's own font when the picture is presented.
#pragma once

// -1 while DirectDraw or the main window is missing; 0 otherwise.
int InitScreenLog();
int EndScreenLog();  // releases the font; 0
// The operations below start the log first when it is not started, and do
// nothing (0) when that fails.
int EnsureScreenLogFont();
int NewScreenLogLine();
int PutScreenLogChar(const char* character);  // bytes taken: 1 or 2
int PrintToScreenLog(const char* text);
int ResetScreenLogText();
int DrawScreenLog();
int GetScreenLogShown();
int ClearScreenLogUnlocked();
