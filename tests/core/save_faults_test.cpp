// The save swap when the file system says no: no room left, a folder where a
// file belongs, a file that vanishes between the listing and its copy. Each
// action must end in a failure that names the file, and lose nothing that
// was on disk before it: no stored save is left with a part of a file, the
// live progress stays held somewhere, and no temporary file stays behind.
//
// Linux only, like the rest of tests/core: the faults are made with a tmpfs
// mount, a file size limit and fanotify, all open to root.
#include "core/save_swap.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/durable_file.h"
#include "core/history.h"
#include "core/marker.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t room = 1 << 20;  // what the full destination can still take
const std::string old_file0(64 << 10, 'o');
const std::string new_file0(2 << 20, 'n');  // more than `room`
const std::string old_summary = "[General]\nName=\"Old\"\n";
const std::string new_summary = "[General]\nName=\"New\"\n";

bool names_file(const Error& error, const fs::path& file) {
    return std::find(error.files.begin(), error.files.end(), file) != error.files.end();
}

class SaveFaults : public LauncherFixture {
protected:
    void make_stored_save(std::string_view save, const std::string& file0,
                          const std::string& summary) {
        fs::create_directories(stored(save));
        ASSERT_TRUE(write_marker(stored(save), make_marker(save)));
        write_file(stored(save, "file0"), file0);
        write_file(stored(save, "undertale.ini"), summary);
    }

    // The live folder after a game played from `save` has saved anew.
    void make_live_save(std::string_view save, const std::string& file0,
                        const std::string& summary) {
        ASSERT_TRUE(write_marker(live(), make_marker(save)));
        write_file(live("file0"), file0);
        write_file(live("undertale.ini"), summary);
    }

    // Whether some stored save holds `file0` byte for byte.
    bool progress_is_stored(const std::string& file0) const {
        for (const auto& entry : fs::directory_iterator(folders.Launcher_save_dir)) {
            if (fs::is_regular_file(entry.path() / "file0") &&
                read_file(entry.path() / "file0") == file0) {
                return true;
            }
        }
        return false;
    }

    Result<void> launch(std::string_view save_name) {
        return run_undertale(folders, save_name, "v1.08",
                             [this](const fs::path&) { sound_played = true; });
    }

    bool logged(std::string_view line) const {
        const auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    bool sound_played = false;
};

// How the destination runs out of room: a small file system that fills up
// (ENOSPC), or a limit on the size of any file the process writes (EFBIG),
// which needs no mount and so works where mounting is not allowed.
enum class NoRoom { full_file_system, file_size_limit };

void PrintTo(NoRoom how, std::ostream* out) {
    *out << (how == NoRoom::full_file_system ? "a full tmpfs" : "RLIMIT_FSIZE");
}

std::string describe(const testing::TestParamInfo<NoRoom>& info) {
    return info.param == NoRoom::full_file_system ? "FullFileSystem" : "FileSizeLimit";
}

class OutOfRoom : public SaveFaults, public testing::WithParamInterface<NoRoom> {
protected:
    ~OutOfRoom() override {
        if (!mounted_.empty()) {
            ::umount2(mounted_.c_str(), MNT_DETACH);
        }
    }

    // Makes `folder` the destination that runs out of room. Must come before
    // anything is written into it.
    void limit_room_in(const fs::path& folder) {
        fs::create_directories(folder);
        if (GetParam() != NoRoom::full_file_system) {
            return;
        }
        const std::string options = "size=" + std::to_string(room);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        mounted_ = folder;
    }

    // Runs the action where a file cannot grow past `room`. Under the size
    // limit it runs in a child process, which hands back the failure text
    // and the files the failure names.
    Result<void> run_out_of_room(const std::function<Result<void>()>& action) {
        if (GetParam() == NoRoom::full_file_system) {
            return action();
        }
        int channel[2];
        if (::pipe(channel) != 0) {
            return fail("cannot make a pipe");
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{room, room};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const Result<void> result = action();
            std::string report = result ? std::string() : result.error().message;
            if (!result) {
                for (const fs::path& file : result.error().files) {
                    report += '\n' + file.string();
                }
            }
            const char* at = report.data();
            std::size_t left = report.size();
            while (left > 0) {
                const ssize_t written = ::write(channel[1], at, left);
                if (written <= 0) {
                    break;
                }
                at += written;
                left -= static_cast<std::size_t>(written);
            }
            ::_exit(result ? 0 : 1);
        }
        ::close(channel[1]);
        std::string report;
        char buffer[4096];
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
            report.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status)) {
            return fail("the child process died");
        }
        if (WEXITSTATUS(status) == 0) {
            return {};
        }
        Error error;
        std::size_t line_end = report.find('\n');
        error.message = report.substr(0, line_end);
        while (line_end != std::string::npos) {
            const std::size_t next = report.find('\n', line_end + 1);
            error.files.emplace_back(report.substr(line_end + 1, next - line_end - 1));
            line_end = next;
        }
        return std::unexpected(std::move(error));
    }

