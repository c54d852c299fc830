// The store name rule on arbitrary text, as a drop-down box, a text field or
// a save marker may bring it. A name the rule accepts must become exactly
// one folder directly inside the store; one accepted for a marker must also
// come back unchanged from the marker it is written into, or the save-back
// would copy into another stored save.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/ini.h"
#include "core/marker.h"
#include "core/name_rule.h"
#include "core/utf8_path.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

using namespace core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);

    const bool plain = check_name(name, NameUse::plain).has_value();
    const bool marker = check_name(name, NameUse::marker).has_value();
    require(!marker || plain, "a marker name is a plain name");
    if (!plain) {
        return 0;
    }

    require(!name.empty() && name != "." && name != "..", "an accepted name is not . or ..");
    require(name.find_first_of("/\\:") == std::string_view::npos,
            "an accepted name holds no separator and no drive colon");
    // The system ends a file name at the first NUL: "..\0x" would mean "..".
    require(name.find('\0') == std::string_view::npos, "an accepted name holds no NUL");
    const std::filesystem::path store = "/store";
    const std::filesystem::path entry = store / path_from_utf8(name);
    require(entry.parent_path() == store && entry.filename() == path_from_utf8(name),
            "an accepted name is one folder directly in the store");
    require(entry.lexically_normal().parent_path() == store,
            "an accepted name stays in the store once the path is normalised");

    if (!marker) {
        return 0;
    }
    require(name.find('%') == std::string_view::npos, "a marker name holds no %");
    require(platform::representable_in_default_encoding(name),
            "a marker name can be written in the default encoding");
    const auto read = parse_ini(write_ini(make_marker(name), platform::line_ending()));
    require(read.has_value(), "the marker of an accepted name reads back");
    const auto named = ini_lookup(*read, "Info", "name");
    require(named && *named == name, "the marker of an accepted name names it again");
    return 0;
}
