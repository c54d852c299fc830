// The launcher on its Win32 frontend, in this process, on an 800×600
// virtual screen (Xvfb under Wine): the windows' titles, places and sizes,
// the main window's widgets by their texts and places, focus and Tab, an
// install from the local TLS test server (and its failure with temp.zip
// held by another program), and the whole loop with the fake game: Run,
// its save, the save-back and Kill. The tests named LargeScreen
// run on a 1200x900 screen instead: places and sizes with the system DPI
// and the monitor's set apart, and a change of the monitor's DPI.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs.h"
#include "app/downloads.h"
#include "app/history_window.h"
#include "app/launcher.h"
#include "app/main_window.h"
#include "app/poll.h"
#include "app/startup.h"
#include "app/toast.h"
#include "core/install/install_settings.h"
#include "core/marker.h"
#include "core/utf8_path.h"
#include "platform/platform.h"
#include "platform/process_faults.h"
#include "tests/fixtures/launcher_world.h"
#include "tests/fixtures/running_games.h"
#include "tests/fixtures/test_support.h"
#include "tests/windows/holding_program.h"
#include "tests/windows/shell_record.h"
#include "ui/win32/console_events.h"
#include "ui/win32/dpi.h"
#include "ui/win32/run.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/win32_frontend.h"

using namespace core;
using ui::win32::utf8_from_wide;
using ui::win32::wide_from_utf8;
using ui::win32::Win32Frontend;

namespace {

namespace fs = std::filesystem;

std::string text_of(HWND hwnd) {
    wchar_t text[512] = {};
    ::GetWindowTextW(hwnd, text, 512);
    return utf8_from_wide(text);
}

std::string class_of(HWND hwnd) {
    wchar_t name[128] = {};
    ::GetClassNameW(hwnd, name, 128);
    return utf8_from_wide(name);
}

// A window's rectangle in its parent's inside (a top-level window's on the
// screen, frame included).
RECT rect_in_parent(HWND hwnd) {
    RECT rect;
    ::GetWindowRect(hwnd, &rect);
    if ((::GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) != 0) {
        ::MapWindowPoints(nullptr, ::GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
    }
    return rect;
}

SIZE inside_size(HWND hwnd) {
    RECT client;
    ::GetClientRect(hwnd, &client);
    return SIZE{client.right, client.bottom};
}

// The whole size of `hwnd` round an inside of `width` x `height` device
// pixels, in the system's frame for its styles at a DPI.
SIZE framed_size(HWND hwnd, LONG width, LONG height, int dpi) {
    RECT frame{0, 0, width, height};
    ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_EXSTYLE)),
                               static_cast<UINT>(dpi));
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