private:
    fs::path mounted_;
};

INSTANTIATE_TEST_SUITE_P(Faults, OutOfRoom,
                         testing::Values(NoRoom::full_file_system, NoRoom::file_size_limit),
                         describe);

TEST_P(OutOfRoom, SaveBackThatRunsOutOfRoomFailsAndKeepsTheStoredSaveWhole) {
    limit_room_in(stored("Frisk"));
    if (IsSkipped()) {
        return;
    }
    make_stored_save("Frisk", old_file0, old_summary);
    make_live_save("Frisk", new_file0, new_summary);

    const auto saved = run_out_of_room([this] { return save(folders); });

    ASSERT_FALSE(saved);
    EXPECT_TRUE(names_file(saved.error(), live("file0"))) << saved.error().message;
    EXPECT_FALSE(logged("sauvegarde dans LOCAL UNDERTALE (Frisk)"));
    EXPECT_EQ(read_file(stored("Frisk", "file0")), old_file0);
    EXPECT_FALSE(holds_temporary(stored("Frisk")));
    // The live folder, the only copy of the new progress, is untouched.
    EXPECT_EQ(read_file(live("file0")), new_file0);
    EXPECT_EQ(read_file(live("undertale.ini")), new_summary);
}

TEST_P(OutOfRoom, LaunchThatRunsOutOfRoomFailsWithoutAPartLiveSave) {
    limit_room_in(live());
    if (IsSkipped()) {
        return;
    }
    make_stored_save("Frisk", old_file0, old_summary);
    make_live_save("Frisk", old_file0, old_summary);
    make_stored_save("Chara", new_file0, new_summary);

    const auto launched = run_out_of_room([this] { return launch("Chara"); });

    ASSERT_FALSE(launched);
    EXPECT_TRUE(names_file(launched.error(), stored("Chara", "file0"))) << launched.error().message;
    EXPECT_FALSE(sound_played);
    // The game must never find a part of a save: file0 is gone (the launch
    // removes it first) or whole, never cut short.
    EXPECT_FALSE(fs::exists(live("file0")) && read_file(live("file0")) != new_file0);
    EXPECT_FALSE(holds_temporary(live()));
    EXPECT_TRUE(progress_is_stored(old_file0));
    EXPECT_EQ(read_file(stored("Chara", "file0")), new_file0);
    EXPECT_EQ(read_file(stored("Frisk", "file0")), old_file0);
}

TEST_F(SaveFaults, SaveBackOntoAFolderWhereFile0BelongsFailsThatFileAndDeletesNothing) {
    make_stored_save("Frisk", old_file0, old_summary);
    fs::remove(stored("Frisk", "file0"));
    write_file(stored("Frisk", "file0") / "kept", "the user's own file");
    make_live_save("Frisk", new_file0, new_summary);

    const auto saved = save(folders);

    ASSERT_FALSE(saved);
    EXPECT_TRUE(names_file(saved.error(), live("file0"))) << saved.error().message;
    EXPECT_FALSE(logged("sauvegarde dans LOCAL UNDERTALE (Frisk)"));
    EXPECT_EQ(read_file(stored("Frisk", "file0") / "kept"), "the user's own file");
    // Only the file that failed keeps its stored state; the rest is the live one.
    EXPECT_EQ(read_file(stored("Frisk", "undertale.ini")), new_summary);
    EXPECT_FALSE(holds_temporary(stored("Frisk")));
    EXPECT_EQ(read_file(live("file0")), new_file0);
}

TEST_F(SaveFaults, LaunchOverAFolderWhereTheLiveSummaryBelongsFailsAndKeepsTheProgress) {
    make_stored_save("Chara", old_file0, old_summary);
    // Progress no stored save holds, beside a folder that cannot be deleted
    // as the summary file.
    write_file(live("file0"), new_file0);
    write_file(live("undertale.ini") / "kept", "the user's own file");

    const auto launched = launch("Chara");

    ASSERT_FALSE(launched);
    EXPECT_FALSE(sound_played);
    EXPECT_TRUE(progress_is_stored(new_file0));
    EXPECT_EQ(read_file(live("undertale.ini") / "kept"), "the user's own file");
    EXPECT_EQ(read_file(stored("Chara", "file0")), old_file0);
}

