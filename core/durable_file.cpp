#include "core/durable_file.h"

#include <string>
#include <system_error>

#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace {

// A leading dot hides the file on Linux; the game's own files (file0..file9,
// undertale.ini, system_information_*) never start with one nor carry the
// suffix.
constexpr std::string_view temporary_prefix = ".";
constexpr std::string_view temporary_suffix = ".fennowick-partial";

std::filesystem::path folder_of(const std::filesystem::path& target) {
    const std::filesystem::path parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

void remove_temporary(const std::filesystem::path& temporary) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(temporary, ignored))) {
        [[maybe_unused]] auto removed = platform::remove_entry(temporary);
    }
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    std::string name(temporary_prefix);
    name += utf8_from_path(target.filename());
    name += temporary_suffix;
    return target.parent_path() / path_from_utf8(name);
}

bool is_temporary_name(const std::filesystem::path& file_name) {
    const std::string name = utf8_from_path(file_name.filename());
    return name.size() > temporary_prefix.size() + temporary_suffix.size() &&
           name.starts_with(temporary_prefix) && name.ends_with(temporary_suffix);
}

TemporaryFile::TemporaryFile(const std::filesystem::path& target)
    : target_(target), path_(temporary_path_for(target)) {
    remove_temporary(path_);
}

TemporaryFile::~TemporaryFile() {
    if (!placed_) {
        remove_temporary(path_);
    }
}

platform::FileResult<void> TemporaryFile::put_in_place() {
    auto placed = platform::replace_file(path_, target_);
    placed_ = placed.has_value();
    return placed;
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    TemporaryFile temporary(target);
    if (auto written = platform::write_file_durably(temporary.path(), bytes); !written) {
        return fail(written.error().text);
    }
    if (auto placed = temporary.put_in_place(); !placed) {
        return fail(placed.error().text);
    }
    // The new content is in place; a failed flush only means the rename may
    // not survive a power loss, which the caller is told all the same.
    if (auto flushed = platform::flush_folder(folder_of(target)); !flushed) {
        return fail(flushed.error());
    }
    return {};
}

}  // namespace core
