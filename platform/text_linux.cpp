// Text on Linux: the console is the standard output, files end their lines
// in LF, the default encoding is UTF-8, and names keep their case and their
// trailing dots. The listing is put in NTFS order (ntfs_order.cpp) with the
// C.UTF-8 locale's upper-casing.
#include <locale.h>
#include <signal.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/text_primitives.h"
#include "platform/utf8.h"

namespace platform {

namespace {

std::expected<std::string, std::string> validated_utf8(std::string_view text) {
    if (const auto offset = first_invalid_utf8(text)) {
        return std::unexpected("the text is not valid UTF-8 (byte " + std::to_string(*offset) +
                               ")");
    }
    return std::string(text);
}

// Simple upper-casing for the scripts store names mostly use, in case the
// C.UTF-8 locale is missing: ASCII, Latin-1 and Latin Extended-A.
char32_t upper_case_by_table(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 0x20;
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c == 0xB5) {
        return 0x39C;
    }
    if (c == 0x131) {
        return U'I';
    }
    if (c == 0x17F) {
        return U'S';
    }
    const bool odd = (c & 1) != 0;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return odd ? c - 1 : c;
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return odd ? c : c - 1;
    }
    return c;
}

}  // namespace

namespace native {

char32_t upper_case(char32_t c) {
    static const locale_t utf8_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8_locale != locale_t{}) {
        return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), utf8_locale));
    }
    return upper_case_by_table(c);
}

bool listing_in_ntfs_order() { return false; }

}  // namespace native

void native::write_console_text(std::string_view utf8_line) {
    std::string text(utf8_line);
    text += '\n';
    // Whatever others wrote through stdio goes out first; the line itself is
    // written past stdio so that a failed write leaves nothing buffered.
    std::fflush(stdout);
    // A console that went away must not end the program with SIGPIPE: the
    // signal is held back for this thread and the one the write raised is
    // taken off again.
    sigset_t pipe_signal;
    sigset_t previous;
    sigset_t pending_before;
    ::sigemptyset(&pipe_signal);
    ::sigaddset(&pipe_signal, SIGPIPE);
    ::sigpending(&pending_before);
    const bool was_pending = ::sigismember(&pending_before, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const char* data = text.data();
    size_t size = text.size();
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written < 0 && errno == EPIPE && !was_pending) {
                const timespec no_wait{};
                while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
                }
            }
            break;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void hold_own_console(std::string_view) {}

std::string_view line_ending() { return "\n"; }

bool representable_in_default_encoding(std::string_view utf8) {
    return !first_invalid_utf8(utf8).has_value();
}

std::expected<std::string, std::string> encode_default_text(std::string_view utf8) {
    return validated_utf8(utf8);
}

std::expected<std::string, std::string> decode_default_text(std::string_view bytes) {
    return validated_utf8(bytes);
}

bool names_ignore_case() { return false; }

bool names_drop_trailing_dots() { return false; }

bool names_follow_windows_rules() { return false; }

}  // namespace platform
