// What the main window shows of a stored save: the game's undertale.ini in
// the stored save's folder, section General, keys Name, Love and Time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace core {

struct SaveSummary {
    // False when the name fails the name rule or the stored save holds no
    // undertale.ini file; nothing else is read then.
    bool found = false;
    // The label texts, in the order they are read; reading stops at the
    // first failure, so a value is present only when all before it are.
    std::optional<std::string> name;   // "Name:<Name>"
    std::optional<std::string> level;  // "Lv:<first four characters of Love>"
    std::optional<std::string> time;   // "Time: <Time as a number>"
    // What ended the reading early: a broken file, a missing section or
    // key, a Time that is not a number.
    std::optional<Error> error;
};

// Double quotes are removed at both ends of every value before use.
SaveSummary read_save_summary(const std::filesystem::path& save_store, std::string_view save_name);

// The same for a save folder given by its path (a kept state in history/),
// with no name to check.
SaveSummary read_folder_summary(const std::filesystem::path& folder);

}  // namespace core
