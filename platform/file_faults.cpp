/*
 * Keeps the test-made refusals in one process-wide state behind one mutex: the test calls fill
 * lists of lexically normalised paths, and the platform's file operations query them through
 * refuse, deny, access_denied and pretended_reparse_tag. Paths match only in the same normal form,
 * so a relative and an absolute name for one file never match each other. refuse and deny count
 * each refusal they make, while access_denied and the tag lookup count nothing. release_all
 * empties every list and the count but keeps the pause step.
 */
#include "platform/file_faults.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::faults {

namespace {

struct Hold {
    std::filesystem::path path;
    // Refusals still to make; a hold whose count reaches zero stays in the list but matches
    // nothing.
    int left = 0;
    HeldFile how = HeldFile::sharing_violation;
    // A mask of Operation bits.
    unsigned on = every_operation;
};

struct State {
    std::vector<Hold> holds;
    std::vector<std::filesystem::path> denied;
    std::vector<std::pair<std::filesystem::path, std::uint32_t>> tags;
    int refused = 0;
    // Not reset by release_all.
    std::chrono::milliseconds pause_step{25};
};

std::mutex& guard() {
    static std::mutex mutex;
    return mutex;
}

State& state() {
    static State instance;
    return instance;
}

}  // namespace

void hold(const std::filesystem::path& path, int times, HeldFile how, unsigned on) {
    const std::lock_guard lock(guard());
    std::vector<Hold>& holds = state().holds;
    const std::filesystem::path normal = path.lexically_normal();
    // Any old hold on the path goes first, so times of zero or less only ends it.
    std::erase_if(holds, [&](const Hold& held) { return held.path == normal; });
    if (times > 0) {
        holds.push_back({normal, times, how, on});
    }
}

void deny_access(const std::filesystem::path& path) {
    const std::lock_guard lock(guard());
    // Repeats are kept; only release_all takes a denial back.
    state().denied.push_back(path.lexically_normal());
}

void tag_as_reparse_point(const std::filesystem::path& path, std::uint32_t tag) {
    const std::lock_guard lock(guard());
    auto& tags = state().tags;
    const std::filesystem::path normal = path.lexically_normal();
    std::erase_if(tags, [&](const auto& tagged) { return tagged.first == normal; });
    if (tag != 0) {
        tags.emplace_back(normal, tag);
    }
}

std::optional<std::uint32_t> pretended_reparse_tag(const std::filesystem::path& path) {
    const std::lock_guard lock(guard());
    const std::filesystem::path normal = path.lexically_normal();
    for (const auto& [tagged, tag] : state().tags) {
        if (tagged == normal) {
            return tag;
        }
    }
    return std::nullopt;
}

void release_all() {
    const std::lock_guard lock(guard());
    state().holds.clear();
    state().denied.clear();
    state().tags.clear();
    state().refused = 0;
}

int refused() {
    const std::lock_guard lock(guard());
    return state().refused;
}

std::chrono::milliseconds set_pause_step(std::chrono::milliseconds step) {
    const std::lock_guard lock(guard());
    return std::exchange(state().pause_step, step);
}

std::chrono::milliseconds pause_step() {
    const std::lock_guard lock(guard());
    return state().pause_step;
}

std::optional<HeldFile> refuse(Operation operation, const std::filesystem::path& path,
                               const std::filesystem::path& other) {
    const std::lock_guard lock(guard());
    State& current = state();
    // With nothing held, no paths are normalised.
    if (current.holds.empty()) {
        return std::nullopt;
    }
    const std::filesystem::path first = path.lexically_normal();
    const std::filesystem::path second = other.lexically_normal();
    // The first hold in list order that covers the operation, has refusals left and names either
    // path; after hold(p, 2), two attempts on p are refused and the third passes.
    const auto held = std::find_if(current.holds.begin(), current.holds.end(), [&](const Hold& h) {
        return (h.on & operation) != 0 && h.left > 0 &&
               (h.path == first || (!other.empty() && h.path == second));
    });
    if (held == current.holds.end()) {
        return std::nullopt;
    }
    --held->left;
    ++current.refused;
    return held->how;
}

namespace {

// Called with the lock held.
bool names_denied(const State& current, const std::filesystem::path& path) {
    const std::filesystem::path normal = path.lexically_normal();
    return std::find(current.denied.begin(), current.denied.end(), normal) != current.denied.end();
}

}  // namespace

bool deny(const std::filesystem::path& path, const std::filesystem::path& other) {
    const std::lock_guard lock(guard());
    State& current = state();
    if (current.denied.empty() ||
        !(names_denied(current, path) || (!other.empty() && names_denied(current, other)))) {
        return false;
    }
    ++current.refused;
    return true;
}

// Unlike deny, this check counts nothing as refused.
bool access_denied(const std::filesystem::path& path) {
    const std::lock_guard lock(guard());
    return !state().denied.empty() && names_denied(state(), path);
}

}  // namespace platform::faults
