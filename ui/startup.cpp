/*
 * Starts the launcher: run_launcher creates the QApplication, runs start_up and then the event
 * loop, and calls reset_launcher on both the failure path and the normal path. start_up fills the
 * shared Launcher state in a fixed order. It creates the hidden root and the loading window,
 * resolves and checks the folders, finishes pending save-backs, records the save time, and shows
 * the shrunk splash. Its last step is a one-shot timer that runs start_win_menu. Any failure
 * returns its error at once; run_launcher logs it and returns 1.
 */
#include "ui/startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/folders.h"
#include "core/history.h"
#include "core/log.h"
#include "core/save_watch.h"
#include "core/utf8_path.h"
#include "core/verification.h"
#include "ui/colours.h"
#include "ui/launcher.h"
#include "ui/layout.h"
#include "ui/main_window.h"
#include "ui/window_placement.h"

namespace {

constexpr int splash_ms = 5000;

// Reads the bytes ourselves so that a non-ASCII launcher path works the same
// on every system and a missing file and a broken one are told apart.
Result<QImage> load_splash_image(const std::filesystem::path& path) {
    // With the error_code overload, a failed status check counts as "not a regular file" instead
    // of throwing. A directory at the path also gets the "no such file" message.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return fail("cannot open " + utf8_from_path(path) + ": no such file");
    }
    std::string bytes;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return fail("cannot open " + utf8_from_path(path));
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Only bad() counts as a read failure; reaching the end of the file sets eof and fail,
        // which is expected here.
        if (in.bad()) {
            return fail("cannot read " + utf8_from_path(path));
        }
    } catch (const std::exception& failure) {
        // libstdc++ throws from a failed read even without exceptions enabled.
        return fail("cannot read " + utf8_from_path(path) + ": " + failure.what());
    }
    QImage image;
    // Naming "PNG" fixes the decoder, so an image in any other format fails even if Qt could read
    // it.
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()), "PNG")) {
        return fail("not a readable PNG image: " + utf8_from_path(path));
    }
    return image;
}

}  // namespace

QImage shrink_by_four(const QImage& image) {
    // Converting to ARGB32 makes every scanline an array of QRgb, which the loop indexes directly.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    // The result rounds up: a width of 10 gives 3 columns, read from x = 0, 4 and 8. The source
    // row y*4 stays inside the image because y < ceil(h/4).
    const int width = (source.width() + 3) / 4;
    const int height = (source.height() + 3) / 4;
    QImage result(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y * 4));
        auto* to = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            to[x] = from[x * 4];
        }
    }
    return result;
}

Result<void> start_up() {
    Launcher& state = launcher();

    // The root has no parent and is never shown. It is the parent of the other windows and the
    // context of the timer below.
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("root"));
    root->hide();
    state.root = root;

    // The screen size is stored once; later windows such as the toast place themselves by it.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    state.screen_width = screen.width();
    state.screen_height = screen.height();

    auto* win_loading = new QWidget(root, Qt::Window | Qt::FramelessWindowHint);
    win_loading->setObjectName(QStringLiteral("win_loading"));
    win_loading->setWindowTitle(QStringLiteral("load"));
    // Created before the folders are checked, but it is shown only after the splash is loaded, so
    // a failed check shows no window.
    place_centred(win_loading, 400, 200);
    set_background(win_loading, "black");
    state.win_loading = win_loading;

    auto folders = resolve_folders();
    if (!folders) {
        return std::unexpected(folders.error());
    }
    state.folders = *folders;
    if (auto checked = verification(state.folders); !checked) {
        return std::unexpected(checked.error());
    }
    log_line("end of verification");
    finish_cut_save_backs(state.folders);
    // Runs only after verification succeeds, and after finish_cut_save_backs, so the recorded time
    // is taken once the folders are known good.
    record_last_time_save(state.watch, state.folders);

    auto image = load_splash_image(launcher_file(splash_file_name));
    if (!image) {
        return std::unexpected(image.error());
    }
    auto* picture = new QLabel(win_loading);
    picture->setObjectName(QStringLiteral("label_winloading_image"));
    picture->setPixmap(QPixmap::fromImage(shrink_by_four(*image)));
    stack(picture);
    win_loading->show();

    // With root as the context, Qt drops the timer if root is destroyed before it fires.
    QTimer::singleShot(splash_ms, root, [] { start_win_menu(); });
    return {};
}

int run_launcher(int argc, char** argv) {
    log_line("Creation du prossesus root");
    QApplication application(argc, argv);
    // The program ends through quit_app only, never because some window
    // (a dialog, a toast) happened to be the last one open.
    QApplication::setQuitOnLastWindowClosed(false);
    if (auto started = start_up(); !started) {
        log_failure("start-up", started.error());
        reset_launcher();
        // The launcher state is reset before returning, as after a normal exit.
        return 1;
    }
    const int code = QApplication::exec();
    reset_launcher();
    return code;
}