std::vector<HWND> descendants(HWND top) {
    std::vector<HWND> found;
    ::EnumChildWindows(
        top,
        [](HWND child, LPARAM into) {
            reinterpret_cast<std::vector<HWND>*>(into)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The controls of `top` showing `text` (the edit inside a box is left out:
// the box itself shows its text), in creation order.
std::vector<HWND> with_text(HWND top, const std::string& text) {
    std::vector<HWND> found;
    for (HWND child : descendants(top)) {
        if (text_of(child) == text && class_of(::GetParent(child)) != "ComboBox") {
            found.push_back(child);
        }
    }
    return found;
}

// The system's own process list fails while this lives.
struct SystemProcessListFails {
    SystemProcessListFails() { platform::faults::fail_system_process_list(true); }
    ~SystemProcessListFails() { platform::faults::fail_system_process_list(false); }
    SystemProcessListFails(const SystemProcessListFails&) = delete;
    SystemProcessListFails& operator=(const SystemProcessListFails&) = delete;
};

class Win32Frontend_ : public ::testing::Test {
protected:
    void SetUp() override {
        make_world();
        const app::Size screen = frontend().screen_size();
        ASSERT_EQ(screen, (app::Size{800, 600})) << "run on an 800x600 screen (xvfb-run -s ...)";
    }

    // A new launcher folder, launcher state and frontend, in place of the
    // test's first.
    void make_world() {
        world_.reset();
        world_ = std::make_unique<LauncherWorld>(
            std::make_unique<Win32Frontend>(),
            read_file(path_from_utf8(FENNOWICK_ASSETS_DIR) / "loading.png"));
        world_->pump_events = [this] { frontend().process_pending_messages(); };
    }

    void TearDown() override {
        if (running_games() > 0) {
            (void)platform::force_kill_undertale();
            eventually([] { return running_games() == 0; });
        }
        world_.reset();
    }

    Win32Frontend& frontend() { return static_cast<Win32Frontend&>(world_->frontend()); }

    // Handles the GUI thread's messages until `condition` holds or a
    // generous while has passed.
    bool eventually(const std::function<bool()>& condition, int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (world_ != nullptr) {
                frontend().process_pending_messages();
            }
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return condition();
    }

    // The messages that wait handled, and the launcher's work heard back.
    void settle() {
        eventually([] { return false; }, 0);
        frontend().process_pending_messages();
        world_->settle_work();
        frontend().process_pending_messages();
    }

    // The main window at once, with the periodic poll stopped, so that each
    // test runs the passes itself.
    HWND open_main_window() {
        EXPECT_TRUE(world_->open_main_window());
        settle();
        return frontend().window(app::launcher().win_menu);
    }

    void run_pass() {
        world_->run_pass();
        settle();
    }

    HWND menu_widget(const char* name) { return frontend().widget(app::menu_widget(name)); }

    void set_text(HWND control, const std::string& text) {
        ::SetWindowTextW(control, wide_from_utf8(text).c_str());
    }

    void click(HWND button) {
        ::SendMessageW(button, BM_CLICK, 0, 0);
        settle();
    }

    bool logged(const std::string& line) const {
        for (const std::string& seen : world_->log_lines()) {
            if (seen == line) {
                return true;
            }
        }
        return false;
    }

    int times_logged(const std::string& line) const {
        const std::vector<std::string> lines = world_->log_lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    std::string lines_seen() const {
        std::string text;
        for (const std::string& line : world_->log_lines()) {
            text += line + "\n";
        }
        return text;
    }

    // The case's console lines, for a reader of the test's output.
    void print_lines(const std::string& what) const {
        std::printf("console lines (%s):\n", what.c_str());
        for (const std::string& line : world_->log_lines()) {
            std::printf("  | %s\n", line.c_str());
        }
    }

    // The fake game as version "game", a stored save "Slot", and Run
    // pressed (after the main window opens, unless it is open); the start
    // button once the game has started, or null.
    HWND run_the_fake_game(bool open = true) {
        if (!fs::exists(world_->versions_dir() / "game")) {
            install_fake_game(world_->versions_dir() / "game");
            write_file(world_->saves_dir() / "Slot" / "file0", "stored progress");
            EXPECT_TRUE(write_marker(world_->saves_dir() / "Slot", make_marker("Slot")));
        }
        fs::remove(world_->launcher_dir() / "fake_game.started");
        if (open && open_main_window() == nullptr) {
            return nullptr;
        }
        set_text(menu_widget("combobox_winmenu_versionslist"), "game");
        set_text(menu_widget("combobox_winmenu_saveslist"), "Slot");
        HWND start = menu_widget("button_winmenu_start");
        click(start);
        if (!eventually([&] { return fs::exists(world_->launcher_dir() / "fake_game.started"); })) {
            ADD_FAILURE() << "the game did not start\n" << lines_seen();
            return nullptr;
        }
        return start;
    }

    std::vector<HWND> open_windows_titled(const std::string& title) {
        std::vector<HWND> found;
        for (app::WindowId id = 1; id < 1000; ++id) {
            HWND hwnd = frontend().window(id);
            if (hwnd != nullptr && ::IsWindowVisible(hwnd) && text_of(hwnd) == title) {
                found.push_back(hwnd);
            }
        }
        return found;
    }

    std::unique_ptr<LauncherWorld> world_;
};

TEST_F(Win32Frontend_, TheSplashIsABorderlessBlackPopupCentredWithTheShrunkImageAtItsTop) {
    ASSERT_TRUE(app::start_up(frontend()));
    settle();
    HWND splash = frontend().window(app::launcher().win_loading);
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(text_of(splash), "load");
    EXPECT_TRUE(::IsWindowVisible(splash));
    const RECT outer = rect_in_parent(splash);
    EXPECT_EQ(outer.left, 200);
    EXPECT_EQ(outer.top, 200);
    EXPECT_EQ(outer.right - outer.left, 400);
    EXPECT_EQ(outer.bottom - outer.top, 200);
    const LONG style = ::GetWindowLongW(splash, GWL_STYLE);
    EXPECT_NE(style & WS_POPUP, 0);
    EXPECT_EQ(style & WS_CAPTION, 0);
    EXPECT_EQ(::GetWindow(splash, GW_OWNER), frontend().root());

    // loading.png is 800×400: a quarter is 200×100, stacked at the top.
    const std::vector<HWND> children = descendants(splash);
    ASSERT_EQ(children.size(), 1u);
    const RECT image = rect_in_parent(children[0]);
    EXPECT_EQ(image.left, 100);
    EXPECT_EQ(image.top, 0);
    EXPECT_EQ(image.right - image.left, 200);
    EXPECT_EQ(image.bottom - image.top, 100);
}

TEST_F(Win32Frontend_, TheMainWindowReplacesTheSplashAtItsPlaceResizableAndOwnedByTheRoot) {
    ASSERT_TRUE(app::start_up(frontend()));
    settle();
    HWND splash = frontend().window(app::launcher().win_loading);
    app::start_win_menu();
    world_->stop_poll_timer();
    EXPECT_TRUE(eventually([&] { return !::IsWindow(splash); }));

    HWND menu = frontend().window(app::launcher().win_menu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(text_of(menu), "Fennowick BETA 2");
    const RECT outer = rect_in_parent(menu);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 50);
    const SIZE inside = inside_size(menu);
    EXPECT_EQ(inside.cx, 800);
    EXPECT_EQ(inside.cy, 500);
    EXPECT_NE(::GetWindowLongW(menu, GWL_STYLE) & WS_THICKFRAME, 0);
    EXPECT_EQ(::GetWindow(menu, GW_OWNER), frontend().root());
}

// Where a widget of the main window's table sits: its centre at the fraction
// (x, y) of its parent, or, for stacked ones, its top edge below the one
// before, centred across.
struct PlacedCase {
    const char* name;
    const char* text;
    const char* parent;  // the heading of the parent panel, or "" for the window
    double x;
    double y;
};

TEST_F(Win32Frontend_, ThePanelButtonsAndTheStartButtonSitAtTheirFractionsOfTheirParents) {
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    const PlacedCase cases[] = {
        {"button_winmenu_versions_delete", "Delete", "Versions", 0.12, 0.9},
        {"button_winmenu_versions_rename", "Rename", "Versions", 0.37, 0.9},
        {"button_winmenu_versions_new", "New", "Versions", 0.62, 0.9},
        {"button_winmenu_saves_delete", "Delete", "Saves", 0.12, 0.9},
        {"button_winmenu_saves_rename", "Rename", "Saves", 0.37, 0.9},
        {"button_winmenu_saves_new", "New", "Saves", 0.62, 0.9},
        {"button_winmenu_save", "Save", "Saves", 0.88, 0.9},
        {"button_winmenu_start", "Run", "", 0.5, 0.9},
    };
    for (const PlacedCase& placed : cases) {
        SCOPED_TRACE(placed.name);
        HWND button = menu_widget(placed.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(text_of(button), placed.text);
        HWND parent = ::GetParent(button);
        if (std::string(placed.parent).empty()) {
            EXPECT_EQ(parent, menu);
        } else {
            const std::vector<HWND> headings = with_text(menu, placed.parent);
            ASSERT_EQ(headings.size(), 1u);
            EXPECT_EQ(parent, ::GetParent(headings[0]));
            EXPECT_NE(parent, menu);
        }
        const SIZE size = inside_size(parent);
        const RECT rect = rect_in_parent(button);
        EXPECT_NEAR((rect.left + rect.right) / 2.0, std::lround(placed.x * size.cx), 1.0);
        EXPECT_NEAR((rect.top + rect.bottom) / 2.0, std::lround(placed.y * size.cy), 1.0);
    }
}

TEST_F(Win32Frontend_, ThePanelsAreWhiteFramedBoxesAtAQuarterAndThreeQuartersWithTheirStacks) {
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    run_pass();

    // The title at the top, centred across.
    const std::vector<HWND> titles = with_text(menu, "Fennowick");
    ASSERT_EQ(titles.size(), 1u);
    const RECT title = rect_in_parent(titles[0]);
    EXPECT_EQ(title.top, 0);
    EXPECT_NEAR((title.left + title.right) / 2.0, 400, 1.0);

    struct Panel {
        const char* heading;
        const char* box;
        const char* box_text;
        int left;
    };
    for (const Panel& panel : {Panel{"Versions", "combobox_winmenu_versionslist", "Version", 40},
                               Panel{"Saves", "combobox_winmenu_saveslist", "Save", 440}}) {
        SCOPED_TRACE(panel.heading);
        const std::vector<HWND> headings = with_text(menu, panel.heading);
        ASSERT_EQ(headings.size(), 1u);
        HWND frame = ::GetParent(headings[0]);
        ASSERT_EQ(::GetParent(frame), menu);
        // Placed at (x, 0.5), sized (0.4, 0.65) of 800×500.
        const RECT outline = rect_in_parent(frame);
        EXPECT_EQ(outline.left, panel.left);
        EXPECT_EQ(outline.top, 88);
        EXPECT_EQ(outline.right - outline.left, 320);
        EXPECT_EQ(outline.bottom - outline.top, 325);

        // Heading and box stacked with padding 10, centred across the panel.
        const RECT heading = rect_in_parent(headings[0]);
        EXPECT_EQ(heading.top, 10);
        EXPECT_NEAR((heading.left + heading.right) / 2.0, 160, 1.0);
        HWND box = menu_widget(panel.box);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(::GetParent(box), frame);
        EXPECT_EQ(text_of(box), panel.box_text);
        RECT field;
        ::GetWindowRect(box, &field);
        ::MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&field), 2);
        EXPECT_EQ(field.top, heading.bottom + 20);
        EXPECT_NEAR((field.left + field.right) / 2.0, 160, 1.0);
    }

    // The summary labels stack under the Saves box, without padding.
    HWND saves_box = menu_widget("combobox_winmenu_saveslist");
    RECT field;
    ::GetWindowRect(saves_box, &field);
    ::MapWindowPoints(nullptr, ::GetParent(saves_box), reinterpret_cast<POINT*>(&field), 2);
    LONG top = field.bottom + 10;
    for (const auto& [name, text] :
         {std::pair{"label_winmenu_save_name", "WTF"}, std::pair{"label_winmenu_save_lv", "none"},
          std::pair{"label_winmenu_save_time", "none"}}) {
        SCOPED_TRACE(name);
        HWND label = menu_widget(name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(text_of(label), text);
        const RECT rect = rect_in_parent(label);
        EXPECT_EQ(rect.top, top);
        top = rect.bottom;
    }
}

TEST_F(Win32Frontend_, FocusStartsInTheVersionsBoxAndTabFollowsTheOrderOfCreation) {
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    const char* order[] = {
        "combobox_winmenu_versionslist",
        "button_winmenu_versions_delete",
        "button_winmenu_versions_rename",
        "button_winmenu_versions_new",
        "combobox_winmenu_saveslist",
        "button_winmenu_saves_delete",
        "button_winmenu_saves_rename",
        "button_winmenu_saves_new",
        "button_winmenu_save",
        "button_winmenu_start",
        "combobox_winmenu_versionslist",
    };
    const auto holds_focus = [&](const char* name) {
        HWND focus = ::GetFocus();
        HWND widget = menu_widget(name);
        return focus != nullptr && (focus == widget || ::IsChild(widget, focus));
    };
    EXPECT_TRUE(holds_focus(order[0]));
    for (std::size_t step = 1; step < std::size(order); ++step) {
        SCOPED_TRACE(order[step]);
        HWND focus = ::GetFocus();
        ASSERT_NE(focus, nullptr);
        ::PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0);
        ::PostMessageW(focus, WM_KEYUP, VK_TAB, 0);
        settle();
        EXPECT_TRUE(holds_focus(order[step]));
    }
}

TEST_F(Win32Frontend_, TheBoxesKeepTheirTextWhenTheirChoicesChange) {
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    fs::create_directories(world_->versions_dir() / "v1.06");
    fs::create_directories(world_->saves_dir() / "Slot");
    struct Typed {
        const char* box;
        const char* text;
    };
    for (const Typed& typed : {Typed{"combobox_winmenu_versionslist", "typed"},
                               Typed{"combobox_winmenu_saveslist", "Slot"}}) {
        SCOPED_TRACE(typed.text);
        HWND box = menu_widget(typed.box);
        set_text(box, typed.text);
        run_pass();
        EXPECT_EQ(text_of(box), typed.text);
        EXPECT_EQ(::SendMessageW(box, CB_GETCOUNT, 0, 0), 1);
        EXPECT_EQ(frontend().text(app::menu_widget(typed.box)), typed.text);
        run_pass();
        EXPECT_EQ(frontend().text(app::menu_widget(typed.box)), typed.text);
    }
}

// The texts the controls were sent (WM_SETTEXT), counted by a subclass of
// each control's window procedure.
class TextsSent {
public:
    explicit TextsSent(const std::vector<HWND>& controls) {
        for (HWND control : controls) {
            counts()[control] = 0;
            procedures()[control] = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&counting)));
        }
    }
    ~TextsSent() {
        for (const auto& [control, procedure] : procedures()) {
            ::SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        }
        procedures().clear();
        counts().clear();
    }
    TextsSent(const TextsSent&) = delete;
    TextsSent& operator=(const TextsSent&) = delete;

    int to(HWND control) const { return counts()[control]; }

private:
    static std::map<HWND, int>& counts() {
        static std::map<HWND, int> sent;
        return sent;
    }
    static std::map<HWND, WNDPROC>& procedures() {
        static std::map<HWND, WNDPROC> original;
        return original;
    }
    static LRESULT CALLBACK counting(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_SETTEXT) {
            ++counts()[hwnd];
        }
        return ::CallWindowProcW(procedures()[hwnd], hwnd, message, wparam, lparam);
    }
};

