/*
 * Holds the single Launcher instance, rebuilds it from scratch for tests and resolves launcher
 * data files under the var launcher folder.
 */
#include "ui/launcher.h"

#include "core/utf8_path.h"

Launcher& launcher() {
    static Launcher instance;
    return instance;
}

void reset_launcher() {
    Launcher& state = launcher();
    delete state.root.data();
    state = Launcher{};
}

std::filesystem::path launcher_file(std::string_view name) {
    return launcher().folders.var_launcher_path / path_from_utf8(name);
}
