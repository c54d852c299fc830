// The durable copy and the durable write of one file, the same on every
// system, over the primitives of files_primitives.h.
#include <vector>

#include "platform/files_primitives.h"
#include "platform/platform.h"

namespace platform {

namespace fs = std::filesystem;

using native::failed;

FileResult<void> copy_file_contents(const fs::path& source, const fs::path& destination) {
    auto input = native::open_for_reading(source);
    if (!input) {
        return std::unexpected(std::move(input.error()));
    }
    // Opened without emptying it, and emptied only once it is known not to
    // be the source itself (the same file under another name or through a
    // link).
    auto output = native::open_for_writing(destination);
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    const auto same = native::same_file(*input, source, *output, destination);
    if (!same) {
        return failed(same.error());
    }
    if (*same) {
        return failed("cannot copy " + native::path_text(source) + " onto " +
                      native::path_text(destination) + ": they are the same file");
    }
    if (auto emptied = native::empty_file(*output, destination); !emptied) {
        return failed(emptied.error());
    }

    native::copy_by_system(*input, *output);
    std::vector<char> buffer(std::size_t{1} << 17);
    for (;;) {
        const auto got = native::read_some(*input, buffer.data(), buffer.size(), source);
        if (!got) {
            return failed(got.error());
        }
        if (*got == 0) {
            break;
        }
        if (auto written =
                native::write_all(*output, std::string_view(buffer.data(), *got), destination);
            !written) {
            return failed(written.error());
        }
    }
    if (auto flushed = native::flush_and_close(*output, destination); !flushed) {
        return failed(flushed.error());
    }
    return {};
}

FileResult<void> write_file_durably(const fs::path& destination, std::string_view bytes) {
    auto output = native::open_for_writing(destination);
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    if (auto emptied = native::empty_file(*output, destination); !emptied) {
        return failed(emptied.error());
    }
    if (auto written = native::write_all(*output, bytes, destination); !written) {
        return failed(written.error());
    }
    if (auto flushed = native::flush_and_close(*output, destination); !flushed) {
        return failed(flushed.error());
    }
    return {};
}

}  // namespace platform
