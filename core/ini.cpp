/*
 * Reads, queries, edits and writes INI documents. parse_ini splits the text into lines, tracks the
 * current section and the last key so that deeper lines extend its value, and rejects repeated
 * sections and keys. ini_lookup finds the section and key, returns a value without "%" as it is,
 * and otherwise builds a Substitution over that section, which expands "%(key)s" references
 * recursively with a cache, loop detection and limits on depth and size. ini_set edits the
 * document in place, ini_escape doubles each "%" so a lookup gives the text back, and write_ini
 * turns the document into text that parse_ini reads back.
 */
#include "core/ini.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/utf8_path.h"
#include "core/whole_file.h"
#include "platform/platform.h"

namespace core {

namespace {

// Nesting of "%(key)s" references a lookup follows before it gives up; it
// also bounds the recursion on files that refer to themselves.
constexpr int max_substitution_depth = 10;

// References may multiply a value at each level; a lookup stops before it
// builds a text beyond any real value.
constexpr std::size_t max_substituted_size = std::size_t{16} << 20;

// Carriage returns and line feeds are not blanks here because parse_ini has already split the
// lines on them.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A tab and a space each count as one column, so a line indented by one tab is exactly as deep as
// one indented by one space.
std::size_t indent_of(std::string_view line) {
    std::size_t indent = 0;
    while (indent < line.size() && is_blank(line[indent])) {
        ++indent;
    }
    return indent;
}

// Keys compare without regard to ASCII case; other bytes (UTF-8) are kept.
std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Line numbers start at 1, counted as parse_ini advances through the lines, comment and empty
// lines included.
std::unexpected<Error> fail_at(std::size_t line_number, std::string_view why) {
    return fail("line " + std::to_string(line_number) + ": " + std::string(why));
}

// The section name of a header line (already trimmed), if it is one.
std::optional<std::string_view> section_header(std::string_view trimmed) {
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    // The last "]" closes the header, so "[a]b] x" names "a]b"; close < 2 refuses "[]", while
    // "[a]" (close 2) names "a".
    const std::size_t close = trimmed.rfind(']');
    if (close == std::string_view::npos || close < 2) {
        return std::nullopt;
    }
    return trimmed.substr(1, close - 1);
}

// Names compare exactly, case included, and the first match is returned; parse_ini refuses a
// repeated name and ini_set adds a section only when none matches.
const IniSection* find_section(const IniDocument& document, std::string_view name) {
    for (const IniSection& section : document.sections) {
        if (section.name == name) {
            return &section;
        }
    }
    return nullptr;
}

// One lookup's substitution. Each key is expanded once and remembered, so a
// file whose values refer to each other many times over costs no more than
// the text it yields.
class Substitution {
public:
    // raw_ points into the section's own values, so the section must outlive this object;
    // ini_lookup builds it as a temporary for a single call.
    explicit Substitution(const IniSection& section) : section_(section) {
        for (const IniKey& key : section.keys) {
            raw_.emplace(key.name, &key.value);
        }
    }

    // The substituted value of `key`. A value without "%" stands as it is and
    // adds no level of depth, as in the widespread readers.
    Result<std::string> expand_top(const std::string& key) {
        auto found = expand_key(key, 1);
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        return (*found)->text;
    }

private:
    // levels is 0 for a value without "%", so that a plain value referred to from the deepest
    // level adds no depth.
    struct Expanded {
        std::string text;
        int levels;  // how many references deep its expansion goes, itself included
    };

    Result<const Expanded*> expand_key(const std::string& key, int depth) {
        // A cached key still has its depth checked: expanded at depth d with L levels, it reaches
        // d + L - 1, so reusing it with 3 levels at depth 9 gives 11 > 10 and fails, just as a
        // fresh expansion there would.
        if (const auto known = done_.find(key); known != done_.end()) {
            if (depth + known->second.levels - 1 > max_substitution_depth) {
                return too_deep(key);
            }
            return &known->second;
        }
        const auto raw = raw_.find(key);
        if (raw == raw_.end()) {
            return fail("no key " + in_quotes(key) + " in section " + in_quotes(section_.name));
        }
        // A value without "%" is cached before any depth test, so it never fails for depth.
        if (raw->second->find('%') == std::string::npos) {
            return &done_.emplace(key, Expanded{*raw->second, 0}).first->second;
        }
        // A key that is already being expanded means the references loop back to it; that is
        // reported as too deep instead of recursing.
        if (depth > max_substitution_depth || !in_progress_.insert(key).second) {
            return too_deep(key);
        }
        int levels = 1;
        auto text = expand(*raw->second, depth, levels);
        // Removed before the error check so the set is left as it was, whether the expansion
        // failed or not.
        in_progress_.erase(key);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        return &done_.emplace(key, Expanded{std::move(*text), levels}).first->second;
    }

