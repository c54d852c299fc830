/*
 * Points ComSpec at the recording shell for a test, keeps the earlier values of it and the shell's
 * two variables to put back, and parses the shell's record file into one key-value map per start.
 */
#include "tests/windows/shell_record.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fstream>
#include <sstream>

namespace {

// Returns nothing only when the variable is unset; a value too long for the buffer (length 32768
// or more) reads as empty, as an empty value does.
std::optional<std::wstring> variable(const std::wstring& name) {
    wchar_t buffer[32768];
    ::SetLastError(0);
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer, 32768);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    return std::wstring(buffer, length < 32768 ? length : 0);
}

std::wstring widened(const char* text) {
    std::wstring wide;
    for (const char* c = text; *c != '\0'; ++c) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    return wide;
}

}  // namespace

RecordingShell::RecordingShell(const std::filesystem::path& record_file, const char* mode)
    : record_file_(record_file) {
    // The variables are saved before any is set, so the destructor can delete those that were
    // unset.
    for (const wchar_t* name : {L"ComSpec", L"FENNOWICK_SHELL_RECORD", L"FENNOWICK_SHELL_MODE"}) {
        previous_[name] = variable(name);
    }
    ::SetEnvironmentVariableW(L"ComSpec",
                              std::filesystem::path(RECORDING_SHELL_PATH).make_preferred().c_str());
    ::SetEnvironmentVariableW(L"FENNOWICK_SHELL_RECORD", record_file.c_str());
    set_mode(mode);
}

RecordingShell::~RecordingShell() {
    for (const auto& [name, value] : previous_) {
        ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
}

void RecordingShell::set_mode(const char* mode) {
    ::SetEnvironmentVariableW(L"FENNOWICK_SHELL_MODE", widened(mode).c_str());
}

// A blank line ends a record, and repeated blank lines add no empty records. Lines without ": "
// are ignored, and a last record with no blank line after it is dropped.
std::vector<ShellRecord> RecordingShell::records() const {
    std::ifstream in(record_file_, std::ios::binary);
    std::vector<ShellRecord> records;
    ShellRecord current;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            if (!current.empty()) {
                records.push_back(current);
            }
            current.clear();
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            current[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return records;
}

bool process_ended(unsigned long pid, unsigned milliseconds) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    // A process that cannot be opened counts as ended.
    if (process == nullptr) {
        return true;
    }
    const bool ended = ::WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}
