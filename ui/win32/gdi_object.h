// Ownership of GDI objects (fonts, brushes, bitmaps): deleted with the owner.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace ui::win32 {

struct GdiObjectDeleter {
    void operator()(void* object) const {
        if (object != nullptr) {
            ::DeleteObject(static_cast<HGDIOBJ>(object));
        }
    }
};

template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

using UniqueFont = GdiObject<HFONT>;
using UniqueBrush = GdiObject<HBRUSH>;

// Selects `object` into `dc` for the lifetime of the guard.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ~Selected() { ::SelectObject(dc_, previous_); }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A window's device context, released with the guard.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
    ~WindowDc() { ::ReleaseDC(window_, dc_); }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

}  // namespace ui::win32
