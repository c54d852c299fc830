#include "core/name_rule.h"

#include <string>
#include <system_error>

#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

Result<void> check_name(std::string_view name, NameUse use) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (name.empty()) {
        return fail("the name is empty");
    }
    if (name == "." || name == "..") {
        return fail("the name " + quoted + " is not allowed");
    }
    if (name.find_first_of("\\/:") != std::string_view::npos) {
        return fail("the name " + quoted + R"( holds "\", "/" or ":")");
    }
    // The system would cut the name short at a NUL ("..\0x" is "..").
    if (name.find('\0') != std::string_view::npos) {
        return fail("the name " + quoted + " holds a NUL character");
    }
    // Where the system drops trailing dots and blanks, "..." or "a." would
    // name another folder than the one shown: "..." the store itself.
    if (platform::names_drop_trailing_dots() && (name.back() == '.' || name.back() == ' ')) {
        return fail("the name " + quoted + " ends with a dot or a blank");
    }
    if (use == NameUse::marker) {
        if (name.find('%') != std::string_view::npos) {
            return fail("the name " + quoted + R"( holds "%")");
        }
        // A marker line keeps neither blanks at its ends nor line breaks: the
        // name read back would be another save's.
        constexpr std::string_view blanks = " \t\v\f";
        if (blanks.find(name.front()) != std::string_view::npos ||
            blanks.find(name.back()) != std::string_view::npos) {
            return fail("the name " + quoted + " begins or ends with a blank");
        }
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                return fail("the name " + quoted + " holds a control character");
            }
        }
        if (!platform::representable_in_default_encoding(name)) {
            return fail("the name " + quoted + " cannot be written in the system's text encoding");
        }
    }
    return {};
}

Result<void> check_existing_entry(const std::filesystem::path& store, std::string_view name) {
    if (auto checked = check_name(name); !checked) {
        return checked;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(store / path_from_utf8(name), error)) {
        return fail("there is no \"" + std::string(name) + "\" in " + utf8_from_path(store));
    }
    return {};
}

}  // namespace core
