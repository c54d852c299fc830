#include "tests/windows/holding_program.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/utf8_path.h"

HoldingProgram::HoldingProgram(const std::filesystem::path& file,
                               std::chrono::milliseconds how_long) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!::CreatePipe(&reader, &writer, &inherit, 0)) {
        ADD_FAILURE() << "cannot make a pipe: " << ::GetLastError();
        return;
    }
    ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer;
    startup.hStdError = writer;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + std::filesystem::path(HOLD_FILE_PATH).native() + L"\" \"" +
                        file.native() + L"\" " + std::to_wstring(how_long.count());
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    ::CloseHandle(writer);
    if (!started) {
        ::CloseHandle(reader);
        ADD_FAILURE() << "cannot start " << HOLD_FILE_PATH << ": " << ::GetLastError();
        return;
    }
    ::CloseHandle(process.hThread);
    process_ = process.hProcess;
    // "held" once the file is open; the pipe's end otherwise.
    std::string said;
    char buffer[64];
    DWORD got = 0;
    while (said.find('\n') == std::string::npos &&
           ::ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        said.append(buffer, got);
    }
    since_ = std::chrono::steady_clock::now();
    ::CloseHandle(reader);
    EXPECT_TRUE(said.starts_with("held")) << core::utf8_from_path(file) << ": " << said;
}

HoldingProgram::~HoldingProgram() {
    wait();
    if (process_ != nullptr) {
        ::CloseHandle(static_cast<HANDLE>(process_));
    }
}

void HoldingProgram::wait() {
    if (process_ != nullptr) {
        ::WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
    }
}
