/*
 * Starts hold_file.exe without a window, with its output piped back, and returns only after its
 * first line arrives; since() is then stamped, and the destructor waits for it to end before
 * closing its handle.
 */
#include "tests/windows/holding_program.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf8_path.h"
#include "tests/windows/piped_program.h"

HoldingProgram::HoldingProgram(const std::filesystem::path& file,
                               std::chrono::milliseconds how_long, Sharing sharing) {
    const auto started = start_piped(
        L"\"" + std::filesystem::path(HOLD_FILE_PATH).native() + L"\" \"" + file.native() + L"\" " +
            std::to_wstring(how_long.count()) + (sharing == Sharing::read ? L" read" : L""),
        CREATE_NO_WINDOW);
    // A failed start leaves process_ null, so wait() and the destructor do nothing.
    if (!started) {
        return;
    }
    process_ = started->process;
    // "held" once the file is open; the pipe's end otherwise.
    std::string said;
    char buffer[64];
    DWORD got = 0;
    // Reads up to 64 bytes at a time until a newline arrives, or ReadFile fails or returns nothing
    // at the pipe's end.
    while (said.find('\n') == std::string::npos &&
           ::ReadFile(started->output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        said.append(buffer, got);
    }
    since_ = std::chrono::steady_clock::now();
    ::CloseHandle(started->output);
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
