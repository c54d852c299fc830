// The text cursor stops blinking once the user has left the launcher alone
// for a while, as GTK's does after ten seconds, and blinks again at the next
// key press or click. An idle launcher then wakes only for its poll passes.
#pragma once

#include <chrono>

class QApplication;

namespace ui {

inline constexpr std::chrono::milliseconds caret_blink_timeout{10000};

// Lives as long as the application; call once, after it is made.
void stop_caret_blink_when_idle(QApplication& application,
                                std::chrono::milliseconds timeout = caret_blink_timeout);

}  // namespace ui
