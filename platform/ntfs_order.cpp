// The order NTFS lists a folder's names in, for systems whose own listing
// comes in another order: the game's home platform decides which stored
// save or version comes first.
#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/text_primitives.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// The key NTFS orders names by: UTF-16 code units after upper-casing. A byte
// that is not valid UTF-8 counts as U+FFFD; the tie-break on bytes settles it.
// Appended to `key`; ASCII, most names, needs no case table.
void append_listing_key(std::string_view name, std::u16string& key) {
    std::size_t offset = 0;
    while (offset < name.size()) {
        const auto byte = static_cast<unsigned char>(name[offset]);
        if (byte < 0x80) {
            key.push_back(static_cast<char16_t>(byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte));
            ++offset;
            continue;
        }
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
}

}  // namespace

void arrange_listing(std::vector<std::string>& names) {
    if (native::listing_in_ntfs_order()) {
        return;
    }
    // Every key in one buffer: a name's UTF-16 key has no more units than
    // the name has bytes.
    std::size_t bytes = 0;
    for (const std::string& name : names) {
        bytes += name.size();
    }
    std::u16string keys;
    keys.reserve(bytes);
    std::vector<std::pair<std::size_t, std::size_t>> slices;
    slices.reserve(names.size());
    for (const std::string& name : names) {
        const std::size_t start = keys.size();
        append_listing_key(name, keys);
        slices.emplace_back(start, keys.size() - start);
    }
    const auto key = [&](std::size_t i) {
        return std::u16string_view(keys).substr(slices[i].first, slices[i].second);
    };
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Names differ, so the bytes settle every tie and the order is total.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int compared = key(a).compare(key(b));
        return compared != 0 ? compared < 0 : names[a] < names[b];
    });
    std::vector<std::string> arranged;
    arranged.reserve(names.size());
    for (const std::size_t i : order) {
        arranged.push_back(std::move(names[i]));
    }
    names.swap(arranged);
}

}  // namespace platform
