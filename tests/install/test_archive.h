// Writes ZIP archives for the install tests, hostile ones included: names
// are stored exactly as given.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TestEntry {
    std::string name;     // stored as is; a folder's name ends in "/"
    std::string content;  // ignored for folders
    bool utf8 = false;    // flag the name as UTF-8 (else it is code page 437)
    bool link = false;    // marked as a Unix symbolic link to `content`
    bool stored = false;  // kept uncompressed, so its bytes can be found in the file
};

void write_test_archive(const std::filesystem::path& archive,
                        const std::vector<TestEntry>& entries);

// Flips one byte of the first occurrence of `bytes` in the file.
void corrupt_file_at(const std::filesystem::path& file, const std::string& bytes);