// The launch compares the live file0 with the stored one; a folder in the
// stored file0's place means "not held", so the live progress is kept.
TEST_F(SaveFaults, LaunchWhileTheNamedStoredSaveHoldsAFolderAsFile0KeepsTheProgress) {
    make_stored_save("Frisk", old_file0, old_summary);
    fs::remove(stored("Frisk", "file0"));
    write_file(stored("Frisk", "file0") / "kept", "the user's own file");
    make_live_save("Frisk", new_file0, new_summary);
    make_stored_save("Chara", old_file0, old_summary);

    [[maybe_unused]] const auto launched = launch("Chara");

    EXPECT_TRUE(progress_is_stored(new_file0));
    EXPECT_EQ(read_file(stored("Frisk", "file0") / "kept"), "the user's own file");
}

// A file another program holds open (a virus scanner right after a write,
// the search indexer, a sync client), refused by the tests' faults as
// Windows refuses it: for a moment, which the platform's tries outlast, or
// through every try. Held through every try, the file fails alone, named
// as held, and keeps its stored version; the rest of the progress lands.
struct HeldPlace {
    const char* description;
    // What another program holds, and what the hold refuses there.
    std::vector<std::pair<fs::path, unsigned>> (*held)(const Folders& folders);
    // Whether the progress lands whole even when the file stays held.
    bool lands_anyway = false;
};

void PrintTo(const HeldPlace& place, std::ostream* out) { *out << place.description; }

fs::path building(const Folders& folders, std::string_view file = {}) {
    const fs::path folder = history_of(folders, "Frisk") / staging_building_name;
    return file.empty() ? folder : folder / file;
}

const HeldPlace held_places[] = {
    // Replaced in its hard-linked place in the staging, or in the stored save
    // itself where the state is written file by file.
    {"StoredFile0",
     [](const Folders& folders) {
         return std::vector<std::pair<fs::path, unsigned>>{
             {building(folders, "file0"), platform::faults::replace},
             {folders.Launcher_save_dir / "Frisk" / "file0", platform::faults::replace}};
     }},
    {"TemporaryFileInTheStaging",
     [](const Folders& folders) {
         return std::vector<std::pair<fs::path, unsigned>>{
             {temporary_path_for(building(folders, "file0")), platform::faults::every_operation}};
     }},
    {"LiveFile0",
     [](const Folders& folders) {
         return std::vector<std::pair<fs::path, unsigned>>{
             {folders.save_appdata_local / "file0", platform::faults::open}};
     }},
    // A building folder an earlier crash left, a file inside it held: the
    // new state is built beside it.
    {"FileInAStagingFolderLeftOver",
     [](const Folders& folders) {
         write_file(building(folders, "file0"), "left over");
         return std::vector<std::pair<fs::path, unsigned>>{
             {building(folders, "file0"), platform::faults::remove}};
     },
     true},
};

class HeldInTheSaveBack : public SaveFaults,
                          public testing::WithParamInterface<std::tuple<HeldPlace, int>> {
protected:
    HeldFiles held_files;
    FixedHistoryClock clock{1700000000};
};

TEST_P(HeldInTheSaveBack, KeepsOnlyThatFileOutAndNamesItAsHeld) {
    const auto& [place, times] = GetParam();
    make_stored_save("Frisk", old_file0, old_summary);
    make_live_save("Frisk", new_file0, new_summary);
    for (const auto& [path, on] : place.held(folders)) {
        held_files.hold(path, times, platform::faults::HeldFile::sharing_violation, on);
    }

    const auto saved = save(folders);

    EXPECT_GE(held_files.refused(), std::min(times, 10));
    EXPECT_EQ(read_file(stored("Frisk", "undertale.ini")), new_summary);
    EXPECT_EQ(read_marker_name(stored("Frisk")).value_or("none"), "Frisk");
    EXPECT_FALSE(holds_temporary(stored("Frisk")));
    EXPECT_EQ(read_file(live("file0")), new_file0);
    if (times < 10 || place.lands_anyway) {
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(read_file(stored("Frisk", "file0")), new_file0);
        EXPECT_TRUE(logged("sauvegarde dans LOCAL UNDERTALE (Frisk)"));
    } else {
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().files, std::vector<fs::path>{live("file0")});
        EXPECT_EQ(saved.error().held, std::vector<fs::path>{live("file0")});
        EXPECT_FALSE(saved.error().destination_failed);
        EXPECT_NE(saved.error().message.find(stored("Frisk").string() +
                                             ": file0 (held open by another program: "),
                  std::string::npos)
            << saved.error().message;
        EXPECT_EQ(read_file(stored("Frisk", "file0")), old_file0);
        EXPECT_FALSE(logged("sauvegarde dans LOCAL UNDERTALE (Frisk)"));
    }
    // The earlier state is kept whole, and the start-up leaves nothing of
    // the staging once the files are let go.
    const fs::path entry = history_of(folders, "Frisk") / history_stamp();
    EXPECT_EQ(read_file(entry / "file0"), old_file0);
    platform::faults::release_all();
    finish_cut_save_backs(folders);
    EXPECT_EQ(history_entries(history_of(folders, "Frisk")), std::vector<fs::path>{entry});
}

