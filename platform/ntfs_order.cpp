// The order NTFS lists a folder's names in, for systems whose own listing
// comes in another order: the game's home platform decides which stored
// save or version comes first.
#include <algorithm>
#include <utility>

#include "platform/platform.h"
#include "platform/text_primitives.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// The key NTFS orders names by: UTF-16 code units after upper-casing. A byte
// that is not valid UTF-8 counts as U+FFFD; the tie-break on bytes settles it.
std::u16string listing_key(std::string_view name) {
    std::u16string key;
    std::size_t offset = 0;
    while (offset < name.size()) {
        char32_t c = 0;
        std::size_t length = utf8_sequence_length(name.substr(offset), &c);
        if (length == 0) {
            c = 0xFFFD;
            length = 1;
        }
        offset += length;
        if (c < 0x10000) {
            key.push_back(static_cast<char16_t>(native::upper_case(c)));
        } else {
            append_utf16(key, c);
        }
    }
    return key;
}

}  // namespace

void arrange_listing(std::vector<std::string>& names) {
    if (native::listing_in_ntfs_order()) {
        return;
    }
    std::vector<std::pair<std::u16string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        keyed.emplace_back(listing_key(name), std::move(name));
    }
    std::stable_sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = std::move(keyed[i].second);
    }
}

}  // namespace platform
