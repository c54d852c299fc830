// Runs one save-back (or one launch) on a prepared launcher layout, so that
// scripts/crash-trial can kill it part-way and inspect what it left.
//   save_back_runner save <launcher folder> <live save folder>
//   save_back_runner launch <launcher folder> <live save folder> <stored save>
//   save_back_runner recover <launcher folder> <live save folder>
//   save_back_runner prune <launcher folder> <live save folder> <stored save>
// A launch goes as far as the copy into the live save folder: the version
// it names holds no game, so the start then fails, which is expected.
// Recover is what a start-up does after the check: it finishes a save-back
// that a kill cut. Prune removes the entries of the stored save's history
// that the rule keeps no longer, as a save-back's bound does, under the
// same lock.
// Exit status: 0 when the action (for a launch: its copy) succeeded.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/folders.h"
#include "core/history.h"
#include "core/log.h"
#include "core/save_swap.h"
#include "core/utf8_path.h"

using namespace core;

int main(int argc, char** argv) {
    const std::string_view action = argc > 1 ? argv[1] : "";
    if (!(((action == "save" || action == "recover") && argc == 4) ||
          ((action == "launch" || action == "prune") && argc == 5))) {
        std::fprintf(stderr,
                     "usage: save_back_runner save <launcher> <live>\n"
                     "       save_back_runner launch <launcher> <live> <stored save>\n"
                     "       save_back_runner recover <launcher> <live>\n"
                     "       save_back_runner prune <launcher> <live> <stored save>\n");
        return 2;
    }
    // The trial only reads the outcome; the lines would flood its output.
    set_log_sink([](std::string_view) {});
    const Folders folders =
        make_folders(path_from_utf8(argv[2]), "player", path_from_utf8(argv[3]));
    if (action == "recover") {
        finish_cut_save_backs(folders);
        return 0;
    }
    if (action == "prune") {
        const auto folder = history_of(folders, argv[4]);
        const auto locked = lock_history(folder, history_lock_patience);
        const Result<void> pruned =
            locked ? prune_history(folder) : Result<void>(std::unexpected(locked.error()));
        if (!pruned) {
            std::fprintf(stderr, "prune failed: %s\n", pruned.error().message.c_str());
            return 1;
        }
        return 0;
    }
    if (action == "save") {
        if (auto saved = save(folders); !saved) {
            std::fprintf(stderr, "save-back failed: %s\n", saved.error().message.c_str());
            return 1;
        }
        return 0;
    }
    const auto launched = run_undertale(folders, argv[4], "no game here", nullptr);
    if (!launched && launched.error().message.starts_with("cannot start ")) {
        return 0;
    }
    std::fprintf(stderr, "launch failed before the start: %s\n",
                 launched ? "it started" : launched.error().message.c_str());
    return 1;
}