    std::unexpected<Error> too_deep(const std::string& key) const {
        return fail("substitution of " + in_quotes(key) + " in section " +
                    in_quotes(section_.name) + " goes deeper than " +
                    std::to_string(max_substitution_depth) + " levels (a loop?)");
    }

    Result<std::string> expand(std::string_view raw, int depth, int& levels) {
        std::string out;
        std::size_t at = 0;
        while (at < raw.size()) {
            // When no "%" is left, percent is npos and the substring runs to the end of raw, so
            // the tail is appended before the loop ends.
            const std::size_t percent = raw.find('%', at);
            out.append(raw.substr(at, percent - at));
            if (percent == std::string_view::npos) {
                break;
            }
            const std::string_view rest = raw.substr(percent + 1);
            if (rest.starts_with('%')) {
                out.push_back('%');
                at = percent + 2;
            } else if (rest.starts_with('(')) {
                const std::size_t close = rest.find(')');
                // Refuses an unclosed "(", an empty name "%()s", and a ")" not followed by "s".
                if (close == std::string_view::npos || close == 1 ||
                    rest.substr(close + 1, 1) != "s") {
                    return bad_percent(raw.substr(percent));
                }
                // The referenced name is lower-cased because keys are stored in lower case.
                auto value = expand_key(lower_case(rest.substr(1, close - 1)), depth + 1);
                if (!value) {
                    return std::unexpected(std::move(value.error()));
                }
                levels = std::max(levels, (*value)->levels + 1);
                out.append((*value)->text);
                // Skips "%", the bracketed name and "s": in "x%(a)sy", percent is 1 and close is
                // 2, so at becomes 6, the index of "y".
                at = percent + 1 + close + 2;
            } else {
                return bad_percent(raw.substr(percent));
            }
            // Tested after each piece is appended, so the text may pass the limit by one piece
            // before the lookup fails.
            if (out.size() > max_substituted_size) {
                return fail("substitution in section " + in_quotes(section_.name) +
                            " yields a value longer than " + std::to_string(max_substituted_size) +
                            " bytes");
            }
        }
        return out;
    }

    std::unexpected<Error> bad_percent(std::string_view from) const {
        // Quotes at most 20 bytes, starting at the offending "%", so a long value does not flood
        // the message.
        constexpr std::size_t shown = 20;
        return fail("bad \"%\" in section " + in_quotes(section_.name) + " at " +
                    in_quotes(from.substr(0, shown)) + " (write \"%%\" for a percent sign)");
    }

    const IniSection& section_;
    std::unordered_map<std::string, const std::string*> raw_;
    std::unordered_map<std::string, Expanded> done_;
    std::unordered_set<std::string> in_progress_;
};

}  // namespace

Result<IniDocument> parse_ini(std::string_view text) {
    IniDocument document;
    std::unordered_set<std::string> section_names;
    std::unordered_set<std::string> key_names;  // of the current section
    IniKey* key = nullptr;                      // the key a deeper line continues
    std::size_t key_indent = 0;

    std::size_t line_number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // A text without a final line break ends its last line at the end of the text.
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end;
        if (at < text.size()) {
            // "\r\n" counts as one line end; a lone "\r" or "\n" also ends a line.
            at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        }
        ++line_number;

        const std::string_view trimmed = trim(line);
        // A comment counts only at the start of a line, so "a = b ; c" keeps "b ; c" as its value.
        // Because this test comes before the one for continuation lines, an indented comment is
        // skipped rather than appended, and an empty line does not end a key's continuation.
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') {
            continue;
        }
        const std::size_t indent = indent_of(line);
        // Tested before the header check, so a deeper line after a key is part of its value even
        // if it looks like "[x]".
        if (key != nullptr && indent > key_indent) {
            key->value += '\n';
            key->value += trimmed;
            continue;
        }
        if (const auto name = section_header(trimmed)) {
            if (!section_names.emplace(*name).second) {
                return fail_at(line_number, "section " + in_quotes(*name) + " occurs twice");
            }
            document.sections.push_back(IniSection{std::string(*name), {}});
            key_names.clear();
            // Resetting the key stops an indented line after the header from continuing the last
            // section's key, and drops the pointer before a later push_back can move the sections
            // it points into.
            key = nullptr;
            continue;
        }
        if (document.sections.empty()) {
            return fail_at(line_number, "a key comes before the first section");
        }
        // The first "=" or ":" separates key from value, so "a:b=c" sets "a" to "b=c".
        const std::size_t separator = trimmed.find_first_of("=:");
        if (separator == std::string_view::npos) {
            return fail_at(line_number, "the line has neither \"=\" nor \":\"");
        }
        std::string name = lower_case(trim(trimmed.substr(0, separator)));
        if (name.empty()) {
            return fail_at(line_number, "the key is empty");
        }
        IniSection& section = document.sections.back();
        if (!key_names.insert(name).second) {
            return fail_at(line_number, "key " + in_quotes(name) + " occurs twice in section " +
                                            in_quotes(section.name));
        }
        section.keys.push_back(
            IniKey{std::move(name), std::string(trim(trimmed.substr(separator + 1)))});
        // Points into the vector of the current section's keys; it is replaced at the next key
        // line and reset at the next header.
        key = &section.keys.back();
        key_indent = indent;
    }
    return document;
}

