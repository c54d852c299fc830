#include "core/name_rule.h"

#include <string>
#include <system_error>

#include "core/utf8_path.h"
#include "platform/platform.h"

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
    if (use == NameUse::marker) {
        if (name.find('%') != std::string_view::npos) {
            return fail("the name " + quoted + R"( holds "%")");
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
