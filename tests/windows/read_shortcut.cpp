// Prints what a shortcut (.lnk) holds, read through the shell's own
// IShellLinkW, as the Start menu reads it: one "<field>: <value>" line each
// for the target, its arguments, the working folder, the icon and the
// comment, in UTF-8. scripts/test-windows-installer reads the installer's
// Start menu entries with it.
// Usage: read_shortcut <file.lnk>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Need <windows.h> first.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "platform/win32_support.h"

namespace {

void print(const char* field, const wchar_t* value) {
    std::printf("%s: %s\n", field, platform::win32::utf8_from_wide(value).c_str());
}

int read_shortcut(const wchar_t* file) {
    Microsoft::WRL::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(link.GetAddressOf())))) {
        std::fprintf(stderr, "read_shortcut: no shell link object\n");
        return 1;
    }
    Microsoft::WRL::ComPtr<IPersistFile> persisted;
    if (FAILED(link.As(&persisted)) || FAILED(persisted->Load(file, STGM_READ))) {
        std::fprintf(stderr, "read_shortcut: cannot read %s\n",
                     platform::win32::utf8_from_wide(file).c_str());
        return 1;
    }
    wchar_t text[32768] = {};
    int icon_index = 0;
    const bool read = SUCCEEDED(link->GetPath(text, static_cast<int>(std::size(text)), nullptr, 0));
    print("target", read ? text : L"");
    text[0] = L'\0';
    link->GetArguments(text, static_cast<int>(std::size(text)));
    print("arguments", text);
    text[0] = L'\0';
    link->GetWorkingDirectory(text, static_cast<int>(std::size(text)));
    print("working folder", text);
    text[0] = L'\0';
    link->GetIconLocation(text, static_cast<int>(std::size(text)), &icon_index);
    print("icon", (std::wstring(text) + L"," + std::to_wstring(icon_index)).c_str());
    text[0] = L'\0';
    link->GetDescription(text, static_cast<int>(std::size(text)));
    print("comment", text);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count != 2) {
        std::fprintf(stderr, "usage: read_shortcut <file.lnk>\n");
        return 2;
    }
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "read_shortcut: COM does not start\n");
        return 1;
    }
    const int status = read_shortcut(arguments[1]);
    ::CoUninitialize();
    ::LocalFree(arguments);
    return status;
}
