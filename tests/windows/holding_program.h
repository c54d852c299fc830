// Another program holding a file open for a while, as a virus scanner, the
// search indexer or a sync client does (hold_file.exe: shared for reading
// and writing, or for reading alone; never for deleting). Wine keeps share modes between
// processes, so what the launcher meets is what it meets on Windows.
#pragma once

#include <chrono>
#include <filesystem>

class HoldingProgram {
public:
    enum class Sharing {
        read_and_write,  // a scanner or indexer: renames and deletes refused
        read,            // a backup tool: opens for writing refused as well
    };

    // Returns once hold_file.exe holds `file`, which it lets go `how_long`
    // later. A file that does not open fails the test.
    HoldingProgram(const std::filesystem::path& file, std::chrono::milliseconds how_long,
                   Sharing sharing = Sharing::read_and_write);
    // Waits for the program to let go and end.
    ~HoldingProgram();
    HoldingProgram(const HoldingProgram&) = delete;
    HoldingProgram& operator=(const HoldingProgram&) = delete;

    // Waits until the file is let go.
    void wait();
    // When it holds the file since.
    std::chrono::steady_clock::time_point since() const { return since_; }

private:
    void* process_ = nullptr;
    std::chrono::steady_clock::time_point since_;
};
