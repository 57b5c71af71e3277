// Text conversion at the host edge: the system speaks Shift-JIS (code page
// 932), Linux and SDL speak UTF-8.
#pragma once

#include <string>

// Invalid or unconvertible input becomes '?' so the edge never fails.
std::string Cp932ToUtf8(const std::string& text);
std::string Utf8ToCp932(const std::string& text);
