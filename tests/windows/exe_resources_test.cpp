// The resources of a shipped program, read back from it by the system's own
// calls: the icon group with its six sizes, the version block and the
// manifest's entries. The program is FENNOWICK_EXE when set
// (scripts/test-windows-launcher names Fennowick.exe and Fennowick
// History.exe in turn, scripts/test-windows-installer the installed
// Fennowick.exe and the installer), else this project's test_launcher.exe,
// which carries the same resources as Fennowick.exe. The installer carries
// them too but for its file name, given in FENNOWICK_EXE_FILE_NAME.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/win32_support.h"

namespace {

std::wstring program() {
    const char* named = std::getenv("FENNOWICK_EXE");
    return platform::win32::wide_from_utf8(named != nullptr ? named : TEST_LAUNCHER_PATH, false);
}

// The file name the version block must give: FENNOWICK_EXE_FILE_NAME when
// set, else the shipped program's own, or Fennowick.exe's, whose resources
// test_launcher.exe carries.
std::string original_file_name() {
    if (const char* given = std::getenv("FENNOWICK_EXE_FILE_NAME")) {
        return given;
    }
    const char* named = std::getenv("FENNOWICK_EXE");
    return named != nullptr ? std::filesystem::path(named).filename().string() : "Fennowick.exe";
}

class ExeResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryExW(program().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "cannot open " << platform::win32::utf8_from_wide(program());
    }
    void TearDown() override {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }

    std::string resource(const wchar_t* type, int id) {
        return resource(type, MAKEINTRESOURCEW(id));
    }
    std::string resource(const wchar_t* type, const wchar_t* name) {
        HRSRC found = ::FindResourceW(module_, name, type);
        if (found == nullptr) {
            return {};
        }
        HGLOBAL loaded = ::LoadResource(module_, found);
        const auto* bytes = static_cast<const char*>(::LockResource(loaded));
        return bytes != nullptr ? std::string(bytes, ::SizeofResource(module_, found))
                                : std::string();
    }

    // The icon Explorer shows: the first icon group in the resource table.
    std::string first_icon_group() {
        struct Search {
            ExeResources* self;
            std::string group;
        } search{this, {}};
        ::EnumResourceNamesW(
            module_, RT_GROUP_ICON,
            [](HMODULE, LPCWSTR type, LPWSTR name, LONG_PTR context) -> BOOL {
                auto* found = reinterpret_cast<Search*>(context);
                found->group = found->self->resource(type, name);
                return FALSE;
            },
            reinterpret_cast<LONG_PTR>(&search));
        return search.group;
    }

    HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(ExeResources, TheIconGroupHoldsSixSizesFrom16To256) {
    const std::string group = first_icon_group();
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    const auto* header = reinterpret_cast<const IconGroupHeader*>(group.data());
    ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + header->count * sizeof(IconGroupEntry));
    std::set<int> sizes;
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(header + 1);
    for (WORD index = 0; index < header->count; ++index) {
        // 0 stands for 256.
        sizes.insert(entries[index].width == 0 ? 256 : entries[index].width);
        EXPECT_EQ(entries[index].width, entries[index].height);
        EXPECT_EQ(entries[index].bit_count, 32);
        EXPECT_FALSE(resource(RT_ICON, entries[index].id).empty()) << entries[index].id;
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));
}

TEST_F(ExeResources, TheVersionBlockNamesTheProductItsVersionAndItsCopyright) {
    const std::wstring path = program();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS));
    EXPECT_EQ(version, FENNOWICK_VERSION);

    // The strings of the block's first language and code page, as Explorer
    // reads them: Fennowick.exe's are 0409 and 1200 (UTF-16), NSIS's 0409
    // and 1252.
    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof(Translation));
    EXPECT_EQ(translation->language, 0x0409);
    wchar_t strings[40];
    std::swprintf(strings, std::size(strings), L"\\StringFileInfo\\%04X%04X\\",
                  translation->language, translation->code_page);
    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        const std::wstring key = strings + std::wstring(name);
        if (!::VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value),
                              &chars) ||
            value == nullptr) {
            return std::string();
        }
        return platform::win32::utf8_from_wide(value);
    };
    EXPECT_EQ(text(L"ProductName"), "Fennowick");
    EXPECT_EQ(text(L"OriginalFilename"), original_file_name());
    EXPECT_EQ(text(L"ProductVersion"), FENNOWICK_VERSION);
    EXPECT_EQ(text(L"FileVersion"), FENNOWICK_VERSION);
    EXPECT_FALSE(text(L"FileDescription").empty());
    EXPECT_EQ(text(L"LegalCopyright"), FENNOWICK_COPYRIGHT);
}

TEST_F(ExeResources, TheManifestAsksForCommonControls6DpiAwarenessAndLongPaths) {
    const std::string manifest = resource(RT_MANIFEST, 1);
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    const char* wanted[] = {
        R"(level="asInvoker")",
        R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
        R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>)",
        R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2)",
        R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
    };
    for (const char* entry : wanted) {
        EXPECT_NE(manifest.find(entry), std::string::npos) << entry;
    }
    // The marker is read in the system's ANSI code page: no UTF-8 one.
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
}

}  // namespace
