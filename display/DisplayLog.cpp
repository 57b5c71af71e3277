/*
 * Formats into a local buffer of 1024 bytes and returns what WriteAppLog gives back.
 */
#include "display/DisplayLog.h"

#include <cstdarg>

#include "core/AppLog.h"
#include "core/StringRoutines.h"

int WriteAppLogPiece(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  FormatStringV(text, sizeof text, format, args);
  va_end(args);
  return WriteAppLog(text);
}
