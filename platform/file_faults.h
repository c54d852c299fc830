// For tests: file operations refused as Windows refuses them while another
// program holds a file open (a virus scanner right after a write, the
// search indexer, a sync or backup client). Wine keeps share modes between
// processes, so a second program can hold a file there, but it never
// refuses a folder's move while a file inside is open, and Linux has no
// such holds at all: the tests make the refusals here, with exact counts.
// Every file operation of the platform layer that a held file can refuse
// asks before each of its attempts; a refusal made here is a held file's,
// tried again as one (platform/held_retry.h). An access list that refuses
// a file for good, which Wine does not enforce, is made here too.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform::faults {

enum class HeldFile {
    sharing_violation,  // Windows: ERROR_SHARING_VIOLATION
    lock_violation,     // Windows: ERROR_LOCK_VIOLATION
    access_denied,      // Windows: ERROR_ACCESS_DENIED
};                      // Linux: EBUSY for each

// The operations a hold refuses, any of them together.
enum Operation : unsigned {
    open = 1,     // a file opened to read or to write
    rename = 2,   // a rename from or to the path that replaces nothing; a swap
    replace = 4,  // a file renamed over another
    remove = 8,   // a delete
};
inline constexpr unsigned every_operation = open | rename | replace | remove;

// The next `times` attempts of the operations `on` that name `path` (either
// side of a rename) fail as if another program held it open. Holds on
// several paths stand side by side; a new hold on a path replaces its old
// one, and zero times ends it.
void hold(const std::filesystem::path& path, int times, HeldFile how = HeldFile::sharing_violation,
          unsigned on = every_operation);

// From now on `path` is refused for good, as access lists that deny this
// account every access to it, and deleting it from its folder, refuse it on
// Windows: each operation on it (either side of a rename) fails with access
// denied, and the check that tells such a refusal from a held file's reads
// the lists so.
// The Windows layer only; release_all ends it.
void deny_access(const std::filesystem::path& path);

// Wine makes no reparse points but links: `path` itself reads as a
// reparse point of `tag` (a cloud file's placeholder, say) to the Windows
// file code until release_all; a tag of 0 ends it.
void tag_as_reparse_point(const std::filesystem::path& path, std::uint32_t tag);
std::optional<std::uint32_t> pretended_reparse_tag(const std::filesystem::path& path);

// Ends every hold, denial and pretended tag, and counts from zero again.
void release_all();

// How many attempts were refused, held or denied, since the last
// release_all.
int refused();

// The step of the pauses between attempts (25 ms: the nth pause is n
// steps); a test that makes its refusals here needs no pauses. Returns the
// step set before.
std::chrono::milliseconds set_pause_step(std::chrono::milliseconds step);
std::chrono::milliseconds pause_step();

// For the platform's file operations: whether this attempt is to fail, and
// how. `other` is a rename's or a swap's second path.
std::optional<HeldFile> refuse(Operation operation, const std::filesystem::path& path,
                               const std::filesystem::path& other = {});

// For the Windows layer: whether an attempt on `path` (and `other`) is
// denied by deny_access; a denied attempt counts as refused.
bool deny(const std::filesystem::path& path, const std::filesystem::path& other = {});

// For the Windows layer's access check: whether deny_access names `path`.
bool access_denied(const std::filesystem::path& path);

}  // namespace platform::faults
