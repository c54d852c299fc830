// The rules that turn a ZIP entry's stored name into a place in the version
// store, on arbitrary bytes. Whatever the archive holds, the result must be
// a relative path inside the store: no root, no drive, no empty, "." or ".."
// component; on the Windows rule set no component holds :<>|"?* or ends in
// a dot or a blank. The rules applied to their own result change nothing.
//
// Input: the first byte chooses the UTF-8 flag (bit 0) and the rule set
// (bit 1); the rest is the entry name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/archive_entry_path.h"
#include "core/utf8_path.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

using namespace core;

namespace {

void check_component(std::string_view component, bool windows_rules) {
    require(!component.empty(), "no component is empty");
    require(component != "." && component != "..", "no component is . or ..");
    require(component.find('\\') == std::string_view::npos, "no component holds a backslash");
    require(component.find('\0') == std::string_view::npos, "no component holds a NUL");
    if (windows_rules) {
        require(component.find_first_of(":<>|\"?*") == std::string_view::npos,
                "no component holds :<>|\"?* on Windows");
        require(component.back() != '.' && component.back() != ' ',
                "no component ends in a dot or a blank on Windows");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool utf8_flag = (data[0] & 1) != 0;
    const bool windows_rules = (data[0] & 2) != 0;
    const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string converted = utf8_from_cp437(name);
    require(platform::representable_in_default_encoding(converted),
            "code page 437 text becomes valid UTF-8");
    bool ascii = true;
    for (const char c : name) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    require(!ascii || converted == name, "ASCII stays as it is in code page 437");

    const auto entry = archive_entry_path(name, utf8_flag, windows_rules);
    if (!entry) {
        return 0;
    }
    const std::string& relative = entry->relative;
    require(!relative.empty(), "the path is never empty");
    require(relative.front() != '/', "the path has no root");
    require(platform::representable_in_default_encoding(relative), "the path is valid UTF-8");
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        check_component(std::string_view(relative).substr(start, slash - start), windows_rules);
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }

    const std::filesystem::path store = "/store";
    const std::filesystem::path target = (store / path_from_utf8(relative)).lexically_normal();
    const std::filesystem::path inside = target.lexically_relative(store);
    require(!inside.empty() && *inside.begin() != "..", "the path stays inside the store");

    // Without the Windows rules a result may start like a drive ("/C:x" gives
    // "C:x", an ordinary folder name there), which a second pass would drop.
    const bool drive_like = relative.size() >= 2 && relative[1] == ':';
    if (windows_rules || !drive_like) {
        const std::string again_name = relative + (entry->folder ? "/" : "");
        const auto again = archive_entry_path(again_name, true, windows_rules);
        require(again && again->relative == relative && again->folder == entry->folder,
                "the rules change nothing in their own result");
    }
    return 0;
}
