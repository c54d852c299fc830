/*
 * Starts a test program with its standard output and error both on the write end of one pipe, and
 * returns the process handle with the pipe's read end.
 */
#include "tests/windows/piped_program.h"

#include <gtest/gtest.h>

#include "core/utf8_path.h"

std::optional<PipedProgram> start_piped(std::wstring command_line, DWORD flags) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    // Both ends are made inheritable here; the read end loses that right next, so only the write
    // end reaches the child.
    if (!::CreatePipe(&reader, &writer, &inherit, 0)) {
        ADD_FAILURE() << "cannot make a pipe: " << ::GetLastError();
        return std::nullopt;
    }
    ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer;
    startup.hStdError = writer;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                          flags, nullptr, nullptr, &startup, &process);
    ::CloseHandle(writer);
    // The parent's write end is already closed, so reading the pipe ends once every copy the child
    // holds is closed.
    if (!started) {
        ::CloseHandle(reader);
        ADD_FAILURE() << "cannot start " << core::utf8_from_path(command_line) << ": "
                      << ::GetLastError();
        return std::nullopt;
    }
    ::CloseHandle(process.hThread);
    return PipedProgram{process.hProcess, reader};
}
