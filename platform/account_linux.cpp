// The account, the game's live save folder and the program's own folder on
// Linux, where the game runs through Wine: its folder lies inside the Wine
// prefix.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_support.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using posix::environment_value;
using posix::system_message;

struct UserEntry {
    std::string name;
    std::string home;
};

// Looks up the effective user id with getpwuid_r, starting from the size sysconf suggests or from
// 1024 bytes; the fields are copied out before the buffer goes, and a null name or home becomes an
// empty string.
std::expected<UserEntry, std::string> current_user_entry() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error_number =
            ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles while it is too small (1024, 2048 and so on), but stops growing at 1
        // MiB; an ERANGE at that size falls through to the error below.
        if (error_number == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error_number == EINTR) {
            continue;
        }
        if (error_number != 0) {
            return std::unexpected("cannot read the user database: " +
                                   system_message(error_number));
        }
        // Success with no result means the id has no entry at all.
        if (found == nullptr) {
            return std::unexpected("no user database entry for user id " +
                                   std::to_string(::geteuid()));
        }
        return UserEntry{entry.pw_name != nullptr ? entry.pw_name : "",
                         entry.pw_dir != nullptr ? entry.pw_dir : ""};
    }
}

// WINEPREFIX wins; otherwise the home from HOME or the user database, and with neither of them the
// prefix is /.wine.
fs::path wine_prefix() {
    const std::string prefix = environment_value("WINEPREFIX");
    if (!prefix.empty()) {
        return prefix;
    }
    std::string home = environment_value("HOME");
    if (home.empty()) {
        if (auto entry = current_user_entry()) {
            home = entry->home;
        }
    }
    if (home.empty()) {
        home = "/";
    }
    return fs::path(home) / ".wine";
}

}  // namespace

std::expected<std::string, std::string> account_name() {
    auto entry = current_user_entry();
    if (!entry) {
        return std::unexpected(entry.error());
    }
    // An empty name is an error here, so an empty string is never returned as the account.
    if (entry->name.empty()) {
        return std::unexpected(std::string("the user database holds no name for this account"));
    }
    return entry->name;
}

// The account is one path element under the prefix, as in
// $HOME/.wine/drive_c/users/<account>/AppData/Local/UNDERTALE.
fs::path live_save_folder(std::string_view account) {
    return wine_prefix() / "drive_c" / "users" / fs::path(std::string(account)) / "AppData" /
           "Local" / "UNDERTALE";
}

std::optional<fs::path> local_app_data_folder() { return std::nullopt; }

// Byte for byte, so the comparison is case-sensitive.
bool same_path_text(const fs::path& a, const fs::path& b) { return a.native() == b.native(); }

std::optional<fs::path> program_folder() {
    std::error_code error;
    // The kernel's link to this process's executable; the folder is its parent.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) {
        return std::nullopt;
    }
    return program.parent_path();
}

}  // namespace platform
