// The save-back's swap when it cannot be made as planned: folders that a
// held file keeps from moving, an earlier state that cannot be settled, and
// a second launcher saving back into the same stored save at the same time.
#include "core/save_back.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "core/history.h"
#include "core/marker.h"
#include "core/save_swap.h"
#include "platform/platform.h"
#include "platform/rename_faults.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

class SaveBack : public LauncherFixture {
protected:
    ~SaveBack() override { platform::faults::hold_folder({}, 0); }

    void make_stored_save(std::string_view save, std::string_view file0) {
        write_save(stored(save), save, file0);
    }
    void play(std::string_view save, std::string_view file0) { write_save(live(), save, file0); }
    // The entries and staging names of a history folder, the lock left out.
    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const fs::path& entry : history_entries(folder)) {
            names.push_back(entry.filename().string());
        }
        return names;
    }
    bool logged_starting(std::string_view start) const {
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(start); });
    }

    FixedHistoryClock clock{1700000000};
};

// A program holding a file inside the stored save open keeps the folder
// from moving; the progress lands by a copy file by file, the earlier
// state copied into history first.
TEST_F(SaveBack, AStoredSaveThatCannotBeMovedIsWrittenFileByFile) {
    make_stored_save("Ann", "old");
    write_file(stored("Ann", "only stored"), "stays");
    play("Ann", "new");
    platform::faults::hold_folder(stored("Ann"), 1000);

    ASSERT_TRUE(save(folders));

    EXPECT_GE(platform::faults::refused_moves(), 1);
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(stored("Ann", "undertale.ini")), "summary of new");
    EXPECT_EQ(read_file(stored("Ann", "only stored")), "stays");
    const std::string stamp = history_stamp();
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{stamp});
    EXPECT_EQ(read_file(history("Ann") / stamp / "file0"), "old");
    EXPECT_TRUE(logged_starting("pas d'echange de dossiers ("));
    EXPECT_EQ(log.lines().back(), "historique: " + (history("Ann") / stamp).string());
}

// The new state is in when the earlier one cannot be given its entry's
// name: the save-back succeeded, says the history problem, and the start-up
// later makes the earlier state an entry.
TEST_F(SaveBack, AnEarlierStateThatCannotBeSettledIsToldAndTheSaveBackSucceeds) {
    make_stored_save("Ann", "old");
    play("Ann", "new");
    const std::string stamp = history_stamp();
    platform::faults::hold_folder(history("Ann") / stamp, 1000);

    ASSERT_TRUE(save(folders));

    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_TRUE(logged_starting("history failed: the earlier state of "));
    EXPECT_TRUE(logged_starting("sauvegarde dans LOCAL UNDERTALE (Ann)"));
    EXPECT_FALSE(logged_starting("historique: "));

    platform::faults::hold_folder({}, 0);
    log.clear();
    finish_cut_save_backs(folders);
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{stamp});
    EXPECT_EQ(read_file(history("Ann") / stamp / "file0"), "old");
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
}

// Another launcher is in the middle of a save-back into Ann: what lies in
// Ann's history folder is its work, which the start-up must leave alone.
TEST_F(SaveBack, TheStartUpLeavesAHistoryFolderAnotherLauncherHoldsAlone) {
    make_stored_save("Ann", "ann");
    const fs::path building = history("Ann") / staging_building_name;
    write_file(building / "file0", "being built by the other launcher");
    {
        auto held = platform::try_lock_file(history("Ann") / history_lock_name);
        ASSERT_TRUE(held && *held);
        finish_cut_save_backs(folders);
        EXPECT_TRUE(fs::exists(building / "file0"));
    }
    finish_cut_save_backs(folders);
    EXPECT_FALSE(fs::exists(building));
}

// A save-back waits while another process holds the lock, then runs.
TEST_F(SaveBack, ASaveBackWaitsForTheOtherLaunchersSaveBack) {
    make_stored_save("Ann", "old");
    play("Ann", "new");
    fs::create_directories(history("Ann"));
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto held = platform::try_lock_file(history("Ann") / history_lock_name);
        char byte = (held && *held) ? 'y' : 'n';
        [[maybe_unused]] auto written = ::write(go[1], &byte, 1);
        ::usleep(300 * 1000);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(go[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    // The child holds the lock for 300 ms: this save-back waits it out.
    ASSERT_TRUE(save(folders));
    int status = 0;
    ::waitpid(holder, &status, 0);
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
}

// Two launchers on one launcher folder (a double click too many) both see
// each save of the game and both save it back into the same stored save,
// at the same moment. Each round, every save-back succeeds and the stored
// save is the live one, whole: file0 and the large file of the same save.
TEST_F(SaveBack, TwoProcessesSavingBackIntoOneStoredSaveNeverMixOrLoseAState) {
    constexpr int rounds = 25;
    constexpr std::size_t large = 4 << 20;
    make_stored_save("Ann", "save 0");
    write_file(stored("Ann", "large"), std::string(large, 'a'));

    int start[2][2];
    int done[2][2];
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        ASSERT_EQ(::pipe(start[child]), 0);
        ASSERT_EQ(::pipe(done[child]), 0);
        children[child] = ::fork();
        if (children[child] == 0) {
            set_log_sink([](std::string_view) {});
            for (int round = 0; round < rounds; ++round) {
                char byte = 0;
                if (::read(start[child][0], &byte, 1) != 1) {
                    ::_exit(2);
                }
                byte = save(folders) ? 'y' : 'n';
                if (::write(done[child][1], &byte, 1) != 1) {
                    ::_exit(2);
                }
            }
            ::_exit(0);
        }
    }

    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        const std::string file0 = "save " + std::to_string(round);
        play("Ann", file0);
        write_file(live("large"), std::string(large, static_cast<char>('a' + round % 26)));
        for (int child = 0; child < 2; ++child) {
            ASSERT_EQ(::write(start[child][1], "g", 1), 1);
        }
        for (int child = 0; child < 2; ++child) {
            char byte = 0;
            ASSERT_EQ(::read(done[child][0], &byte, 1), 1);
            EXPECT_EQ(byte, 'y') << "child " << child;
        }
        EXPECT_EQ(read_file(stored("Ann", "file0")), file0);
        EXPECT_EQ(read_file(stored("Ann", "undertale.ini")), "summary of " + file0);
        EXPECT_EQ(read_file(stored("Ann", "large")),
                  std::string(large, static_cast<char>('a' + round % 26)));
        EXPECT_EQ(read_marker_name(stored("Ann")).value_or(""), "Ann");
        EXPECT_FALSE(holds_temporary(stored("Ann")));
    }
    for (int child = 0; child < 2; ++child) {
        int status = 0;
        ::waitpid(children[child], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int end : {start[child][0], start[child][1], done[child][0], done[child][1]}) {
            ::close(end);
        }
    }
    // Only entries stay in history: no staging of either process is left.
    for (const std::string& name : names_in(history("Ann"))) {
        EXPECT_TRUE(parse_entry_name(name).has_value()) << name;
    }
}

}  // namespace
