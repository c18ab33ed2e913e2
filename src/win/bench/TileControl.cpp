/*
 * Implements the tile window class. Each tile keeps a state block behind its user data, made on
 * WM_NCCREATE and freed on WM_NCDESTROY, holding the view last shown, the fonts, the DPI and a
 * progress bar child. The window calls show with each new view and setFonts when fonts or DPI
 * change. Both repaint through a double-buffered WM_PAINT that stacks title, state, two cause
 * lines, the bar's gap, phone and counts. Keys, clicks and focus are not acted on here but sent up
 * to the top-level window as WM_COMMAND codes.
 */
#include "TileControl.h"

#include <commctrl.h>

#include <memory>

#include "BenchControlIds.h"
#include "TileLayout.h"
#include "WideText.h"

namespace tileControl
{
namespace
{

// These sizes fix the tile's rows. At 96 DPI the title runs from 6 to 24, the state from 24 to 42
// and the cause from 42 to 78. The bar runs from 80 to 94, and the phone line starts at 98.
constexpr int PADDING = 6; // at 96 pixels per inch
constexpr int LINE = 18;
constexpr int BAR_HEIGHT = 14;

// shown stays false until the first show, so even a view equal to the default one is applied once.
struct Tile {
    TileView view;
    bool shown = false;
    HWND bar = nullptr;
    HFONT bold = nullptr, regular = nullptr;
    int dpi = 96;
};

// Null before WM_NCCREATE and after WM_NCDESTROY, which is why WM_SIZE checks it.
Tile* tileOf(HWND window)
{
    return reinterpret_cast<Tile*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Sent, not posted, so the window has acted on the code before the tile's handler goes on. The low
// word of wParam is the tile's id, and lParam is its handle.
void notify(HWND tile, int code)
{
    // The top-level window: the tiles sit in a scrolled area of their own.
    SendMessageW(GetAncestor(tile, GA_ROOT), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(tile), code),
                 reinterpret_cast<LPARAM>(tile));
}

COLORREF background(TileTone tone)
{
    // Idle and any unlisted tone fall through to the plain window colour. The out tone takes the
    // button face, matching the grey text paint gives it.
    switch (tone) {
    case TileTone::writing:
        return RGB(221, 235, 250);
    case TileTone::updated:
        return RGB(196, 238, 196);
    case TileTone::failed:
        return RGB(250, 200, 200);
    case TileTone::port:
        return RGB(252, 232, 184);
    case TileTone::out:
        return GetSysColor(COLOR_BTNFACE);
    case TileTone::idle:
        break;
    }
    return GetSysColor(COLOR_WINDOW);
}

int scaled(const Tile& tile, int pixels)
{
    return tileLayout::scaled(pixels, tile.dpi);
}

// Called from WM_SIZE and setFonts, so the bar follows both the tile's width and the DPI.
void placeBar(HWND window, const Tile& tile)
{
    RECT client;
    GetClientRect(window, &client);
    const int pad = scaled(tile, PADDING);
    SetWindowPos(tile.bar, nullptr, pad, pad + 4 * scaled(tile, LINE) + scaled(tile, 2),
                 client.right - 2 * pad, scaled(tile, BAR_HEIGHT), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Draws one ellipsised line at the rect's top, then moves that top down by height, so successive
// calls stack lines.
void drawLine(HDC dc, HFONT font, const std::string& text, RECT& line, int height)
{
    SelectObject(dc, font);
    RECT box = line;
    box.bottom = box.top + height;
    const std::wstring wide = widen(text);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    line.top += height;
}

void paint(HWND window, Tile& tile)
{
    PAINTSTRUCT paintInfo;
    HDC screen = BeginPaint(window, &paintInfo);
    RECT client;
    GetClientRect(window, &client);
    // Drawn aside and copied whole: a tile that changes four times a second must not flicker.
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(dc, canvas);
    HGDIOBJ oldFont = SelectObject(dc, tile.regular);

    // The brush is made per paint and deleted at once. The frame's system brush is shared and is
    // not deleted.
    HBRUSH fill = CreateSolidBrush(background(tile.view.tone));
    FillRect(dc, &client, fill);
    DeleteObject(fill);
    FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(tile.view.tone == TileTone::out ? COLOR_GRAYTEXT
                                                                  : COLOR_WINDOWTEXT));
    const int pad = scaled(tile, PADDING), line = scaled(tile, LINE);
    RECT text = {client.left + pad, client.top + pad, client.right - pad, client.bottom - pad};
    const std::string title =
        tile.view.label.empty() ? tile.view.port : tile.view.label + "   " + tile.view.port;
    drawLine(dc, tile.bold, title, text, line);
    drawLine(dc, tile.bold, tile.view.state, text, line);
    // The cause may be long: two lines of it, then the bar, the phone and the counts.
    RECT cause = text;
    cause.bottom = cause.top + 2 * line;
    SelectObject(dc, tile.regular);
    const std::wstring detail = widen(tile.view.detail);
    // With DT_WORDBREAK, DT_EDITCONTROL keeps a partly visible last line from being drawn, so the
    // cause ends on a whole line.
    DrawTextW(dc, detail.c_str(), static_cast<int>(detail.size()), &cause,
              DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EDITCONTROL);
    // At 96 DPI this moves from 42 to 98: past the cause's 36 pixels, the bar's 14 and a 6-pixel
    // gap.
    text.top += 2 * line + scaled(tile, BAR_HEIGHT) + scaled(tile, 6); // the bar's place
    drawLine(dc, tile.regular, tile.view.phone, text, line);
    drawLine(dc, tile.regular, tile.view.counts, text, line);
    if (GetFocus() == window) {
        RECT focus = client;
        InflateRect(&focus, -2, -2);
        DrawFocusRect(dc, &focus);
    }
    BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // The old font and bitmap go back into the memory DC before the canvas and the DC are deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(canvas);
    DeleteDC(dc);
    EndPaint(window, &paintInfo);
}

LRESULT CALLBACK tileProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Tile* tile = tileOf(window);
    switch (message) {
    // Runs before WM_CREATE, so the state block exists when WM_CREATE fills in the bar.
    case WM_NCCREATE: {
        auto* created = new Tile;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        break;
    }
    case WM_CREATE:
        // Hidden and zero-sized: WM_SIZE places it, and show decides whether it is seen.
        tile->bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD, 0, 0, 0, 0, window,
                                    nullptr, reinterpret_cast<CREATESTRUCTW*>(lParam)->hInstance,
                                    nullptr);
        SendMessageW(tile->bar, PBM_SETRANGE32, 0, 100);
        // Returning -1 makes CreateWindowExW fail when the bar could not be made.
        return tile->bar != nullptr ? 0 : -1;
    case WM_NCDESTROY:
        delete tile;
        // Cleared so any later message finds null instead of freed memory.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    case WM_SIZE:
        if (tile != nullptr)
            placeBar(window, *tile);
        return 0;
    case WM_PAINT:
        paint(window, *tile);
        return 0;
    case WM_ERASEBKGND:
        return 1; // painted whole in WM_PAINT
    // Focus from a click, a key or the window reports TILE_FOCUSED, so the window learns which
    // tile is current.
    case WM_SETFOCUS:
        notify(window, TILE_FOCUSED);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        // Enter starts or stops the tile rather than pressing a default button.
        return DLGC_WANTCHARS | (lParam != 0 &&
                                         reinterpret_cast<const MSG*>(lParam)->message ==
                                             WM_KEYDOWN &&
                                         reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN
                                     ? DLGC_WANTMESSAGE
                                     : 0);
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_SPACE) {
            notify(window, TILE_TOGGLE);
            return 0;
        }
        if (wParam == VK_F2) {
            notify(window, TILE_RENAME);
            return 0;
        }
        break;
    case WM_CHAR:
        return 0; // Enter and space were taken as keys
    case WM_LBUTTONDOWN:
        SetFocus(window);
        return 0;
    // Arrives only because the class sets CS_DBLCLKS. A double click on the title row renames;
    // anywhere else it toggles.
    case WM_LBUTTONDBLCLK: {
        const RECT label = labelArea(window);
        // Cast through short so coordinates left of or above the tile stay negative.
        const POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        notify(window, PtInRect(&label, at) ? TILE_RENAME : TILE_TOGGLE);
        return 0;
    }
    case WM_CONTEXTMENU:
        // Focus first, so the menu's tile is also the focused one.
        SetFocus(window);
        notify(window, TILE_MENU);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// A class already registered counts as success, so registering twice is harmless.
bool registerClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = tileProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = TILE_CLASS_NAME;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The id goes in as the child's menu handle, which GetDlgCtrlID in notify reads back. Without
// WS_VISIBLE the tile stays hidden until placed.
HWND create(HWND parent, HINSTANCE instance, int id)
{
    return CreateWindowExW(0, TILE_CLASS_NAME, L"", WS_CHILD | WS_TABSTOP, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void show(HWND window, const TileView& view)
{
    Tile* tile = tileOf(window);
    // A repeated view costs nothing: no text, bar or repaint work.
    if (tile->shown && tile->view == view)
        return;
    tile->view = view;
    tile->shown = true;
    // The window text is only set here, never painted. paint draws the view's fields instead.
    SetWindowTextW(window, widen(view.accessibleText()).c_str());
    // A negative percent means no bar: its state and position are left alone and it is hidden.
    if (view.barPercent >= 0) {
        // The error state colours the bar red under visual styles, where a colour set on
        // the bar is ignored.
        SendMessageW(tile->bar, PBM_SETSTATE, view.barFailed ? PBST_ERROR : PBST_NORMAL, 0);
        SendMessageW(tile->bar, PBM_SETPOS, static_cast<WPARAM>(view.barPercent), 0);
    }
    ShowWindow(tile->bar, view.barPercent >= 0 ? SW_SHOWNOACTIVATE : SW_HIDE);
    InvalidateRect(window, nullptr, FALSE);
}

void setFonts(HWND window, HFONT bold, HFONT regular, int dpi)
{
    Tile* tile = tileOf(window);
    // The tile stores the font handles but never deletes them.
    tile->bold = bold;
    tile->regular = regular;
    tile->dpi = dpi;
    placeBar(window, *tile);
    InvalidateRect(window, nullptr, FALSE);
}

RECT labelArea(HWND window)
{
    const Tile* tile = tileOf(window);
    RECT client;
    GetClientRect(window, &client);
    const int pad = tileLayout::scaled(PADDING, tile->dpi);
    // At 96 DPI this is the title row: from 6 to 24 down and 6 pixels in from each side. The
    // double-click test uses it too.
    return {pad, pad, client.right - pad, pad + tileLayout::scaled(LINE, tile->dpi)};
}

} // namespace tileControl
