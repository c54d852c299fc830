// A program of the tests started with its standard output and error on a
// pipe, for reading what it says.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>

struct PipedProgram {
    HANDLE process = nullptr;  // the caller waits for it and closes it
    HANDLE output = nullptr;   // the pipe's end to read; the caller closes it
};

// Starts `command_line` (the program's quoted path, then its arguments).
// Nothing, having failed the test, when it cannot start.
std::optional<PipedProgram> start_piped(std::wstring command_line, DWORD flags = 0);