// Under Wine a static control repaints itself on every WM_SETTEXT, so a
// pass that finds nothing new must send the labels nothing.
TEST_F(Win32Frontend_, APassThatFindsNothingNewSendsTheLabelsAndTheStartButtonNoText) {
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    const fs::path summary = world_->saves_dir() / "Slot" / "undertale.ini";
    write_file(summary,
               "[General]\r\nName=\"Ann\"\r\nLove=\"1.000000\"\r\nTime=\"543.000000\"\r\n");
    set_text(menu_widget("combobox_winmenu_saveslist"), "Slot");
    run_pass();
    HWND name = menu_widget("label_winmenu_save_name");
    HWND level = menu_widget("label_winmenu_save_lv");
    HWND time = menu_widget("label_winmenu_save_time");
    HWND start = menu_widget("button_winmenu_start");
    ASSERT_EQ(text_of(name), "Name:Ann");
    {
        const TextsSent sent({name, level, time, start});
        run_pass();
        for (HWND control : {name, level, time, start}) {
            EXPECT_EQ(sent.to(control), 0) << text_of(control);
        }
        // Another name of the same length in a summary written later: only
        // the name label is sent its new text.
        write_file(summary,
                   "[General]\r\nName=\"Bob\"\r\nLove=\"1.000000\"\r\nTime=\"543.000000\"\r\n");
        std::error_code ignored;
        fs::last_write_time(summary, fs::last_write_time(summary) + std::chrono::seconds(2),
                            ignored);
        run_pass();
        EXPECT_EQ(sent.to(name), 1);
        EXPECT_EQ(sent.to(level), 0);
        EXPECT_EQ(sent.to(time), 0);
    }
    EXPECT_EQ(text_of(name), "Name:Bob");
    EXPECT_EQ(text_of(level), "Lv:1.00");
    EXPECT_EQ(text_of(time), "Time: 543.0");
}

