// The tray icon on Windows: Shell_NotifyIconW with a message-only window of
// its own that receives the icon's clicks on the UI thread and opens the
// shell's menu (an HMENU behind NativeMenu) there.
#include "platform/tray_icon.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

#include "platform/os_error_text.h"
#include "platform/windows/wide_text.h"

namespace qel::platform {
namespace {

// Messages from WM_APP upwards are left to applications, so this cannot collide with a system
// message.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"QelTrayIconWindow";

struct IconDeleter {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

std::string last_error_text(const char* what) {
    return std::string(what) + ": " + os_error_text(static_cast<int>(::GetLastError()));
}

// An icon from RGBA pixels: a 32-bit top-down colour bitmap (BGRA, with its
// alpha) and an all-zero mask, as Windows wants for icons with alpha.
std::expected<IconHandle, std::string> icon_from(const TrayPixels& pixels) {
    // Widened before multiplying, so that the product is formed in size_t. A 16 x 16 icon has 256
    // pixels and must bring 1024 bytes; the copy loop below relies on this check to stay inside
    // both buffers.
    const std::size_t count = std::size_t{pixels.width} * pixels.height;
    if (pixels.width == 0 || pixels.height == 0 || pixels.rgba.size() != count * 4)
        return std::unexpected("the tray icon needs width x height RGBA pixels");
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(pixels.width);
    header.bV5Height = -static_cast<LONG>(pixels.height);  // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    // With BI_BITFIELDS the four masks say where each channel sits in a 32-bit pixel. Alpha in the
    // top byte and blue in the lowest make the byte order in memory blue, green, red, alpha.
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (!colour) return std::unexpected(last_error_text("the tray icon's bitmap"));
    auto* out = static_cast<std::uint8_t*>(bits);
    // Red and blue change places: the RGBA bytes 10 20 30 FF are stored as 30 20 10 FF.
    for (std::size_t i = 0; i < count; ++i) {
        out[i * 4 + 0] = pixels.rgba[i * 4 + 2];
        out[i * 4 + 1] = pixels.rgba[i * 4 + 1];
        out[i * 4 + 2] = pixels.rgba[i * 4 + 0];
        out[i * 4 + 3] = pixels.rgba[i * 4 + 3];
    }
    HBITMAP mask = ::CreateBitmap(static_cast<int>(pixels.width), static_cast<int>(pixels.height), 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeds, and
    // the icon alone is left to own.
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(colour);
    if (mask) ::DeleteObject(mask);
    if (!icon) return std::unexpected(last_error_text("the tray icon"));
    return IconHandle(icon);
}

class WindowsTrayIcon final : public TrayIcon {
public:
    static std::expected<std::unique_ptr<TrayIcon>, std::string> create(const std::string& id, const TrayPixels& pixels) {
        // A window class can be registered only once per process under a name, so the static runs
        // this on the first call and later icons share the result, a failure included.
        static const ATOM registered = [] {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = &WindowsTrayIcon::window_procedure;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            window_class.lpszClassName = kWindowClass;
            return ::RegisterClassExW(&window_class);
        }();
        if (!registered) return std::unexpected(last_error_text("the tray icon's window class"));
        auto icon = icon_from(pixels);
        if (!icon) return std::unexpected(icon.error());
        // The object must exist before its window, because its address travels through
        // CreateWindowExW to window_procedure. It stays on the heap at that address for life. An
        // early return below destroys it, and the destructor copes with a missing window or an
        // icon not shown.
        std::unique_ptr<WindowsTrayIcon> tray(new WindowsTrayIcon(std::move(*icon)));
        const std::wstring title = windows::wide_from_utf8(id);
        tray->window_ = ::CreateWindowExW(0, kWindowClass, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          ::GetModuleHandleW(nullptr), tray.get());
        if (!tray->window_) return std::unexpected(last_error_text("the tray icon's window"));
        if (auto shown = tray->show(); !shown) return std::unexpected(shown.error());
        return std::unique_ptr<TrayIcon>(std::move(tray));
    }

    ~WindowsTrayIcon() override {
        // The icon is identified by its window, so it is removed while the window still exists.
        hide();
        if (window_) ::DestroyWindow(window_);
    }

    std::expected<void, std::string> set_icon(const TrayPixels& pixels) override {
        auto icon = icon_from(pixels);
        if (!icon) return std::unexpected(icon.error());
        // The new icon is kept even while hidden: modify then does nothing, and the next show()
        // sends what is stored here. The tooltip works the same way.
        icon_ = std::move(*icon);
        return modify(NIF_ICON);
    }

    // Windows reads the icon from memory: no files are needed.
    std::expected<void, std::string> set_icon_folder(const std::filesystem::path&) override { return {}; }

    // Only the handle is stored and this class never destroys the menu, so it must stay valid
    // until another or null is set. With null, clicks open nothing.
    void set_menu(NativeMenu* menu) override { menu_ = reinterpret_cast<HMENU>(menu); }

    // The notification area shows no text beside an icon.
    void set_title(const std::string&) override {}

    void set_tooltip(const std::string& tooltip) override {
        tooltip_ = windows::wide_from_utf8(tooltip);
        (void)modify(NIF_TIP | NIF_SHOWTIP);
    }

    void set_visible(bool visible) override {
        if (visible) (void)show();
        else hide();
    }

private:
    explicit WindowsTrayIcon(IconHandle icon) : icon_(std::move(icon)) {}

    // Window and uID together name the icon to the shell, so adding, changing and deleting it must
    // all use the same pair; that is why each of them starts from here.
    NOTIFYICONDATAW data(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_;
        data.uID = 1;
        data.uFlags = flags;
        data.uCallbackMessage = kTrayMessage;
        data.hIcon = icon_.get();
        // The tip field has room for 128 characters, the final NUL included, so a tooltip of 200
        // is cut to 127. The zeroed structure supplies the NUL.
        const std::size_t length = std::min(tooltip_.size(), std::size(data.szTip) - 1);
        std::wmemcpy(data.szTip, tooltip_.c_str(), length);
        return data;
    }

    std::expected<void, std::string> show() {
        if (shown_) return {};
        // NIF_SHOWTIP is needed because version 4, set below, otherwise suppresses the standard
        // tooltip.
        NOTIFYICONDATAW added = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
        if (!::Shell_NotifyIconW(NIM_ADD, &added))
            return std::unexpected("the notification area did not take the icon (no tray host?)");
        // The version belongs to the added icon, so it is set again after each NIM_ADD. It decides
        // how events arrive: window_procedure reads the event from the low word of l, as version 4
        // packs it.
        added.uVersion = NOTIFYICON_VERSION_4;
        ::Shell_NotifyIconW(NIM_SETVERSION, &added);
        shown_ = true;
        return {};
    }

    void hide() {
        if (!shown_) return;
        NOTIFYICONDATAW removed = data(0);
        ::Shell_NotifyIconW(NIM_DELETE, &removed);
        shown_ = false;
    }

    std::expected<void, std::string> modify(UINT flags) {
        // The shell knows no icon to change while it is hidden, so this counts as success and the
        // stored state waits for show().
        if (!shown_) return {};
        NOTIFYICONDATAW changed = data(flags);
        if (!::Shell_NotifyIconW(NIM_MODIFY, &changed))
            return std::unexpected("the notification area did not take the change");
        return {};
    }

    void open_menu() {
        if (!menu_) return;
        POINT at{};
        ::GetCursorPos(&at);
        // The menu closes when the user clicks elsewhere only if its owner
        // window is in front.
        ::SetForegroundWindow(window_);
        ::TrackPopupMenu(menu_, TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        // Null for messages that arrive before WM_NCCREATE has stored the pointer; those go to
        // DefWindowProcW like other messages not meant for the icon.
        auto* tray = reinterpret_cast<WindowsTrayIcon*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (tray && message == kTrayMessage) {
            const UINT event = LOWORD(l);
            // WM_CONTEXTMENU is a right click or the menu key, NIN_SELECT a left click and
            // NIN_KEYSELECT the keyboard's selection, so each of these ways opens the same menu.
            if (event == WM_CONTEXTMENU || event == NIN_SELECT || event == NIN_KEYSELECT) tray->open_menu();
            return 0;
        }
        return ::DefWindowProcW(window, message, w, l);
    }

    IconHandle icon_;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    std::wstring tooltip_;
    // True between a successful NIM_ADD and the matching NIM_DELETE; it makes repeated show() and
    // hide() calls harmless.
    bool shown_ = false;
};

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(const std::string& id, const TrayPixels& icon) {
    return WindowsTrayIcon::create(id, icon);
}

}  // namespace qel::platform
