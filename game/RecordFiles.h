// The platform file calls the win/loss record needs beyond the C run-time's
// buffered files: opens that never block and take regular files only, and
// the lock a writer holds on its temporary file while it writes.
#pragma once

#include <cstdio>
#include <string>

// The file for reading when it is a regular file (a link to one counts);
// null when it is missing or anything else (a FIFO, a device, a folder).
// Never waits for a writer at the other end.
std::FILE* OpenRegularFileForReading(const char* name);

// How a name stands for being replaced by a new regular file.
enum class ReplaceCheck { Absent, Writable, Refused };
ReplaceCheck CheckReplaceable(const char* name);

// A new file under `name`, made here (a name that exists, a link included,
// is refused), open for writing with the writer's lock held until it is
// closed. Null when it cannot be made or was taken away before the lock.
std::FILE* CreateLockedFile(const char* name);

// Removes `name` when it is a regular file (never through a link) whose
// writer's lock can be taken: a writer that died left it. A file a live
// writer holds stays.
void RemoveIfStale(const std::string& name);
