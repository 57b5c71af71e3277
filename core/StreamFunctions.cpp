/*
 * Offers one shared function table for files and one for memory streams, both handed out by
 * pointer and therefore changeable by callers.
 */
#include "core/StreamFunctions.h"

#include "core/FileAccess.h"
#include "core/MemoryStream.h"

namespace {

// The order must follow the fields of StreamFunctions: several share a signature, so swapped
// entries would still compile.
constexpr StreamFunctions FileStreamSet = {TellFileAccess,   SeekFileAccess,      ReadFileAccess,
                                           GetFileAccessEof, CheckFileAccessIdle, CloseFileAccess};
constexpr StreamFunctions MemoryStreamSet = {TellMemoryStream,   SeekMemoryStream,
                                             ReadMemoryStream,   GetMemoryStreamEof,
                                             CheckMemoryStreamIdle, CloseMemoryStream};

StreamFunctions FileStreamTable = FileStreamSet;
StreamFunctions MemoryStreamTable = MemoryStreamSet;

}  // namespace

StreamFunctions* GetFileStreamFunctions() { return &FileStreamTable; }
StreamFunctions* GetMemoryStreamFunctions() { return &MemoryStreamTable; }

// Undoes changes made to the shared tables; StreamRecord copies keep their entries.
void FillStreamFunctionTables() {
  FileStreamTable = FileStreamSet;
  MemoryStreamTable = MemoryStreamSet;
}
