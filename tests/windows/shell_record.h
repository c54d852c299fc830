// The records recording_shell.exe writes, one per start, and the shell set
// up for a test: ComSpec pointing at it, its record file and its mode, all
// put back as they were when the object goes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One start of the shell: "command line", "working folder",
// "NoDefaultCurrentDirectoryInExePath", "console processes",
// "console window", "pid" and, where it started one, "holder".
using ShellRecord = std::map<std::string, std::string>;

class RecordingShell {
public:
    // Records into `record_file`; `mode` as recording_shell.cpp has it.
    RecordingShell(const std::filesystem::path& record_file, const char* mode);
    ~RecordingShell();
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;

    void set_mode(const char* mode);
    std::vector<ShellRecord> records() const;

private:
    std::filesystem::path record_file_;
    std::map<std::wstring, std::optional<std::wstring>> previous_;
};

// Whether the process `pid` has ended (or never was), waiting up to
// `milliseconds` for it.
bool process_ended(unsigned long pid, unsigned milliseconds);
