#include "platform/rename_faults.h"

#include <mutex>

namespace platform::faults {

namespace {

struct Hold {
    std::filesystem::path folder;
    int left = 0;
    int refused = 0;
    HeldFile how = HeldFile::sharing_violation;
};

std::mutex& guard() {
    static std::mutex mutex;
    return mutex;
}

Hold& hold() {
    static Hold state;
    return state;
}

}  // namespace

void hold_folder(const std::filesystem::path& folder, int times, HeldFile how) {
    const std::lock_guard lock(guard());
    hold() = Hold{folder.lexically_normal(), times, 0, how};
}

int refused_moves() {
    const std::lock_guard lock(guard());
    return hold().refused;
}

std::optional<HeldFile> refuse_move(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
    const std::lock_guard lock(guard());
    Hold& state = hold();
    if (state.left <= 0 ||
        (from.lexically_normal() != state.folder && to.lexically_normal() != state.folder)) {
        return std::nullopt;
    }
    --state.left;
    ++state.refused;
    return state.how;
}

}  // namespace platform::faults
