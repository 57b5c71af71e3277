// Making key inputs is not among the library's entry points: tests make
// them here.
#pragma once

struct KeyInputLimits {
  int MaxLength;
  int CancelAllowed;
  int SingleByteOnly;
  int DigitsOnly;
};

// Fills a free slot with `text` (cut to MaxLength on a character boundary)
// and the cursor, and makes it the active key input. The handle, or -1.
int MakeKeyInputForTest(const char* text, int cursor, const KeyInputLimits& limits);
