// The account and the game's live save folder on Windows.
#include "platform/platform.h"
#include "platform/win32_support.h"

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

}  // namespace platform
