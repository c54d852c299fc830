// For tests: folder moves that fail as they fail on Windows while another
// program holds a file inside the folder open. Wine never refuses such a
// move and Linux has no such lock, so the tests make the refusal here; the
// folder moves of folders_swap_linux.cpp and folders_swap_windows.cpp ask
// before each attempt.
#pragma once

#include <filesystem>
#include <optional>

namespace platform::faults {

enum class HeldFile {
    sharing_violation,  // Windows: ERROR_SHARING_VIOLATION
    access_denied,      // Windows: ERROR_ACCESS_DENIED
};

// The next `times` attempts to move `folder` (a rename from or to it, or a
// swap with it) fail as if a file in it were held open; Linux reports EBUSY.
// Zero times ends it. Counts start again from zero.
void hold_folder(const std::filesystem::path& folder, int times,
                 HeldFile how = HeldFile::sharing_violation);

// How many attempts were refused since the last hold_folder.
int refused_moves();

// For the platform's folder moves: whether this attempt is to fail, and how.
std::optional<HeldFile> refuse_move(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

}  // namespace platform::faults