TEST_F(Win32Frontend_, TheToastIsATopmostBorderlessPopupAtTheRightFourFifthsDown) {
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    HWND toast = frontend().window(app::open_saving_toast());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(text_of(toast), "save");
    const RECT outer = rect_in_parent(toast);
    EXPECT_EQ(outer.left, 200);
    EXPECT_EQ(outer.top, 480);
    EXPECT_EQ(outer.right - outer.left, 600);
    EXPECT_EQ(outer.bottom - outer.top, 150);
    EXPECT_NE(::GetWindowLongW(toast, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_NE(::GetWindowLongW(toast, GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
    EXPECT_EQ(::GetWindowLongW(toast, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_NE(::GetActiveWindow(), toast);

    const std::vector<HWND> labels = with_text(toast, "* Saving...");
    ASSERT_EQ(labels.size(), 1u);
    const RECT label = rect_in_parent(labels[0]);
    EXPECT_EQ(label.left, 15);
    EXPECT_NEAR((label.top + label.bottom) / 2.0, 35, 1.0);
    // The black frame, 25 pixels smaller, lies beneath the label.
    for (HWND child : descendants(toast)) {
        if (child != labels[0]) {
            const RECT frame = rect_in_parent(child);
            EXPECT_EQ(frame.right - frame.left, 575);
            EXPECT_EQ(frame.bottom - frame.top, 125);
            EXPECT_EQ(frame.left, 13);
            EXPECT_EQ(frame.top, 13);
        }
    }
}

// The system's DPI and every monitor's set apart, as after the screen's
// scale changed since the user signed in (the system's DPI stays as it was
// then); Wine's own DPI again afterwards.
class PretendedDpis {
public:
    PretendedDpis(int system, int monitor) { change(system, monitor); }
    ~PretendedDpis() { ui::win32::pretend_dpis(0, 0); }
    void change(int system, int monitor) { ui::win32::pretend_dpis(system, monitor); }
    PretendedDpis(const PretendedDpis&) = delete;
    PretendedDpis& operator=(const PretendedDpis&) = delete;
};

struct DpiCase {
    const char* name;
    int system;
    int monitor;
};

// On a 1200x900 screen, 800x600 logical pixels at 144 DPI: on the usual
// 800x600 screen the main window at 144 DPI would be larger than the
// screen, and the system cuts a window with a frame down to the screen.
class Win32FrontendLargeScreen : public Win32Frontend_ {
protected:
    void SetUp() override {
        make_world();
        if (::GetSystemMetrics(SM_CXSCREEN) != screen_width ||
            ::GetSystemMetrics(SM_CYSCREEN) != screen_height) {
            GTEST_SKIP() << "run on a 1200x900 screen, as scripts/test-windows-launcher does";
        }
    }

    static constexpr int screen_width = 1200;
    static constexpr int screen_height = 900;
};

class Win32FrontendLargeScreenAtDpi : public Win32FrontendLargeScreen,
                                      public ::testing::WithParamInterface<DpiCase> {};

// Every place and size at the monitor's DPI, whatever the system DPI: the
// windows' sizes are scaled, and they stand where they stand at 96 DPI on
// a screen of the same device pixels, but for the app's rounding to whole
// logical pixels (less than one of them).
TEST_P(Win32FrontendLargeScreenAtDpi, TheToastIsFlushRightAndTheMainWindowCentredAtTheMonitorsDpi) {
    const DpiCase& row = GetParam();
    const PretendedDpis dpis(row.system, row.monitor);
    const auto device = [&](int logical) { return ::MulDiv(logical, row.monitor, 96); };
    const double logical_pixel = row.monitor / 96.0;

    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    const RECT main = rect_in_parent(menu);
    std::printf("[ %s ] main window: %ldx%ld at (%ld, %ld)\n", row.name, main.right - main.left,
                main.bottom - main.top, main.left, main.top);
    // An inside of 800x500 logical pixels in the system's frame at that
    // DPI. (Wine draws its own frame, of its own DPI, within it, so the
    // inside is not read here.)
    const SIZE framed = framed_size(menu, device(800), device(500), row.monitor);
    EXPECT_EQ(main.right - main.left, framed.cx);
    EXPECT_EQ(main.bottom - main.top, framed.cy);
    // Centred by the inside's size, as at 96 DPI on an 800x600 screen,
    // where the frame's corner is at (0, 50).
    EXPECT_NEAR(main.left + device(800) / 2.0, screen_width / 2, logical_pixel);
    EXPECT_NEAR(main.top + device(500) / 2.0, screen_height / 2, logical_pixel);

    HWND toast = frontend().window(app::open_saving_toast());
    ASSERT_NE(toast, nullptr);
    const RECT outer = rect_in_parent(toast);
    std::printf("[ %s ] toast: %ldx%ld at (%ld, %ld), right edge %ld\n", row.name,
                outer.right - outer.left, outer.bottom - outer.top, outer.left, outer.top,
                outer.right);
    EXPECT_EQ(outer.right - outer.left, device(600));
    EXPECT_EQ(outer.bottom - outer.top, device(150));
    EXPECT_NEAR(outer.right, screen_width, logical_pixel);
    EXPECT_NEAR(outer.top, screen_height * 4 / 5, logical_pixel);
}

INSTANTIATE_TEST_SUITE_P(SystemAndMonitorApart, Win32FrontendLargeScreenAtDpi,
                         ::testing::Values(DpiCase{"system_96_monitor_144", 96, 144},
                                           DpiCase{"system_144_monitor_96", 144, 96}),
                         [](const auto& row) { return std::string(row.param.name); });

// The monitor's scale goes from 100 % to 150 % while the main window is
// open: Windows asks the window for its size at the new DPI and then tells
// it the change, with a place for it (what Wine never sends, so the test
// sends it).
TEST_F(Win32FrontendLargeScreen, AChangeOfTheMonitorsDpiScalesTheOpenMainWindowAndItsWidgets) {
    PretendedDpis dpis(96, 96);
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    const std::vector<HWND> headings = with_text(menu, "Versions");
    ASSERT_EQ(headings.size(), 1u);
    const RECT heading_before = rect_in_parent(headings[0]);
    const auto small_icon = [&] { return ::SendMessageW(menu, WM_GETICON, ICON_SMALL, 0); };
    const LRESULT icon_before = small_icon();

    dpis.change(96, 144);
    SIZE size{};
    EXPECT_TRUE(::SendMessageW(menu, WM_GETDPISCALEDSIZE, 144, reinterpret_cast<LPARAM>(&size)));
    // The same inside in logical pixels, in the frame of 144 DPI.
    const SIZE framed = framed_size(menu, 1200, 750, 144);
    EXPECT_EQ(size.cx, framed.cx);
    EXPECT_EQ(size.cy, framed.cy);

    RECT suggested{0, 10, size.cx, 10 + size.cy};
    ::SendMessageW(menu, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    settle();

    const RECT placed = rect_in_parent(menu);
    EXPECT_EQ(placed.left, suggested.left);
    EXPECT_EQ(placed.top, suggested.top);
    EXPECT_EQ(placed.right, suggested.right);
    EXPECT_EQ(placed.bottom, suggested.bottom);
    // The heading's padding of 10 logical pixels, and its font, at 144 DPI.
    const RECT heading = rect_in_parent(headings[0]);
    EXPECT_EQ(heading.top, 15);
    EXPECT_NEAR(heading.bottom - heading.top, 1.5 * (heading_before.bottom - heading_before.top),
                2.0);
    EXPECT_NE(small_icon(), icon_before);
}

struct DialogCase {
    const char* name;
    void (*open)();
    const char* title;
    std::vector<std::string> texts;  // of its widgets, in creation order
    const char* bottom;              // the widget stacked against the bottom edge
    int bottom_padding;
};

TEST_F(Win32Frontend_, TheDialogsAreFixedWindowsCentredWithTheirWidgets) {
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    const DialogCase cases[] = {
        {"version rename",
         app::win_rename_version,
         "Rename version Version",
         {"Rename", "", "Rename"},
         "Rename",
         10},
        {"save rename",
         app::win_rename_save,
         "Rename save Save",
         {"Rename", "", "Rename"},
         "Rename",
         10},
        {"new version",
         app::new_version,
         "New version",
         {"New version", "Name of new version", "Name of new version", "Version", "v1.08",
          "Install"},
         "Install",
         10},
        {"new save",
         app::new_save,
         "Nouvel save",
         {"Creation d'une sauvegarde", "Nom de la save", "nom de la save",
          "importer la save actuelle", "Ok"},
         "Ok",
         0},
    };
    for (const DialogCase& dialog : cases) {
        SCOPED_TRACE(dialog.name);
        dialog.open();
        settle();
        const std::vector<HWND> found = open_windows_titled(dialog.title);
        ASSERT_EQ(found.size(), 1u);
        HWND window = found[0];
        const RECT outer = rect_in_parent(window);
        EXPECT_EQ(outer.left, 200);
        EXPECT_EQ(outer.top, 175);
        const SIZE inside = inside_size(window);
        EXPECT_EQ(inside.cx, 400);
        EXPECT_EQ(inside.cy, 250);
        EXPECT_EQ(::GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME, 0);
        EXPECT_EQ(::GetWindow(window, GW_OWNER), frontend().root());

        for (const std::string& text : dialog.texts) {
            EXPECT_FALSE(with_text(window, text).empty()) << text;
        }
        HWND bottom = nullptr;
        for (HWND candidate : with_text(window, dialog.bottom)) {
            if (class_of(candidate) == "Button") {
                bottom = candidate;
            }
        }
        ASSERT_NE(bottom, nullptr);
        const RECT button = rect_in_parent(bottom);
        EXPECT_EQ(button.bottom, inside_size(::GetParent(bottom)).cy - dialog.bottom_padding);

        ::SendMessageW(window, WM_CLOSE, 0, 0);
        settle();
        EXPECT_FALSE(::IsWindow(window));
        EXPECT_TRUE(::IsWindowVisible(menu)) << "closing a dialog closed the main window";
    }
}

TEST_F(Win32Frontend_, ClosingTheMainWindowEndsTheProgramWithEveryWindow) {
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    app::new_save();
    settle();
    const std::vector<HWND> dialogs = open_windows_titled("Nouvel save");
    ASSERT_EQ(dialogs.size(), 1u);
    ::SendMessageW(menu, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(menu));
    EXPECT_FALSE(::IsWindow(dialogs[0]));
    EXPECT_EQ(frontend().root(), nullptr);
    EXPECT_TRUE(logged("Fermeture en cours.."));
    MSG message;
    EXPECT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

// The install against the local TLS test server that scripts/test-windows
// runs, whose CA it put into the prefix's Root store.
struct InstallCase {
    const char* name;
    const char* tag;
    const char* chosen_name;
    const char* line;  // the start of the log line that ends it
    bool installed;
    // The transfer file an earlier install left is held through every try
    // by a backup tool that lets nobody write it: the install fails, and
    // its window shows why.
    bool transfer_file_held = false;
};

TEST_F(Win32Frontend_, InstallFromTheTestServerShowsTheDownloadWindowAndTheNewVersion) {
    const char* port = std::getenv("FENNOWICK_TEST_HTTPS_PORT");
    if (port == nullptr) {
        GTEST_SKIP()
            << "FENNOWICK_TEST_HTTPS_PORT is not set: scripts/test-windows runs the server";
    }
    InstallSettings settings;
    settings.release_base = std::string("https://localhost:") + port;
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);
    app::use_install_settings(settings);

    const InstallCase cases[] = {
        {"a tag the server has", "v1.08", "mine", "Fini", true},
        {"a tag it does not have", "v9.99", "other", "serveur down", false},
        {"an earlier temp.zip held by another program", "v1.08", "third",
         "install failed: cannot write ", false, true},
    };
    for (const InstallCase& install : cases) {
        SCOPED_TRACE(install.name);
        world_->clear_log();
        std::optional<HoldingProgram> backup;
        if (install.transfer_file_held) {
            const fs::path transfer_file = world_->launcher_dir() / "temp.zip";
            write_file(transfer_file, "earlier download");
            backup.emplace(transfer_file, std::chrono::milliseconds(4000),
                           HoldingProgram::Sharing::read);
        }
        app::new_version();
        settle();
        const std::vector<HWND> dialogs = open_windows_titled("New version");
        ASSERT_EQ(dialogs.size(), 1u);
        const std::vector<HWND> fields = with_text(dialogs[0], "Name of new version");
        HWND field = nullptr;
        for (HWND candidate : fields) {
            if (class_of(candidate) == "Edit") {
                field = candidate;
            }
        }
        ASSERT_NE(field, nullptr);
        set_text(field, install.chosen_name);
        const std::vector<HWND> tags = with_text(dialogs[0], "v1.08");
        ASSERT_EQ(tags.size(), 1u);
        set_text(tags[0], install.tag);
        const std::vector<HWND> buttons = with_text(dialogs[0], "Install");
        ASSERT_EQ(buttons.size(), 1u);
        ::SendMessageW(buttons[0], BM_CLICK, 0, 0);
        // The download window opens before the transfer has said anything.
        const std::vector<HWND> downloads = open_windows_titled("Chargement 0%");
        ASSERT_EQ(downloads.size(), 1u);
        const RECT outer = rect_in_parent(downloads[0]);
        EXPECT_EQ(outer.left, 150);
        EXPECT_EQ(outer.top, 250);
        EXPECT_EQ(inside_size(downloads[0]).cx, 500);
        EXPECT_EQ(inside_size(downloads[0]).cy, 100);
        EXPECT_EQ(::GetWindowLongW(downloads[0], GWL_STYLE) & WS_THICKFRAME, 0);
        const std::vector<HWND> bars = descendants(downloads[0]);
        ASSERT_EQ(bars.size(), 1u);
        const RECT bar = rect_in_parent(bars[0]);
        EXPECT_EQ(bar.right - bar.left, 300);
        EXPECT_EQ(bar.left, 100);
        EXPECT_EQ(bar.bottom, 80);
        settle();

        EXPECT_FALSE(::IsWindow(dialogs[0]));
        std::string ending;
        ASSERT_TRUE(eventually([&] {
            for (const std::string& seen : world_->log_lines()) {
                if (seen.starts_with(install.line)) {
                    ending = seen;
                }
            }
            return !ending.empty();
        })) << "no line "
            << install.line;
        if (install.transfer_file_held) {
            EXPECT_NE(ending.find("temp.zip: held open by another program: "), std::string::npos)
                << ending;
            // As after any failure: the window stays, titled so, the reason
            // below the bar (shortened in the middle to fit), and its close
            // button closes it alone.
            EXPECT_TRUE(eventually([&] { return text_of(downloads[0]) == "Chargement échoué"; }));
            const std::string why = ending.substr(std::string("install failed: ").size());
            std::string shown;
            for (HWND child : descendants(downloads[0])) {
                if (class_of(child) != "msctls_progress32") {
                    shown = text_of(child);
                }
            }
            const std::string ellipsis = "\u2026";
            const std::size_t cut = shown.find(ellipsis);
            ASSERT_NE(cut, std::string::npos) << shown;
            EXPECT_TRUE(why.starts_with(shown.substr(0, cut))) << shown;
            EXPECT_TRUE(why.ends_with(shown.substr(cut + ellipsis.size()))) << shown;
            ::SendMessageW(downloads[0], WM_CLOSE, 0, 0);
            settle();
            EXPECT_TRUE(::IsWindowVisible(menu));
            EXPECT_FALSE(logged("Fermeture en cours.."));
        }
        EXPECT_TRUE(eventually([&] { return !::IsWindow(downloads[0]); }));
        EXPECT_TRUE(eventually([&] { return !app::install_in_progress(); }));
        settle();
        const fs::path game = world_->versions_dir() / install.chosen_name / "UNDERTALE.exe";
        EXPECT_EQ(fs::exists(game), install.installed);
        if (install.installed) {
            EXPECT_TRUE(logged("Server disponible et fichier trouvé"));
            EXPECT_EQ(read_file(game), "the game");
            HWND box = menu_widget("combobox_winmenu_versionslist");
            EXPECT_GE(::SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(L"mine")),
                      0);
        }
    }
}

TEST_F(Win32Frontend_, RunStartsTheGameItsSaveComesBackAndKillEndsIt) {
    const fs::path stored = world_->saves_dir() / "Slot";
    write_file(stored / "file0", "stored progress");
    write_file(stored / "undertale.ini", "[General]\r\nName=\"Frisk\"\r\n");
    ASSERT_TRUE(write_marker(stored, make_marker("Slot")));
    install_fake_game(world_->versions_dir() / "game");
    HWND menu = open_main_window();
    ASSERT_NE(menu, nullptr);

    set_text(menu_widget("combobox_winmenu_versionslist"), "game");
    set_text(menu_widget("combobox_winmenu_saveslist"), "Slot");
    HWND start = menu_widget("button_winmenu_start");
    ASSERT_EQ(text_of(start), "Run");
    click(start);
    ASSERT_TRUE(eventually([&] {
        return fs::exists(world_->launcher_dir() / "fake_game.started");
    })) << "the game did not start in the launcher folder";
    EXPECT_EQ(read_file(world_->live_dir() / "file0"), "stored progress");

    // The first pass after a launch sees the copied file0 as a save.
    run_pass();
    EXPECT_TRUE(eventually([&] { return open_windows_titled("save").empty(); }, 10));

    write_file(world_->launcher_dir() / "fake_game.command", "new progress");
    ASSERT_TRUE(eventually([&] { return fs::exists(world_->launcher_dir() / "fake_game.done"); }))
        << "the game did not save";
    EXPECT_EQ(read_file(world_->live_dir() / "file0"), "new progress");
    // The live save folder is the prefix's C:\users\<account>\AppData\Local\UNDERTALE.
    EXPECT_NE(utf8_from_path(world_->live_dir()).find("AppData\\Local\\UNDERTALE"),
              std::string::npos)
        << utf8_from_path(world_->live_dir());

    run_pass();
    EXPECT_FALSE(open_windows_titled("save").empty()) << "no toast for the save";
    EXPECT_EQ(read_file(stored / "file0"), "new progress");
    EXPECT_NE(read_file(stored / "undertale.ini").find("Fake"), std::string::npos);
    // The pass showed the summary it read before its save-back; the next
    // one reads the game's.
    run_pass();
    std::string lines;
    for (const std::string& line : world_->log_lines()) {
        lines += line + "\n";
    }
    EXPECT_EQ(text_of(menu_widget("label_winmenu_save_name")), "Name:Fake")
        << "box: " << frontend().text(app::menu_widget("combobox_winmenu_saveslist")) << "\n"
        << lines;

    if (std::getenv("FENNOWICK_FAKE_TASKLIST") == nullptr) {
        GTEST_SKIP() << "Wine's tasklist prints nothing: scripts/test-windows installs one that "
                        "lists, for the Kill half";
    }
    EXPECT_EQ(text_of(start), "Kill");
    click(start);
    EXPECT_TRUE(eventually([] { return running_games() == 0; })) << "Kill left the game";
    run_pass();
    EXPECT_EQ(text_of(start), "Run");
}

// Where `line` stands in the log, or -1.
long index_of(const std::vector<std::string>& lines, const std::string& line) {
    const auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : static_cast<long>(found - lines.begin());
}

// What is pressed while a save-back runs, held up for seconds by a second
// program holding the stored file0 (a scanner: share read and write, no
// delete): the window keeps answering WM_NULL from another thread, and the
// press waits for the save-back's end, then runs once.
TEST_F(Win32Frontend_, WhatIsPressedDuringAHeldSaveBackWaitsForItWhileTheWindowAnswers) {
    struct Case {
        const char* name;
        std::function<void()> press;
        const char* first_line_after;  // the press's line, after the save-back's end
    };
    const Case cases[] = {
        {"Run",
         [this] {
             set_text(menu_widget("combobox_winmenu_versionslist"), "none installed");
             ::SendMessageW(menu_widget("button_winmenu_start"), BM_CLICK, 0, 0);
         },
         "jeux lancer sur la save (Slot)"},
        {"a store action",
         [this] {
             set_text(menu_widget("combobox_winmenu_saveslist"), "Other");
             ::SendMessageW(menu_widget("button_winmenu_saves_delete"), BM_CLICK, 0, 0);
         },
         "la save Other va etre suprr"},
        {"a pass come due",
         [] {
             app::main_update();
             app::main_update();
         },
         ""},
        {"the close button",
         [this] { ::SendMessageW(frontend().window(app::launcher().win_menu), WM_CLOSE, 0, 0); },
         "Fermeture en cours.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_world();
        const fs::path stored = world_->saves_dir() / "Slot";
        write_file(stored / "file0", "stored progress");
        ASSERT_TRUE(write_marker(stored, make_marker("Slot")));
        write_file(world_->saves_dir() / "Other" / "file0", "other");
        HWND menu = open_main_window();
        ASSERT_NE(menu, nullptr);
        set_text(menu_widget("combobox_winmenu_saveslist"), "Slot");
        ASSERT_TRUE(write_marker(world_->live_dir(), make_marker("Slot")));
        write_file(world_->live_dir() / "file0", "new progress");
        const long long passes = app::launcher().passes;

        std::optional<HoldingProgram> scanner;
        scanner.emplace(stored / "file0", std::chrono::milliseconds(3000));
        world_->clear_log();
        const auto called = std::chrono::steady_clock::now();
        app::main_update();
        EXPECT_LT(std::chrono::steady_clock::now() - called, std::chrono::milliseconds(100));
        ASSERT_TRUE(eventually([&] { return logged("saving.."); }, 10));
        c.press();
        EXPECT_FALSE(app::work_idle(app::launcher().work));

        // The window's answers while the work runs, asked as a probe in
        // another process would ask them.
        std::atomic<bool> done = false;
        std::chrono::milliseconds slowest{0};
        std::thread probe([&] {
            // Until the work is done, or the close has ended the windows:
            // their destruction is no answer the player waits for.
            while (!done && frontend().root() != nullptr) {
                const auto asked = std::chrono::steady_clock::now();
                DWORD_PTR answer = 0;
                ::SendMessageTimeoutW(menu, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer);
                slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - asked));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        EXPECT_TRUE(eventually([] { return app::work_idle(app::launcher().work); }, 60));
        done = true;
        probe.join();
        EXPECT_LT(slowest, std::chrono::milliseconds(500));
        std::printf("%s: the slowest answer to WM_NULL during the held save-back: %lld ms\n",
                    c.name, static_cast<long long>(slowest.count()));
        scanner.reset();

        const auto lines = world_->log_lines();
        long ended = -1;
        for (long i = 0; i < static_cast<long>(lines.size()) && ended < 0; ++i) {
            if (lines[i].starts_with("sauvegarde dans LOCAL UNDERTALE (Slot)") ||
                lines[i].starts_with("save failed: ")) {
                ended = i;
            }
        }
        EXPECT_GE(ended, 0) << "the save-back did not end";
        if (*c.first_line_after != '\0') {
            const long line = index_of(lines, c.first_line_after);
            EXPECT_GT(line, ended) << c.first_line_after;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), c.first_line_after), 1);
        } else {
            // Not stacked: the pass and one refresh; then one timer.
            EXPECT_EQ(app::launcher().passes, passes + 2);
            EXPECT_NE(app::launcher().poll_timer, 0);
        }
    }
}

// The console's events as the system hands them to the program's handler,
// on a thread of its own, while a save-back runs on the worker: the launcher ends as its close
// button has it, after the save-back; a close (or a log-off), after which Windows ends the process
// as soon as the handler returns, has the handler wait for the program's end. Ctrl+C is sent as the
// key sends it (GenerateConsoleCtrlEvent); Wine sends no other event, so the others are handed to
// the handler directly.
TEST_F(Win32Frontend_, TheConsolesEventsEndTheLauncherOnceTheSaveBackUnderWayIsDone) {
    struct Case {
        const char* name;
        DWORD event;
        bool sent_by_the_console;
        bool handler_waits_for_the_end;
    };
    const Case cases[] = {
        {"Ctrl+C", CTRL_C_EVENT, true, false},
        {"Ctrl+Break", CTRL_BREAK_EVENT, false, false},
        {"the console's close button", CTRL_CLOSE_EVENT, false, true},
    };
    DWORD attached = 0;
    const bool have_console = ::GetConsoleProcessList(&attached, 1) != 0;
    for (const Case& c : cases) {
        if (c.sent_by_the_console && !have_console) {
            std::printf(
                "%s left out: no console (scripts/test-windows-launcher runs this test in "
                "hidden_console.exe)\n",
                c.name);
            continue;
        }
        SCOPED_TRACE(c.name);
        make_world();
        const fs::path stored = world_->saves_dir() / "Slot";
        write_file(stored / "file0", "stored progress");
        ASSERT_TRUE(write_marker(stored, make_marker("Slot")));
        ASSERT_NE(open_main_window(), nullptr);
        ui::win32::ConsoleEvents events;
        events.send_to(frontend().root());
        // The window hears the request while the save-back runs on the
        // worker: its thread is free.
        std::atomic<bool> request_heard = false;
        frontend().on_end_request = [&] {
            request_heard = true;
            ui::win32::end_as_asked();
        };
        // The game saved.
        ASSERT_TRUE(write_marker(world_->live_dir(), make_marker("Slot")));
        write_file(world_->live_dir() / "file0", "new progress");

        std::thread handler;
        std::atomic<bool> handler_returned = false;
        std::atomic<bool> request_came_during_the_save_back = false;
        core::LogSink world_sink = core::set_log_sink({});
        core::set_log_sink([&](std::string_view line) {
            world_sink(line);
            if (line != "saving..") {
                return;
            }
            if (c.sent_by_the_console) {
                ::GenerateConsoleCtrlEvent(c.event, 0);
            } else {
                handler = std::thread([&] {
                    ui::win32::ConsoleEvents::handle(c.event);
                    handler_returned = true;
                });
            }
            // The save-back, on the worker, goes on once the window has
            // heard the request.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!(request_came_during_the_save_back = request_heard.load()) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        bool ended_by_the_test = false;
        frontend().post([] { app::main_update(); });
        frontend().start_timer(20000, [&] {
            ended_by_the_test = true;
            frontend().quit();
        });
        frontend().run_event_loop();
        const bool handler_returned_before_the_end = handler_returned;
        events.ended();
        if (handler.joinable()) {
            handler.join();
        }
        core::set_log_sink(world_sink);

        EXPECT_TRUE(request_came_during_the_save_back);
        EXPECT_FALSE(ended_by_the_test) << "the event did not end the launcher";
        const auto lines = world_->log_lines();
        const long saved = index_of(lines, "sauvegarde dans LOCAL UNDERTALE (Slot)");
        const long closing = index_of(lines, "Fermeture en cours..");
        EXPECT_GE(saved, 0);
        EXPECT_GT(closing, saved) << "the launcher ended before its save-back was done";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Fermeture en cours.."), 1);
        EXPECT_EQ(read_file(stored / "file0"), "new progress");
        EXPECT_EQ(frontend().root(), nullptr);
        if (!c.sent_by_the_console) {
            EXPECT_EQ(handler_returned_before_the_end, !c.handler_waits_for_the_end);
            EXPECT_TRUE(handler_returned);
        }
    }
}

// Windows ends the process about 5 s after a close, a log-off or a
// shut-down, whatever the handler does: a program that does not end by
// then (its GUI thread stuck, here never taking the request) has its
// handler return first, so that it ends as the handler's return ends it.
TEST(Win32ConsoleEvents, ACloseLogOffOrShutDownEndsWithinWindowsFiveSeconds) {
    HWND never_answers = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           nullptr, nullptr);
    ASSERT_NE(never_answers, nullptr);
    ui::win32::ConsoleEvents events;
    events.send_to(never_answers);
    const DWORD kinds[] = {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT};
    std::chrono::milliseconds took[3]{};
    BOOL handled[3]{};
    std::vector<std::thread> handlers;
    for (int i = 0; i < 3; ++i) {
        handlers.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            handled[i] = ui::win32::ConsoleEvents::handle(kinds[i]);
            took[i] = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        });
    }
    for (std::thread& handler : handlers) {
        handler.join();
    }
    ::DestroyWindow(never_answers);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kinds[i]);
        EXPECT_TRUE(handled[i]);
        EXPECT_GE(took[i].count(), 3500);
        EXPECT_LT(took[i].count(), 4800);
    }
}

// A program with windows is told of a log-off or a shut-down by
// WM_ENDSESSION, and may be ended as soon as the message returns.
TEST_F(Win32Frontend_, TheSessionsEndEndsTheLauncherBeforeTheMessageReturns) {
    ASSERT_NE(open_main_window(), nullptr);
    frontend().on_end_request = ui::win32::end_as_asked;
    HWND root = frontend().root();
    // A log-off that another program called off.
    ::SendMessageW(root, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_EQ(frontend().root(), root);
    EXPECT_FALSE(logged("Fermeture en cours.."));

    ::SendMessageW(root, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(frontend().root(), nullptr);
    EXPECT_TRUE(logged("Fermeture en cours.."));
    MSG message;
    EXPECT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

// A task list that does not come within its time limit, and a system's
// process list that fails too, tell nothing of the game: a start button
// that shows Kill keeps it, so that no second Run swaps another stored save
// in under a running game, and the pass goes on.
TEST_F(Win32Frontend_, APassWhoseTaskListHangsKeepsKillAndGoesOn) {
    TempDir temp;
    RecordingShell shell(temp.path() / "record.txt", "list");
    ASSERT_NE(open_main_window(), nullptr);
    HWND start = menu_widget("button_winmenu_start");
    run_pass();
    ASSERT_EQ(text_of(start), "Kill");

    shell.set_mode("hang");
    const SystemProcessListFails list_fails;
    fs::create_directories(world_->saves_dir() / "made meanwhile");
    run_pass();
    EXPECT_EQ(text_of(start), "Kill");
    EXPECT_TRUE(
        logged("game state unknown: tasklist did not finish within 10 s and was ended; "
               "the system's process list failed too: Access denied"))
        << lines_seen();
    HWND saves = menu_widget("combobox_winmenu_saveslist");
    EXPECT_NE(::SendMessageW(saves, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(L"made meanwhile")),
              CB_ERR)
        << "the pass stopped at the task list";
}

// A tasklist that a policy blocks (nothing on its output, the policy's words
// on its error output, exit code 1) after Run: the system's own list, or
// where that fails too the handle of the game the launcher started, keeps
// the button on Kill, one line says why, and the button ends the game
// instead of starting a second one.
TEST_F(Win32Frontend_, ABlockedTasklistAfterRunLeavesKillAndNoSecondGameStarts) {
    struct Case {
        const char* name;
        bool system_list_fails;
        const char* line;
    };
    const std::string blocked =
        "tasklist exited with code 1 and said \"This program is blocked by group policy. For "
        "more information, contact your system administrator.\"";
    const Case cases[] = {
        {"the system's list read instead", false, "; the system's process list was read instead"},
        {"both fail, the started game's handle", true,
         "; the system's process list failed too: Access denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_world();
        TempDir temp;
        RecordingShell shell(temp.path() / "record.txt", "blocked");
        HWND start = run_the_fake_game();
        ASSERT_NE(start, nullptr);
        std::optional<SystemProcessListFails> list_fails;
        if (c.system_list_fails) {
            list_fails.emplace();
        }
        for (int pass = 0; pass < 3; ++pass) {
            run_pass();
            EXPECT_EQ(text_of(start), "Kill") << "pass " << pass;
        }
        const std::string line =
            (c.system_list_fails ? "game state unknown: " : "game state: ") + blocked + c.line;
        EXPECT_EQ(times_logged(line), 1) << lines_seen();
        // Pressed on Kill, the button ends the one game; Run would start a
        // second beside it.
        EXPECT_EQ(running_games(), 1);
        click(start);
        EXPECT_TRUE(eventually([] { return running_games() == 0; })) << "Kill left the game";
        print_lines(c.name);
    }
}

// A shell that a policy disables ("The command prompt has been disabled by
// your administrator.", exit code 1): a game started outside the launcher
// is seen through the system's own list, Kill ends it through the system,
// and Run then works.
TEST_F(Win32Frontend_, ADisabledShellLeavesALauncherThatSeesKillsAndRunsTheGame) {
    TempDir temp;
    RecordingShell shell(temp.path() / "record.txt", "disabled");
    ASSERT_NE(start_game_outside(temp.path()), 0u) << ::GetLastError();
    ASSERT_TRUE(eventually([] { return running_games() == 1; }));

    ASSERT_NE(open_main_window(), nullptr);
    HWND start = menu_widget("button_winmenu_start");
    run_pass();
    EXPECT_EQ(text_of(start), "Kill");
    const std::string disabled =
        "exited with code 1 and said \"The command prompt has been disabled by your "
        "administrator.\"";
    EXPECT_TRUE(
        logged("game state: tasklist " + disabled + "; the system's process list was read instead"))
        << lines_seen();
    click(start);
    EXPECT_TRUE(eventually([] { return running_games() == 0; })) << "Kill left the game";
    EXPECT_TRUE(
        logged("Kill: taskkill " + disabled + "; the system was asked to end the game instead"))
        << lines_seen();
    run_pass();
    EXPECT_EQ(text_of(start), "Run");

    ASSERT_NE(run_the_fake_game(false), nullptr);
    EXPECT_EQ(running_games(), 1) << lines_seen();
    run_pass();
    EXPECT_EQ(text_of(start), "Kill");
    print_lines("disabled shell");
}

// Where neither the task list nor the system's own list can be read and the
// launcher started no game, nothing tells whether one runs: Run is refused,
// saying why.
TEST_F(Win32Frontend_, RunIsRefusedWhileNothingTellsWhetherTheGameRuns) {
    TempDir temp;
    RecordingShell shell(temp.path() / "record.txt", "disabled");
    const SystemProcessListFails list_fails;
    install_fake_game(world_->versions_dir() / "game");
    write_file(world_->saves_dir() / "Slot" / "file0", "stored progress");
    ASSERT_TRUE(write_marker(world_->saves_dir() / "Slot", make_marker("Slot")));
    ASSERT_NE(open_main_window(), nullptr);
    HWND start = menu_widget("button_winmenu_start");
    run_pass();
    EXPECT_EQ(text_of(start), "Run");
    set_text(menu_widget("combobox_winmenu_versionslist"), "game");
    set_text(menu_widget("combobox_winmenu_saveslist"), "Slot");
    click(start);
    const std::string why =
        "game state unknown: tasklist exited with code 1 and said \"The command prompt has been "
        "disabled by your administrator.\"; the system's process list failed too: Access denied";
    EXPECT_TRUE(logged("Run refused: nothing tells whether the game runs (" + why + ")"))
        << lines_seen();
    settle();
    EXPECT_FALSE(fs::exists(world_->launcher_dir() / "fake_game.started"));
    EXPECT_FALSE(logged("jeux lancer sur la save (Slot)")) << "the launch began";
    print_lines("both ways fail");
}

// A taskkill that is refused ("Access is denied", exit code 1) with a game
// the system will not end either, as for a game started as administrator:
// the button stays Kill and the window's title says why, until a Kill
// works.
TEST_F(Win32Frontend_, AKillTheSystemRefusesKeepsKillAndTheWindowSaysWhy) {
    if (std::getenv("FENNOWICK_FAKE_TASKLIST") == nullptr) {
        GTEST_SKIP() << "the shell runs the prefix's tasklist: scripts/test-windows installs one";
    }
    TempDir temp;
    RecordingShell shell(temp.path() / "record.txt", "denied");
    HWND start = run_the_fake_game();
    ASSERT_NE(start, nullptr);
    HWND menu = frontend().window(app::launcher().win_menu);
    run_pass();
    ASSERT_EQ(text_of(start), "Kill");
    const unsigned long pid = running_game_pid();
    platform::faults::refuse_game_termination(true);
    click(start);
    platform::faults::refuse_game_termination(false);
    run_pass();
    EXPECT_EQ(text_of(start), "Kill");
    EXPECT_EQ(running_games(), 1);
    EXPECT_EQ(text_of(menu),
              "Fennowick BETA 2 - the game runs as administrator: close it from the game");
    EXPECT_TRUE(
        logged("Kill failed: taskkill exited with code 1 and said \"ERROR: The process "
               "\"UNDERTALE.exe\" with PID 1234 could not be terminated. Reason: Access "
               "is denied.\"; the system did not end UNDERTALE.exe (PID " +
               std::to_string(pid) + "): Access denied"))
        << lines_seen();
    click(start);
    EXPECT_TRUE(eventually([] { return running_games() == 0; })) << "Kill left the game";
    EXPECT_EQ(text_of(menu), "Fennowick BETA 2");
    print_lines("kill refused");
}

// tasklist lists every session's processes: a game in another session (a
// sibling's, left running on a shared PC) is not this player's.
TEST_F(Win32Frontend_, OnlyAGameInThisSessionTurnsRunIntoKill) {
    struct Case {
        const char* mode;
        const char* shown;
    };
    const Case cases[] = {{"list", "Kill"}, {"other-session", "Run"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        make_world();
        TempDir temp;
        RecordingShell shell(temp.path() / "record.txt", c.mode);
        ASSERT_NE(open_main_window(), nullptr);
        run_pass();
        EXPECT_EQ(text_of(menu_widget("button_winmenu_start")), c.shown);
        const std::vector<std::string> lines = world_->log_lines();
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("game state");
        })) << lines_seen();
        print_lines(c.mode);
    }
}

// The history window on Win32: its place, the names and summaries of
// history as they are ('&' no accelerator), the states box given another
// name's newest state, and a restore by keys alone: Tab from the names box
// to the states box, Down twice, Tab to Restore, Space.
TEST_F(Win32Frontend_, TheHistoryWindowShowsHistoryAsItIsAndRestoresTheStateChosenByKeys) {
    const std::string name = "B&o";
    const fs::path kept = world_->launcher_dir() / "history" / path_from_utf8(name);
    for (int state = 1; state <= 3; ++state) {
        const fs::path entry = kept / ("2026-12-17 15-2" + std::to_string(state) + "-00");
        write_save(entry, name, "progress " + std::to_string(state));
        write_summary(entry, "<i>x</i>&y", "3.000000", std::to_string(state) + ".000000");
    }
    ASSERT_TRUE(world_->start_history());
    settle();
    HWND window = frontend().window(app::history_window().win_history);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(text_of(window), "Fennowick History");
    const RECT outer = rect_in_parent(window);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(inside_size(window).cx, 800);
    EXPECT_EQ(inside_size(window).cy, 500);

    const auto widget = [&](const char* widget_name) {
        return frontend().widget(app::history_widget(widget_name));
    };
    const auto items = [](HWND box) {
        std::vector<std::string> found;
        const auto count = ::SendMessageW(box, CB_GETCOUNT, 0, 0);
        for (LRESULT index = 0; index < count; ++index) {
            wchar_t item[256] = {};
            ::SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index),
                           reinterpret_cast<LPARAM>(item));
            found.push_back(utf8_from_wide(item));
        }
        return found;
    };
    HWND names = widget("combobox_winhistory_names");
    HWND states = widget("combobox_winhistory_states");
    EXPECT_EQ(items(names), std::vector<std::string>{name});
    EXPECT_EQ(text_of(names), name);
    const std::vector<std::string> texts = {
        "2026-12-17 15-23-00  Name:<i>x</i>&y Lv:3.00 Time: 3.0",
        "2026-12-17 15-22-00  Name:<i>x</i>&y Lv:3.00 Time: 2.0",
        "2026-12-17 15-21-00  Name:<i>x</i>&y Lv:3.00 Time: 1.0"};
    EXPECT_EQ(items(states), texts);
    EXPECT_EQ(text_of(states), texts.front());
    // The deleted mark is a label: drawn as it is, never with an accelerator.
    HWND name_state = widget("label_winhistory_name_state");
    EXPECT_EQ(text_of(name_state), "deleted");
    EXPECT_NE(::GetWindowLongW(name_state, GWL_STYLE) & SS_NOPREFIX, 0);

    const auto press = [&](WPARAM key) {
        HWND focus = ::GetFocus();
        ASSERT_NE(focus, nullptr);
        ::PostMessageW(focus, WM_KEYDOWN, key, 0);
        ::PostMessageW(focus, WM_KEYUP, key, 0);
        settle();
    };
    const auto holds_focus = [](HWND widget_window) {
        HWND focus = ::GetFocus();
        return focus != nullptr && (focus == widget_window || ::IsChild(widget_window, focus));
    };
    ASSERT_TRUE(holds_focus(names));
    press(VK_TAB);
    ASSERT_TRUE(holds_focus(states));
    // The newest is the box's current choice: one Down is the second
    // newest, one more the third, and Up goes back.
    press(VK_DOWN);
    EXPECT_EQ(text_of(states), texts[1]);
    press(VK_DOWN);
    EXPECT_EQ(text_of(states), texts[2]);
    press(VK_UP);
    EXPECT_EQ(text_of(states), texts[1]);
    // A newer state comes meanwhile: the pass gives the box its states
    // again, and the state chosen, now one further down, stays chosen.
    const fs::path newer = kept / "2026-12-17 15-24-00";
    write_save(newer, name, "progress 4");
    write_summary(newer, "<i>x</i>&y", "3.000000", "4.000000");
    world_->run_history_pass(app::history_states_every);
    settle();
    EXPECT_EQ(text_of(states), texts[1]) << "a pass keeps the state chosen";
    std::vector<std::string> refilled = {"2026-12-17 15-24-00  Name:<i>x</i>&y Lv:3.00 Time: 4.0"};
    refilled.insert(refilled.end(), texts.begin(), texts.end());
    EXPECT_EQ(items(states), refilled);
    press(VK_TAB);
    ASSERT_TRUE(holds_focus(widget("button_winhistory_restore")));
    press(VK_SPACE);
    const std::string restored = name + " 2026-12-17 15-22-00";
    const fs::path made = world_->saves_dir() / path_from_utf8(restored);
    EXPECT_EQ(read_file(made / "file0"), "progress 2");
    EXPECT_EQ(read_marker_name(made).value_or("none"), restored);
    HWND status = widget("label_winhistory_status");
    EXPECT_EQ(text_of(status), "Restored as " + restored);
    EXPECT_NE(::GetWindowLongW(status, GWL_STYLE) & SS_NOPREFIX, 0);

    // Another name: the states box is given its states and text, here none.
    set_text(names, "nobody");
    world_->run_history_pass();
    settle();
    EXPECT_TRUE(items(states).empty());
    EXPECT_EQ(text_of(states), "");
}

}  // namespace
