// Entries of the live save folder that cannot be copied, met by the real
// save-back from the Save button and from the poll pass, and by the launch's
// backup of unstored progress (a file held open by another program among
// them, refused by the tests' faults). One odd entry must never keep the game's
// progress out: in every row file0 reaches the stored save, the entry is
// named in the failure line, and the stored save is whole (its marker, no
// part of a file, the odd entry's stored version where it had one).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/launcher.h"
#include "app/main_window.h"
#include "core/durable_file.h"
#include "core/history.h"
#include "core/marker.h"
#include "platform/file_faults.h"
#include "tests/app/app_world.h"

namespace fs = std::filesystem;

namespace {

constexpr int toast_ms = 2500;

void make_read_only(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

void make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
}

// One odd entry: made in the live save folder (and the stored save, where
// the oddness is there) before the game saves.
struct OddEntry {
    const char* description;
    const char* name;  // the entry, as the failure line names it
    void (*make)(const fs::path& live, const fs::path& stored);
    // What the stored save holds afterwards at `kept_path` (under `name`);
    // nothing: nothing stands at `name`.
    const char* kept_path;
    const char* kept_bytes;
    // Whether the launch's backup can leave it out: the launch of another
    // stored save does not touch it.
    bool launch_leaves_it = true;
};

void PrintTo(const OddEntry& entry, std::ostream* out) { *out << entry.description; }

const OddEntry odd_entries[] = {
    // Players mark files read-only to keep them; the first save-back stored
    // this one read-only, as the tree copy keeps permission bits.
    {"ReadOnlyFileOnBothSides", "file9",
     [](const fs::path& live, const fs::path& stored) {
         write_file(live / "file9", "kept by the player");
         write_file(stored / "file9", "kept by the player, stored");
         make_read_only(live / "file9");
         make_read_only(stored / "file9");
     },
     "file9", "kept by the player, stored", false},
    {"ReadOnlyFileInTheStoredSave", "file9",
     [](const fs::path& live, const fs::path& stored) {
         write_file(live / "file9", "changed by the game");
         write_file(stored / "file9", "stored read-only");
         make_read_only(stored / "file9");
     },
     "file9", "stored read-only", false},
    {"Pipe", "pipe",
     [](const fs::path& live, const fs::path&) {
         ASSERT_EQ(::mkfifo((live / "pipe").c_str(), 0644), 0) << std::strerror(errno);
     },
     nullptr, nullptr},
    {"Socket", "socket",
     [](const fs::path& live, const fs::path&) { make_socket(live / "socket"); }, nullptr, nullptr},
    {"DanglingLink", "link",
     [](const fs::path& live, const fs::path&) {
         fs::create_symlink(live / "nowhere", live / "link");
     },
     nullptr, nullptr},
    {"LinkLoop", "loop",
     [](const fs::path& live, const fs::path&) { fs::create_symlink("loop", live / "loop"); },
     nullptr, nullptr},
    {"FolderWhereTheStoredSaveHasAFile", "file9",
     [](const fs::path& live, const fs::path& stored) {
         write_file(live / "file9" / "inside", "a folder now");
         write_file(stored / "file9", "stored file9");
     },
     "file9", "stored file9", false},
    // Held open by another program (a virus scanner, the indexer) through
    // every try the platform makes, at every save-back.
    {"FileHeldOpenThroughEveryTry", "file9",
     [](const fs::path& live, const fs::path&) {
         write_file(live / "file9", "written by the game");
         platform::faults::hold(live / "file9", 1'000'000,
                                platform::faults::HeldFile::sharing_violation,
                                platform::faults::open);
     },
     nullptr, nullptr},
    {"FileWhereTheStoredSaveHasAFolder", "file9",
     [](const fs::path& live, const fs::path& stored) {
         write_file(live / "file9", "a file now");
         write_file(stored / "file9" / "inside", "stored folder");
     },
     "file9/inside", "stored folder", false},
};

enum class Route { save_button, poll_pass };

class OddEntries : public AppWorld {
protected:
    void save_back(Route route) {
        const std::size_t cues = screen.cues.size();
        if (route == Route::save_button) {
            screen.click(app::menu_widget("button_winmenu_save"));
        } else {
            run_pass();
            EXPECT_EQ(screen.open_windows("win_save").size(), 1u);
            screen.fire_timers(toast_ms);
            EXPECT_EQ(screen.open_windows("win_save").size(), 0u);
        }
        sound_played_ = screen.cues.size() > cues;
    }

    bool sound_played_ = false;
    HeldFiles held_files;
};

class OddEntryInTheSaveBack : public OddEntries,
                              public ::testing::WithParamInterface<std::tuple<OddEntry, Route>> {};

TEST_P(OddEntryInTheSaveBack, StoresEverythingElseAndNamesIt) {
    const auto& [odd, route] = GetParam();
    start_playing_ann("progress stored before");
    odd.make(live_dir(), ann());

    // Twice: a save-back after one that met the entry must land too.
    for (const std::string progress : {"progress after the odd entry", "and progress later on"}) {
        SCOPED_TRACE(progress);
        log.clear();
        game_saves(progress);
        save_back(route);

        EXPECT_EQ(read_file(ann() / "file0"), progress);
        EXPECT_EQ(read_file(ann() / "undertale.ini"), read_file(live_dir() / "undertale.ini"));
        EXPECT_EQ(core::read_marker_name(ann()).value_or("none"), "Ann");
        EXPECT_TRUE(logged("save failed: ", " " + std::string(odd.name) + " ("));
        EXPECT_TRUE(logged("save failed: ", ann().string()));
        EXPECT_FALSE(logged("sauvegarde dans LOCAL UNDERTALE (Ann)"));
        EXPECT_TRUE(logged("historique: "));
        EXPECT_FALSE(sound_played_);
        if (odd.kept_path == nullptr) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(ann() / odd.name)));
        } else {
            EXPECT_EQ(read_file(ann() / odd.kept_path), odd.kept_bytes);
        }
        EXPECT_FALSE(holds_temporary(ann()));
    }
    // The states before each save-back are kept whole in history.
    std::vector<std::string> earlier;
    for (const fs::path& entry : history_entries(launcher_dir / "history" / "Ann")) {
        earlier.push_back(read_file(entry / "file0"));
    }
    std::sort(earlier.begin(), earlier.end());
    EXPECT_EQ(earlier,
              (std::vector<std::string>{"progress after the odd entry", "progress stored before"}));
}

