// The account, its folders and the program's own folder on Windows.
#include "platform/win32_support.h"
// After <windows.h> (win32_support.h), which these need first.
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "platform/platform.h"

namespace platform {

namespace fs = std::filesystem;
using win32::system_message;
using win32::utf8_from_wide;
using win32::wide_from_utf8;

std::expected<std::string, std::string> account_name() {
    // UNLEN (256) characters and the terminating null.
    wchar_t buffer[257];
    DWORD length = 257;
    if (!::GetUserNameW(buffer, &length)) {
        return std::unexpected("cannot read the account name: " + system_message(::GetLastError()));
    }
    const std::string name = utf8_from_wide(std::wstring_view(buffer, length > 0 ? length - 1 : 0));
    if (name.empty()) {
        return std::unexpected(std::string("the system gives no name for this account"));
    }
    return name;
}

fs::path live_save_folder(std::string_view account) {
    return fs::path(L"C:\\Users\\" + wide_from_utf8(account, false) +
                    L"\\AppData\\Local\\UNDERTALE");
}

std::optional<fs::path> local_app_data_folder() {
    // KF_FLAG_DONT_VERIFY: the folder is given even before anything made it.
    PWSTR folder = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder);
    std::optional<fs::path> found;
    if (SUCCEEDED(result) && folder != nullptr && *folder != L'\0') {
        found = fs::path(folder);
    }
    // Freed whether or not the call succeeded, as its documentation asks.
    ::CoTaskMemFree(folder);
    return found;
}

bool same_path_text(const fs::path& a, const fs::path& b) {
    const std::wstring& left = a.native();
    const std::wstring& right = b.native();
    return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

std::optional<fs::path> program_folder() {
    // GetModuleFileNameW cuts a longer path to the buffer and says so only
    // by filling it: the buffer grows until the path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            return fs::path(std::wstring(buffer.data(), length)).parent_path();
        }
        if (buffer.size() >= 32768) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
