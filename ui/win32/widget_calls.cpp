// The frontend's calls on the widgets of open windows: texts, colours,
// choices, the check box and the progress bar.
#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "platform/step_probe.h"
#include "ui/win32/colours.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/win32_frontend.h"

namespace ui::win32 {

namespace {

std::vector<std::wstring> box_items(HWND box) {
    std::vector<std::wstring> items;
    const auto count = ::SendMessageW(box, CB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
        items.push_back(box_item(box, index));
    }
    return items;
}

}  // namespace

void Win32Frontend::add_widget(app::WindowId window, const app::WidgetPlan& plan) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    Window& entry = *found->second;
    Container& parent = parent_in(entry, plan.parent);
    build_widget(entry, parent, plan, ++last_control_id_);
    lay_out(parent);
}

void Win32Frontend::set_title(app::WindowId window, std::string_view title) {
    if (HWND hwnd = this->window(window); hwnd != nullptr) {
        ::SetWindowTextW(hwnd, wide_from_utf8(title).c_str());
    }
}

void Win32Frontend::set_text(app::WidgetRef widget, std::string_view text) {
    const platform::probe::Timed timed("frontend: set_text");
    using Kind = app::WidgetPlan::Kind;
    Widget* found = find(widget);
    if (found == nullptr) {
        return;
    }
    std::wstring wanted = wide_from_utf8(text);
    // A box's field is its own window text; its size does not follow it.
    if (found->kind == Kind::box) {
        if (window_text(found->hwnd) != wanted) {
            ::SetWindowTextW(found->hwnd, wanted.c_str());
        }
        return;
    }
    if (found->kind != Kind::label && found->kind != Kind::button && found->kind != Kind::field) {
        return;
    }
    // The poll gives the labels their texts again on every pass. Under Wine
    // a static control paints itself at once on WM_SETTEXT, and the screen
    // would gain nothing: an unchanged text is left alone, as Qt's labels
    // do. A field's own text may have been typed over, so it is read back.
    const std::wstring& shown = found->kind == Kind::field ? window_text(found->hwnd) : found->text;
    if (wanted == shown) {
        return;
    }
    found->text = std::move(wanted);
    show_text(*found);
    if (found->kind == Kind::button) {
        ::InvalidateRect(found->hwnd, nullptr, TRUE);
    }
    refresh_natural_size(*found);
}

void Win32Frontend::set_foreground(app::WidgetRef widget, std::string_view colour) {
    const platform::probe::Timed timed("frontend: set_foreground");
    if (Widget* found = find(widget); found != nullptr) {
        found->foreground = colour_from_text(colour);
        ::InvalidateRect(found->hwnd, nullptr, TRUE);
    }
}

std::string Win32Frontend::text(app::WidgetRef widget) {
    const platform::probe::Timed timed("frontend: text");
    const Widget* found = find(widget);
    if (found == nullptr || (found->kind != app::WidgetPlan::Kind::box &&
                             found->kind != app::WidgetPlan::Kind::field)) {
        return {};
    }
    return utf8_from_wide(found->picked ? *found->picked : window_text(found->hwnd));
}

bool Win32Frontend::checked(app::WidgetRef widget) {
    const Widget* found = find(widget);
    return found != nullptr && found->kind == app::WidgetPlan::Kind::check_box &&
           ::SendMessageW(found->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Frontend::set_choices(app::WidgetRef widget, const std::vector<std::string>& choices) {
    const platform::probe::Timed timed("frontend: set_choices");
    Widget* found = find(widget);
    if (found == nullptr || found->kind != app::WidgetPlan::Kind::box) {
        return;
    }
    HWND box = found->hwnd;
    std::vector<std::wstring> wanted;
    wanted.reserve(choices.size());
    for (const std::string& choice : choices) {
        wanted.push_back(wide_from_utf8(choice));
    }
    if (box_items(box) != wanted) {
        // Emptying the list empties the field too: its text and cursor are
        // put back as they were, and the current choice where the new
        // choices hold it (without it the next Down goes to the first).
        const std::wstring text = window_text(box);
        const auto current = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
        const std::wstring current_item = current != CB_ERR ? box_item(box, current) : L"";
        DWORD start = 0;
        DWORD end = 0;
        ::SendMessageW(box, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start),
                       reinterpret_cast<LPARAM>(&end));
        ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
        for (const std::wstring& item : wanted) {
            ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
        const auto kept = std::ranges::find(wanted, current_item);
        if (current != CB_ERR && current_item == text && kept != wanted.end()) {
            // The choice becomes the field's text again, which is the same.
            ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(kept - wanted.begin()), 0);
        } else {
            ::SetWindowTextW(box, text.c_str());
        }
        ::SendMessageW(box, CB_SETEDITSEL, 0,
                       MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end)));
    }
    if (!found->system_font) {
        found->system_font = true;
        apply_font(*found);
        refresh_natural_size(*found);
    }
}

void Win32Frontend::set_current_choice(app::WidgetRef widget, int index) {
    const Widget* found = find(widget);
    if (found != nullptr && found->kind == app::WidgetPlan::Kind::box && index >= 0) {
        // The field takes the choice's text; no notice is sent.
        ::SendMessageW(found->hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

void Win32Frontend::set_progress(app::WidgetRef widget, int value) {
    if (const Widget* found = find(widget);
        found != nullptr && found->kind == app::WidgetPlan::Kind::progress_bar) {
        ::SendMessageW(found->hwnd, PBM_SETPOS, static_cast<WPARAM>(std::clamp(value, 0, 100)), 0);
    }
}

}  // namespace ui::win32