INSTANTIATE_TEST_SUITE_P(Table, OddEntryInTheSaveBack,
                         ::testing::Combine(::testing::ValuesIn(odd_entries),
                                            ::testing::Values(Route::save_button,
                                                              Route::poll_pass)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).description) +
                                    (std::get<1>(row.param) == Route::save_button
                                         ? "FromTheSaveButton"
                                         : "FromThePollPass");
                         });

// Progress no stored save holds, beside an odd entry, when another stored
// save is launched: the backup keeps the progress, names the entry, and
// the launch goes on; no part of a backup is ever left in the save store.
class OddEntryInTheLaunch : public OddEntries, public ::testing::WithParamInterface<OddEntry> {
protected:
    void SetUp() override {
        ASSERT_TRUE(open_main_window());
        fs::create_directories(live_dir());
        write_file(live_dir() / "file0", "progress of a game played without the launcher");
        write_summary(live_dir(), "Frisk", "3.000000", "30.000000");
        fs::create_directories(saves_dir() / "Bob");
        ASSERT_TRUE(core::write_marker(saves_dir() / "Bob", core::make_marker("Bob")).has_value());
        write_file(saves_dir() / "Bob" / "file0", "Bob's progress");
    }

    std::vector<fs::path> backups() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(saves_dir())) {
            if (entry.path().filename().string() != "Bob") {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    void launch_bob() {
        type_in_menu("combobox_winmenu_saveslist", "Bob");
        type_in_menu("combobox_winmenu_versionslist", "v1");
        app::run_selected();
    }
};

TEST_P(OddEntryInTheLaunch, ItUntouchedIsLeftOutOfTheBackupAndNamed) {
    const OddEntry& odd = GetParam();
    odd.make(live_dir(), saves_dir() / "Bob");

    launch_bob();

    const auto made = backups();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made.front().filename().string().starts_with("backup "));
    EXPECT_EQ(read_file(made.front() / "file0"), "progress of a game played without the launcher");
    EXPECT_EQ(core::read_marker_name(made.front()).value_or("none"),
              made.front().filename().string());
    EXPECT_TRUE(logged("could not copy everything from ",
                       made.front().string() + ": " + std::string(odd.name) + " ("));
    // The swap went on: Bob is in the live save folder, the odd entry as it was.
    EXPECT_EQ(read_file(live_dir() / "file0"), "Bob's progress");
    EXPECT_TRUE(fs::exists(fs::symlink_status(live_dir() / odd.name)));
    EXPECT_TRUE(logged("copie de la save selectioner dans le LOCAL UNDERTALE"));
    // Nothing of the backup's building is left anywhere.
    EXPECT_FALSE(fs::exists(launcher_dir / "history" / made.front().filename()));
}

INSTANTIATE_TEST_SUITE_P(Table, OddEntryInTheLaunch, ::testing::ValuesIn([] {
                             std::vector<OddEntry> untouched;
                             for (const OddEntry& odd : odd_entries) {
                                 if (odd.launch_leaves_it) {
                                     untouched.push_back(odd);
                                 }
                             }
                             return untouched;
                         }()),
                         [](const auto& row) { return std::string(row.param.description); });

// An entry the launch would overwrite, which the backup cannot hold: the
// launch is refused, the live save keeps everything, and no part of a
// backup stays in the save store.
TEST_F(OddEntries, ALaunchThatWouldOverwriteWhatTheBackupCannotHoldIsRefused) {
    ASSERT_TRUE(open_main_window());
    fs::create_directories(live_dir());
    write_file(live_dir() / "file0", "progress of a game played without the launcher");
    ASSERT_EQ(::mkfifo((live_dir() / "file1").c_str(), 0644), 0) << std::strerror(errno);
    fs::create_directories(saves_dir() / "Bob");
    ASSERT_TRUE(core::write_marker(saves_dir() / "Bob", core::make_marker("Bob")).has_value());
    write_file(saves_dir() / "Bob" / "file0", "Bob's progress");
    write_file(saves_dir() / "Bob" / "file1", "Bob's file1");

    type_in_menu("combobox_winmenu_saveslist", "Bob");
    type_in_menu("combobox_winmenu_versionslist", "v1");
    app::run_selected();

    EXPECT_TRUE(logged("run_undertale failed: cannot keep the live save as \"backup ", "file1 ("));
    EXPECT_EQ(read_file(live_dir() / "file0"), "progress of a game played without the launcher");
    EXPECT_TRUE(fs::is_fifo(live_dir() / "file1"));
    std::vector<std::string> saves;
    for (const auto& entry : fs::directory_iterator(saves_dir())) {
        saves.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(saves, std::vector<std::string>{"Bob"});
    EXPECT_FALSE(fs::exists(launcher_dir / "history"));
}

}  // namespace