INSTANTIATE_TEST_SUITE_P(Faults, HeldInTheSaveBack,
                         testing::Combine(testing::ValuesIn(held_places), testing::Values(3, 1000)),
                         [](const auto& row) {
                             return held_row_name(std::get<0>(row.param).description,
                                                  std::get<1>(row.param));
                         });

// The stored save written file by file (its folder held, so no swap), its
// file0 held against the copy of the earlier state into history: nothing is
// stored, and the failure names that file as held, so that a later try is
// made once the other program lets go.
TEST_F(SaveFaults, AStoredFileHeldAgainstTheCopyOfTheEarlierStateIsNamedAsHeld) {
    HeldFiles held_files;
    FixedHistoryClock clock{1700000000};
    make_stored_save("Frisk", old_file0, old_summary);
    make_live_save("Frisk", new_file0, new_summary);
    held_files.hold(stored("Frisk"), 1000, platform::faults::HeldFile::sharing_violation,
                    platform::faults::rename);
    held_files.hold(stored("Frisk", "file0"), 1000, platform::faults::HeldFile::sharing_violation,
                    platform::faults::open);

    const auto saved = save(folders);

    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.starts_with("cannot keep the earlier state of "))
        << saved.error().message;
    EXPECT_EQ(saved.error().held, std::vector<fs::path>{stored("Frisk", "file0")});
    EXPECT_EQ(read_file(stored("Frisk", "file0")), old_file0);
    EXPECT_EQ(read_file(stored("Frisk", "undertale.ini")), old_summary);
}

// Holds every open of one file until a callback has run, through fanotify's
// permission events: the way to make something happen at an exact point of
// a copy that offers no hook.
class OnOpen {
public:
    OnOpen(const fs::path& file, std::function<void()> callback) : callback_(std::move(callback)) {
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (fd_ < 0) {
            return;
        }
        if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        listener_ = std::thread([this] { listen(); });
    }
    ~OnOpen() {
        stop_ = true;
        if (listener_.joinable()) {
            listener_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);  // lets any open still held go on
        }
    }
    OnOpen(const OnOpen&) = delete;
    OnOpen& operator=(const OnOpen&) = delete;

    bool watching() const { return fd_ >= 0; }
    bool called() const { return called_; }

private:
    void listen() {
        alignas(fanotify_event_metadata) char buffer[4096];
        while (!stop_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) {
                continue;
            }
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                continue;
            }
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = got; FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                if ((event->mask & FAN_OPEN_PERM) != 0) {
                    if (!called_.exchange(true)) {
                        callback_();
                    }
                    const fanotify_response allow{event->fd, FAN_ALLOW};
                    [[maybe_unused]] const ssize_t answered = ::write(fd_, &allow, sizeof allow);
                }
                if (event->fd >= 0) {
                    ::close(event->fd);
                }
            }
        }
    }

    std::function<void()> callback_;
    int fd_ = -1;
    std::thread listener_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> called_{false};
};

TEST_F(SaveFaults, SaveBackOfAFileThatVanishesAfterTheListingFailsAndKeepsItsStoredCopy) {
    make_stored_save("Frisk", old_file0, old_summary);
    make_live_save("Frisk", new_file0, new_summary);

    Result<void> saved;
    {
        // file0 sorts before undertale.ini: once the copy opens file0, the
        // listing is done and undertale.ini has yet to be copied.
        OnOpen vanish(live("file0"), [this] { fs::remove(live("undertale.ini")); });
        if (!vanish.watching()) {
            GTEST_SKIP() << "fanotify is not open to this process: " << std::strerror(errno);
        }
        saved = save(folders);
        ASSERT_TRUE(vanish.called());
    }

    ASSERT_FALSE(saved);
    EXPECT_TRUE(names_file(saved.error(), live("undertale.ini"))) << saved.error().message;
    EXPECT_FALSE(logged("sauvegarde dans LOCAL UNDERTALE (Frisk)"));
    // The file that vanished keeps its stored copy; file0 still lands.
    EXPECT_EQ(read_file(stored("Frisk", "undertale.ini")), old_summary);
    EXPECT_EQ(read_file(stored("Frisk", "file0")), new_file0);
    EXPECT_FALSE(holds_temporary(stored("Frisk")));
}

}  // namespace
