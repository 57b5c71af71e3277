// The display layer's log pieces: a formatted text written as it stands,
// without the line end WriteAppLogFormat adds, so several pieces can make
// one line and a text that ends in "\n" is not followed by an empty line.
#pragma once

int WriteAppLogPiece(const char* format, ...) __attribute__((format(printf, 1, 2)));  // -1
