// Absolute paths and path splitting (Windows form, Shift-JIS aware: the
// second byte of a two-byte character is never taken for a separator).
// Both separators "\" and "/" are understood.
#pragma once

constexpr int FullPathBufferSize = 260;           // ResolveFullPath's output
constexpr int UpperCaseFullPathBufferSize = 256;  // ResolveUpperCaseFullPath's output

// The absolute form of path against base (null: the file-access layer's
// current directory); a null path gives the base. "." and ".." components are
// applied, ".." never removing the drive; the last component is appended as it
// is. -1 for an empty component before a separator, or when the result would
// not fit FullPathBufferSize bytes (terminator included).
int ResolveFullPath(const char* path, char* output, const char* base);

// The same against the process's current directory, upper-cased (a-z only,
// two-byte characters unchanged), with backslashes only. -1 as above, or
// when the result would not fit UpperCaseFullPathBufferSize bytes.
int ResolveUpperCaseFullPath(const char* path, char* output);

// Splits at the last "\", "/" or ":". The name gets what follows it (the
// whole path when there is none), the directory what precedes it. Either
// output may be null. -1 when the path is not shorter than 260 bytes.
int SplitFilePath(const char* path, char* name, char* directory);
