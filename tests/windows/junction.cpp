#include "tests/windows/junction.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// The reparse data of a junction (a mount point), as FSCTL_SET_REPARSE_POINT
// takes it; MinGW's headers leave the structure to the driver kit.
struct MountPointReparse {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    WCHAR names[1024];
};

// The Unix path of a Windows path under Wine, or nothing elsewhere.
std::string unix_path_of(const fs::path& path) {
    using ToUnix = char*(__cdecl*)(LPCWSTR);
    const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (to_unix == nullptr) {
        return {};
    }
    char* unix_path = to_unix(path.c_str());
    if (unix_path == nullptr) {
        return {};
    }
    std::string result = unix_path;
    ::HeapFree(::GetProcessHeap(), 0, unix_path);
    return result;
}

bool run_unix_program(const wchar_t* program, std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return true;
}

}  // namespace

bool make_junction(const fs::path& junction, const fs::path& target) {
    fs::create_directory(junction);
    HANDLE folder =
        ::CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const WORD bytes = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    MountPointReparse data{};
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substitute_offset = 0;
    data.substitute_length = bytes;
    data.print_offset = static_cast<WORD>(bytes + sizeof(WCHAR));
    data.print_length = 0;
    std::memcpy(data.names, substitute.c_str(), bytes);
    // The names, each with its terminating null, after the four offsets.
    data.data_length = static_cast<WORD>(4 * sizeof(WORD) + bytes + 2 * sizeof(WCHAR));
    DWORD returned = 0;
    const bool made = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &data,
                                        data.data_length + 8, nullptr, 0, &returned, nullptr);
    ::CloseHandle(folder);
    if (made) {
        return true;
    }
    const std::string unix_target = unix_path_of(target);
    const std::string unix_junction = unix_path_of(junction);
    fs::remove(junction);
    if (unix_target.empty() || unix_junction.empty()) {
        return false;
    }
    // Wine hands a Unix program its command line split at blanks, quotes
    // and all; the tests' folders hold no blank.
    run_unix_program(L"Z:\\bin\\ln", L"ln -s " + fs::path(unix_target).wstring() + L" " +
                                         fs::path(unix_junction).wstring());
    // Wine does not wait for a Unix process through its handle.
    for (int tries = 0; tries < 100 && !platform::is_link(junction); ++tries) {
        ::Sleep(50);
    }
    return platform::is_link(junction);
}

void remove_junction(const fs::path& junction) {
    if (!platform::is_link(junction) || ::RemoveDirectoryW(junction.c_str())) {
        return;
    }
    // Wine refuses to remove its Unix link itself.
    const std::string unix_junction = unix_path_of(junction);
    if (unix_junction.empty() ||
        !run_unix_program(L"Z:\\bin\\rm", L"rm " + fs::path(unix_junction).wstring())) {
        return;
    }
    for (int tries = 0; tries < 100 && platform::is_link(junction); ++tries) {
        ::Sleep(50);
    }
}