Result<IniDocument> read_ini_file(const std::filesystem::path& path) {
    // Only a regular file (links followed) counts as one that opens: a folder,
    // a dangling link or a device reads as nothing, and a pipe cannot stall us.
    const auto bytes = read_whole_file_if_openable(path);
    // A read error fails; a file that reads as nothing (it cannot be opened) gives an empty
    // document.
    if (!bytes) {
        return fail(utf8_from_path(path) + ": cannot be read");
    }
    if (!*bytes) {
        return IniDocument{};
    }
    auto text = platform::decode_default_text(**bytes);
    if (!text) {
        return fail(utf8_from_path(path) + ": " + text.error());
    }
    auto document = parse_ini(*text);
    if (!document) {
        return fail(utf8_from_path(path) + ": " + document.error().message);
    }
    return document;
}

Result<std::string> ini_lookup(const IniDocument& document, std::string_view section,
                               std::string_view key) {
    const IniSection* found = find_section(document, section);
    if (found == nullptr) {
        return fail("no section " + in_quotes(section));
    }
    // Section names match exactly but keys without regard to case, as in parse_ini.
    const std::string name = lower_case(key);
    const auto raw = std::find_if(found->keys.begin(), found->keys.end(),
                                  [&](const IniKey& k) { return k.name == name; });
    if (raw == found->keys.end()) {
        return fail("no key " + in_quotes(name) + " in section " + in_quotes(section));
    }
    // Values without "%" are returned without building a Substitution.
    if (raw->value.find('%') == std::string::npos) {
        return raw->value;
    }
    return Substitution(*found).expand_top(name);
}

// "50%" becomes "50%%", which ini_lookup reads back as "50%".
std::string ini_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        escaped.push_back(c);
        if (c == '%') {
            escaped.push_back('%');
        }
    }
    return escaped;
}

void ini_set(IniDocument& document, std::string_view section, std::string_view key,
             std::string value) {
    auto found = std::find_if(document.sections.begin(), document.sections.end(),
                              [&](const IniSection& s) { return s.name == section; });
    if (found == document.sections.end()) {
        document.sections.push_back(IniSection{std::string(section), {}});
        found = std::prev(document.sections.end());
    }
    const std::string name = lower_case(key);
    // An existing key keeps its place and only its value changes; the value is stored raw, so text
    // that must come back unchanged through ini_lookup goes through ini_escape first.
    for (IniKey& existing : found->keys) {
        if (existing.name == name) {
            existing.value = std::move(value);
            return;
        }
    }
    found->keys.push_back(IniKey{name, std::move(value)});
}

std::string write_ini(const IniDocument& document, std::string_view line_end) {
    std::string out;
    for (const IniSection& section : document.sections) {
        out += '[';
        out += section.name;
        out += ']';
        out += line_end;
        for (const IniKey& key : section.keys) {
            out += lower_case(key.name);
            out += " = ";
            for (const char c : key.value) {
                if (c == '\n') {
                    out += line_end;
                    // Each line after the first starts with a tab, deeper than its key line, which
                    // starts at column 0, so parse_ini appends it to the value.
                    out += '\t';
                } else {
                    out += c;
                }
            }
            out += line_end;
        }
        // Writes one empty line after each section, including the last.
        out += line_end;
    }
    return out;
}

}  // namespace core
