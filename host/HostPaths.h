// Windows-form paths (Shift-JIS, drive letter, '\' or '/') mapped onto the
// POSIX file system, and back. Only the host file layer and tests use this.
#pragma once

#include <string>

// The one drive this host has; every absolute path lives on it.
constexpr char HostDriveLetter = 'C';

// Strict code-page conversion of names: false for bytes that do not convert.
bool HostNameToUtf8(const std::string& cp932, std::string* utf8);
bool HostNameToCp932(const std::string& utf8, std::string* cp932);

// Windows-form name to the POSIX path that exists, each component matched
// case-insensitively when its exact case does not exist. Components after
// the first missing one are taken as given. Relative names stay relative.
// False for an empty name, another drive, or a name that does not convert.
bool HostWindowsToPosixPath(const char* windowsName, std::string* posix);

// Whether folder listings are kept between lookups (on by default; a kept
// listing is used only while its folder is unchanged). When and what is
// kept depends on the clock, so a run that must repeat itself exactly, such
// as the fuzz step of the tests, switches it off.
void HostKeepFolderListings(bool keep);

// Absolute POSIX path to its Windows form "C:\...", Shift-JIS.
bool HostPosixToWindowsPath(const std::string& posix, std::string* windowsName);

// The process's current folder in Windows form.
bool HostCurrentWindowsDirectory(std::string* windowsName);

// Absolute Windows form of a name, "." and ".." resolved as text (the file
// system is not consulted). False for an empty name.
bool HostFullWindowsPath(const char* windowsName, std::string* full);
