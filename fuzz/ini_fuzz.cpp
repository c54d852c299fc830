// The INI reader on arbitrary bytes, as a save marker or the game's
// undertale.ini may hold them: every key found is looked up with percent
// substitution, and what is read must survive being written and read again
// (a marker rewritten after a rename keeps every section and key).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ini.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

using namespace core;

namespace {

bool same_document(const IniDocument& a, const IniDocument& b) {
    if (a.sections.size() != b.sections.size()) {
        return false;
    }
    for (std::size_t s = 0; s < a.sections.size(); ++s) {
        const IniSection& x = a.sections[s];
        const IniSection& y = b.sections[s];
        if (x.name != y.name || x.keys.size() != y.keys.size()) {
            return false;
        }
        for (std::size_t k = 0; k < x.keys.size(); ++k) {
            if (x.keys[k].name != y.keys[k].name || x.keys[k].value != y.keys[k].value) {
                return false;
            }
        }
    }
    return true;
}

std::string upper_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // read_ini_file decodes before it parses; the decoder is outside input too.
    if (auto decoded = platform::decode_default_text(bytes)) {
        require(*decoded == bytes, "decoding valid UTF-8 changes nothing");
    }

    const auto document = parse_ini(bytes);
    if (!document) {
        return 0;
    }
    for (const IniSection& section : document->sections) {
        for (const IniKey& key : section.keys) {
            const auto value = ini_lookup(*document, section.name, key.name);
            if (key.value.find('%') == std::string::npos) {
                require(value && *value == key.value, "a value without % reads as written");
            }
            const auto upper = ini_lookup(*document, section.name, upper_ascii(key.name));
            require(upper.has_value() == value.has_value() && (!value || *upper == *value),
                    "keys are matched without regard to case");

            IniDocument probe;
            ini_set(probe, "Info", "name", ini_escape(key.value));
            const auto escaped = ini_lookup(probe, "Info", "name");
            require(escaped && *escaped == key.value, "an escaped value looks up as itself");
        }
    }

    for (const std::string_view line_end : {std::string_view("\n"), std::string_view("\r\n")}) {
        const auto again = parse_ini(write_ini(*document, line_end));
        require(again.has_value(), "a written document reads back");
        require(same_document(*again, *document), "a written document reads back the same");
    }
    return 0;
}
