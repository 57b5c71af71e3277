// What the font layer does not build yet, and the core uses: string
// measuring.
//
// Until string drawing is built, FontSeams.cpp stands in and reports every
// call to SeamCalls.
#pragma once

// Width in pixels of `length` bytes of `text` (-1 = all of it) in the font.
int MeasureStringWithFont(const char* text, int length, int font, int verticalFlag);
