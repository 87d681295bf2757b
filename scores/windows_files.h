#pragma once

// What the Windows twins of score_store.cpp and score_location.cpp share:
// paths as the system's wide strings, and its errors as the C library's
// error numbers, which score_file.cpp turns into the game's messages.
#include <windows.h>

#include <string>

namespace kalvoren {

// The game keeps paths in UTF-8; the system's calls take UTF-16.
std::wstring widePath(const std::string& path);
std::string narrowPath(const std::wstring& path);

// The error number for the system's error code, as the POSIX call would
// have set it.
int errorNumberFor(DWORD error);

// errorNumberFor(GetLastError()), also left in errno.
int lastError();

// A path that names its folder from a drive or a share, not from the
// working directory.
bool isAbsolutePath(const std::string& path);

}  // namespace kalvoren
