/*
 * Builds and drives the bench's main window: three header rows of captions, buttons and two number
 * fields above a scrolling area of tiles, one tile per station slot. A StationThread does the
 * flashing; its thread only posts WM_BENCH_CHANGED, and on the redraw or clock timer the GUI
 * thread takes a StationSnapshot, turns it into a BenchView and pushes texts, enabled states and
 * changed tiles into the controls. Clicks, field edits, tile keys and menu choices go back to the
 * station through command and tileCommand, using the last view kept in shown. Closing while a
 * phone is present first asks; it then stops every slot, and the window is destroyed once a
 * snapshot reports nothing running, which ends the message loop.
 */
#include "BenchWindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "BenchControlIds.h"
#include "BenchWords.h"
#include "DesignFonts.h"
#include "TileControl.h"
#include "TileLayout.h"
#include "TileText.h"
#include "WideText.h"

namespace
{

// WS_EX_CONTROLPARENT lets the dialog manager walk into the child controls for Tab; both styles
// are passed to AdjustWindowRectEx in create, so the frame size matches the window actually made.
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD WINDOW_EX_STYLE = WS_EX_CONTROLPARENT;
// The views are redrawn from the core at most this often, and each second for the clocks.
constexpr UINT_PTR REDRAW_TIMER = 1;
constexpr UINT REDRAW_PERIOD_MS = 250;
constexpr UINT_PTR CLOCK_TIMER = 2;
constexpr UINT CLOCK_PERIOD_MS = 1000;
constexpr int FONT_HEIGHT = 13; // pixels at 96 per inch
constexpr int BUTTON_WIDTH = 130, FIELD_WIDTH = 48, CAPTION_WIDTH = 170, COUNTS_WIDTH = 400;
// Command ids of the tile's popup menu; with TPM_RETURNCMD, TrackPopupMenu returns one of them, or
// 0 when the menu is dismissed.
constexpr int MENU_TOGGLE = 1, MENU_RENAME = 2, MENU_SWITCH = 3;

using tileLayout::scaled;

// The window's DPI where the system says (Windows 10 1607 and later), else the screen's.
int windowDpi(HWND window)
{
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    // Looked up once, by name, at run time; where user32 has no such export the pointer stays null
    // and only the screen's value is used.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && window != nullptr)
        if (const UINT dpi = getDpiForWindow(window))
            return static_cast<int>(dpi);
    // Fallback: the screen's pixels per logical inch vertically, or 96 when it reports nothing.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

std::wstring windowText(HWND control)
{
    // Room for the reported length plus the terminator, then cut to the count actually copied: a
    // length of 5 gives a buffer of 6 and a result of 5 characters.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Writes only when the text differs, so the periodic redraw does not make unchanged static
// controls repaint.
void setText(HWND control, const std::string& text)
{
    const std::wstring wide = widen(text);
    if (windowText(control) != wide)
        SetWindowTextW(control, wide.c_str());
}

} // namespace

BenchWindow::BenchWindow(StationConfig stationConfig, bool startAll)
    : config(std::move(stationConfig)), startAtOnce(startAll), language(config.language)
{
}

BenchWindow::~BenchWindow()
{
    station.reset(); // stops every slot and waits for the flashers' end, bounded
    // window is already null when the window was destroyed earlier, because WM_NCDESTROY clears
    // it.
    if (window != nullptr)
        DestroyWindow(window);
    // The fonts are freed only after the controls that use them are gone.
    for (HFONT font : {bold, regular})
        if (font != nullptr)
            DeleteObject(font);
}

bool BenchWindow::create(HINSTANCE programInstance)
{
    // Kept for the tiles and the label box, which are created later.
    instance = programInstance;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The tile class must exist before syncTileCount creates any tile.
    if (!tileControl::registerClass(instance))
        return false;

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = BENCH_CLASS_NAME;
    // A class already registered in this process, for example by an earlier create, is accepted.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // The tile area reuses the same description, with its own procedure and no icon.
    windowClass.lpfnWndProc = tileAreaProcedure;
    windowClass.hIcon = nullptr;
    windowClass.lpszClassName = TILE_AREA_CLASS_NAME;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;

    // this travels in lpCreateParams to WM_NCCREATE, where windowProcedure ties the handle to this
    // object; the 640 by 480 size is replaced below.
    window = CreateWindowExW(WINDOW_EX_STYLE, BENCH_CLASS_NAME,
                             widen(benchWord(BenchWord::caption, language)).c_str(), WINDOW_STYLE,
                             CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance,
                             this);
    if (window == nullptr)
        return false;
    // Read right after creation, because the fonts and every scaled size in the layout depend on
    // it.
    dpi = windowDpi(window);
    if (!createControls(instance))
        return false;
    makeFonts();

    // Room for 8 tiles in 4 columns, inside the screen's work area (1024 x 768 holds it).
    const tileLayout::Box client = tileLayout::clientFor(8, 4, dpi);
    RECT frame = {0, 0, client.width, client.height};
    // Grows the wanted client size to the outer frame size for this style.
    AdjustWindowRectEx(&frame, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // Capped by the work area, then centred in it: a 1920-wide work area starting at 0 and an
    // 800-wide frame give a left edge of 560.
    const int width = std::min<int>(frame.right - frame.left, work.right - work.left);
    const int height = std::min<int>(frame.bottom - frame.top, work.bottom - work.top);
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    // The station is made only after the controls exist, since the first applyView reads its
    // snapshot and fills them.
    station = std::make_unique<StationThread>(config, [this] {
        // From the core's thread: one message in the queue at a time.
        if (!wakePending.exchange(true))
            PostMessageW(window, WM_BENCH_CHANGED, 0, 0);
    });
    if (startAtOnce)
        station->startAll(); // refused by the core when the firmware file fails its check
    SetTimer(window, REDRAW_TIMER, REDRAW_PERIOD_MS, nullptr);
    SetTimer(window, CLOCK_TIMER, CLOCK_PERIOD_MS, nullptr);
    // The first fill happens before the window is shown, so the header and tiles carry the core's
    // state from the start.
    applyView();
    SetFocus(startAll);
    return true;
}

bool BenchWindow::createControls(HINSTANCE programInstance)
{
    // Every control starts at zero size; the SetWindowPos in create sends WM_SIZE, whose layout
    // call places them.
    const auto make = [&](const wchar_t* windowClass, const std::string& text, DWORD style,
                          DWORD exStyle, int id) {
        return CreateWindowExW(exStyle, windowClass, widen(text).c_str(),
                               WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), programInstance,
                               nullptr);
    };
    // Created in the tab order: the buttons and fields, then the tiles.
    firmwareCaption = make(L"STATIC", benchWord(BenchWord::firmware, language), SS_LEFT, 0,
                           ID_FIRMWARE_CAPTION);
    firmwareText = make(L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, ID_FIRMWARE);
    // WS_GROUP marks the start of a control group for the dialog manager's arrow keys.
    startAll = make(L"BUTTON", benchWord(BenchWord::startAll, language),
                    BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, ID_START_ALL);
    stopAll = make(L"BUTTON", benchWord(BenchWord::stopAll, language), BS_PUSHBUTTON | WS_TABSTOP,
                   0, ID_STOP_ALL);
    limitCaption = make(L"STATIC", benchWord(BenchWord::writeLimitZeroNone, language), SS_RIGHT, 0,
                        ID_LIMIT_CAPTION);
    // Starts at 0 until applyView writes the core's value in, once the firmware has been checked.
    limitField = make(L"EDIT", "0",
                      ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, ID_LIMIT);
    targetCaption = make(L"STATIC", benchWord(BenchWord::targetZeroNone, language), SS_RIGHT, 0,
                         ID_TARGET_CAPTION);
    targetField = make(L"EDIT", "0",
                       ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, ID_TARGET);
    countsText = make(L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, ID_COUNTS);
    recordsCaption = make(L"STATIC", benchWord(BenchWord::records, language), SS_LEFT, 0,
                          ID_RECORDS_CAPTION);
    recordFolderText = make(L"STATIC", "",
                            SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 0, ID_RECORD_FOLDER);
    openFolder = make(L"BUTTON", benchWord(BenchWord::openFolder, language),
                      BS_PUSHBUTTON | WS_TABSTOP, 0, ID_OPEN_FOLDER);
    // The question before closing, in the records' row while it is asked.
    closeQuestion = make(L"STATIC", benchWord(BenchWord::closeQuestion, language),
                         SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, ID_CLOSE_QUESTION);
    stopAndClose = make(L"BUTTON", benchWord(BenchWord::stopAndClose, language),
                        BS_PUSHBUTTON | WS_TABSTOP, 0, ID_STOP_AND_CLOSE);
    keepWriting = make(L"BUTTON", benchWord(BenchWord::keepWriting, language),
                       BS_PUSHBUTTON | WS_TABSTOP, 0, ID_KEEP_WRITING);
    // Hidden until showCloseQuestion swaps them in for the counts and records row.
    for (HWND control : {closeQuestion, stopAndClose, keepWriting})
        ShowWindow(control, SW_HIDE);
    // WS_EX_CONTROLPARENT lets the dialog manager step into the tiles inside the area.
    tileArea = make(TILE_AREA_CLASS_NAME, "", WS_VSCROLL | WS_CLIPCHILDREN | WS_TABSTOP,
                    WS_EX_CONTROLPARENT, ID_TILE_AREA);
    // The area itself takes no focus: Tab goes into its tiles.
    SetWindowLongW(tileArea, GWL_STYLE, GetWindowLongW(tileArea, GWL_STYLE) & ~WS_TABSTOP);
    // tileAreaProcedure finds this object here; any message the area gets before this line falls
    // to DefWindowProcW.
    SetWindowLongPtrW(tileArea, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // False when any control failed to appear, and create then fails.
    return firmwareCaption && firmwareText && startAll && stopAll && limitCaption && limitField &&
           targetCaption && targetField && countsText && recordsCaption && recordFolderText &&
           openFolder && closeQuestion && stopAndClose && keepWriting && tileArea;
}

void BenchWindow::makeFonts()
{
    // Old fonts are freed first, since WM_DPICHANGED calls this again on a window that already has
    // them.
    for (HFONT font : {bold, regular})
        if (font != nullptr)
            DeleteObject(font);
    // Chinese texts in the installed face that has their glyphs, as the one-phone window.
    std::wstring face = language == 1 ? chineseFace() : L"";
    if (face.empty())
        face = L"MS Shell Dlg 2";
    // The Big5 character set goes with the Chinese face; every other language uses the default
    // set.
    const BYTE charset = language == 1 ? CHINESEBIG5_CHARSET : DEFAULT_CHARSET;
    const auto font = [&](int weight) {
        // A negative height asks for the character height rather than the cell height, scaled to
        // the window's DPI.
        return CreateFontW(-scaled(FONT_HEIGHT, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                           charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    };
    bold = font(FW_BOLD);
    regular = font(FW_NORMAL);
    // labelEdit is null unless a rename box is open, which the null check skips.
    for (HWND control : {firmwareCaption, firmwareText, startAll, stopAll, limitCaption,
                         limitField, targetCaption, targetField, countsText, recordsCaption,
                         recordFolderText, openFolder, closeQuestion, stopAndClose,
                         keepWriting, labelEdit})
        if (control != nullptr)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(regular), FALSE);
    // The firmware name and the counts are set again, in bold, after the regular pass.
    SendMessageW(firmwareText, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
    SendMessageW(countsText, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
    for (HWND tile : tiles)
        tileControl::setFonts(tile, bold, regular, dpi);
}

// Places the header's three rows at fixed scaled widths, then the tile area below them, its scroll
// range, and finally the tiles through scrollTo.
void BenchWindow::layout()
{
    RECT client;
    GetClientRect(window, &client);
    const int margin = scaled(tileLayout::MARGIN, dpi), gap = scaled(tileLayout::GAP, dpi);
    const int row = scaled(tileLayout::ROW_HEIGHT, dpi);
    const int width = client.right;
    const auto place = [&](HWND control, int left, int top, int boxWidth) {
        // A window narrower than the fixed widths would give negative widths; they become 0.
        SetWindowPos(control, nullptr, left, top, std::max(boxWidth, 0), row,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    const int caption = scaled(70, dpi), button = scaled(BUTTON_WIDTH, dpi);
    const int field = scaled(FIELD_WIDTH, dpi), fieldCaption = scaled(CAPTION_WIDTH, dpi);
    int top = margin;
    // Static texts sit 4 scaled pixels lower than the buttons and fields, so their text lines up
    // with the buttons' text.
    place(firmwareCaption, margin, top + scaled(4, dpi), caption);
    place(firmwareText, margin + caption, top + scaled(4, dpi), width - 2 * margin - caption);
    top += row + gap;
    int left = margin;
    place(startAll, left, top, button);
    // Each left += moves past the previous box and its gap before the next control is placed.
    place(stopAll, left += button + gap, top, button);
    place(limitCaption, left += button + gap, top + scaled(4, dpi), fieldCaption);
    place(limitField, left += fieldCaption + gap, top, field);
    place(targetCaption, left += field + gap, top + scaled(4, dpi), fieldCaption);
    place(targetField, left += fieldCaption + gap, top, field);
    top += row + gap;
    // The counts, then the record folder and its button; the question before closing
    // stands in their place while it is asked.
    const int counts = scaled(COUNTS_WIDTH, dpi);
    place(countsText, margin, top + scaled(4, dpi), counts);
    left = margin + counts + gap;
    place(recordsCaption, left, top + scaled(4, dpi), caption);
    place(recordFolderText, left + caption, top + scaled(4, dpi),
          width - 2 * margin - caption - button - left);
    place(openFolder, width - margin - button, top, button);
    // keepWriting takes openFolder's spot and stopAndClose stands just left of it;
    // showCloseQuestion shows only one of the two sets.
    place(keepWriting, width - margin - button, top, button);
    place(stopAndClose, width - margin - 2 * button - gap, top, button);
    // The question takes the row's width minus both buttons and the margins.
    place(closeQuestion, margin, top + scaled(4, dpi), width - 4 * margin - 2 * button);

    const int header = tileLayout::headerHeight(dpi);
    // The area fills everything below the header; a window shorter than the header gives it a
    // height of 0.
    SetWindowPos(tileArea, nullptr, 0, header, width, std::max<int>(client.bottom - header, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RECT area;
    GetClientRect(tileArea, &area);
    const int count = static_cast<int>(tiles.size());
    const int needed = tileLayout::tilesHeight(count, area.right, dpi);
    // The range runs 0 to needed minus 1, with a page of the visible height: 900 pixels of tiles
    // in a 400-pixel area can scroll from 0 to 500.
    SCROLLINFO scroll = {sizeof(scroll), SIF_RANGE | SIF_PAGE, 0, std::max(needed - 1, 0),
                         static_cast<UINT>(area.bottom), 0, 0};
    SetScrollInfo(tileArea, SB_VERT, &scroll, TRUE);
    // Clamps the old position to the new range and moves the tiles to it.
    scrollTo(scrollPosition);
}

void BenchWindow::scrollTo(int position)
{
    RECT area;
    GetClientRect(tileArea, &area);
    const int count = static_cast<int>(tiles.size());
    const int needed = tileLayout::tilesHeight(count, area.right, dpi);
    // Held between 0 and the hidden part: 900 needed and 400 shown allow 0 to 500, and tiles that
    // all fit allow only 0.
    scrollPosition = std::clamp(position, 0, std::max(needed - static_cast<int>(area.bottom), 0));
    SCROLLINFO scroll = {sizeof(scroll), SIF_POS, 0, 0, 0, scrollPosition, 0};
    SetScrollInfo(tileArea, SB_VERT, &scroll, TRUE);
    const std::vector<tileLayout::Box> boxes = tileLayout::tileBoxes(count, area.right, dpi);
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        const tileLayout::Box& box = boxes[index];
        // Each tile sits at its layout box, shifted up by the scroll position; SWP_SHOWWINDOW also
        // shows tiles made since the last call.
        SetWindowPos(tiles[index], nullptr, box.left, box.top - scrollPosition, box.width,
                     box.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    // The label box stays where it was created, so a scroll or a new layout commits the rename
    // instead of leaving the box over the wrong tile.
    if (labelEdit != nullptr)
        endRename(true);
}

void BenchWindow::scrollIntoView(std::size_t index)
{
    RECT area;
    GetClientRect(tileArea, &area);
    const std::vector<tileLayout::Box> boxes =
        tileLayout::tileBoxes(static_cast<int>(tiles.size()), area.right, dpi);
    // An index past the laid-out tiles, for example from a tile just destroyed, does nothing.
    if (index >= boxes.size())
        return;
    const tileLayout::Box& box = boxes[index];
    // A tile above the view is brought to the top edge; one cut off below is brought up until its
    // bottom and one gap show.
    if (box.top < scrollPosition)
        scrollTo(box.top);
    else if (box.top + box.height > scrollPosition + area.bottom)
        scrollTo(box.top + box.height - area.bottom + scaled(tileLayout::GAP, dpi));
}

void BenchWindow::syncTileCount(std::size_t count)
{
    if (count == tiles.size())
        return;
    // Slots are only ever added (a cable out keeps its tile), but a new core may say less.
    while (tiles.size() > count) {
        // Tiles are removed from the end, so the remaining tiles keep their ids and places.
        DestroyWindow(tiles.back());
        tiles.pop_back();
    }
    while (tiles.size() < count) {
        // The id is ID_TILE_FIRST plus the tile's place, so the fifth tile gets 1004.
        HWND tile = tileControl::create(tileArea, instance,
                                        ID_TILE_FIRST + static_cast<int>(tiles.size()));
        // A failed creation stops the growth, leaving fewer tiles than slots; applyView only walks
        // the tiles that exist.
        if (tile == nullptr)
            break;
        tileControl::setFonts(tile, bold, regular, dpi);
        tiles.push_back(tile);
    }
    // Any change in the count lays out the scroll range and tile positions again.
    layout();
}

void BenchWindow::applyView()
{
    // Cleared before the snapshot is taken, so a change the core reports meanwhile posts a fresh
    // WM_BENCH_CHANGED instead of being lost.
    wakePending.store(false);
    changed = false;
    const StationSnapshot snapshot = station->snapshot();
    BenchView view = benchView(snapshot, language);
    setText(firmwareText, view.firmware);
    setText(countsText, view.counts);
    setText(recordFolderText, view.recordLine);
    // closing greys both start and stop, so nothing new starts while the window waits for the
    // flashers to end.
    enableKeepingFocus(startAll, view.firmwareUsable && !closing);
    enableKeepingFocus(stopAll, view.anyRunning && !closing);
    enableKeepingFocus(openFolder, !view.recordFolder.empty());
    if (!fieldsFilled && snapshot.firmware.checked) {
        // The core's values once it has read the settings; the technician's afterwards.
        fillNumberField(limitField, view.writeLimit);
        fillNumberField(targetField, view.target);
        fieldsFilled = true;
    }
    // Tiles are matched to slots by place: tile i shows view.tiles[i] and slot i.
    syncTileCount(view.tiles.size());
    // Only the tiles whose slot changed are drawn again.
    for (std::size_t index = 0; index < tiles.size(); ++index)
        if (index >= tileVersions.size() || tileVersions[index] != snapshot.slots[index].version)
            tileControl::show(tiles[index], view.tiles[index]);
    // A version is kept for every slot, including slots without a tile.
    tileVersions.clear();
    for (const SlotSnapshot& slot : snapshot.slots)
        tileVersions.push_back(slot.version);
    holdSessionEndWhile(view.anyPhone);
    // shown is what the command handlers read between redraws.
    shown = std::move(view);
    // Once closing, the window goes at the first snapshot with nothing running; its WM_DESTROY
    // then posts the quit.
    if (closing && !snapshot.running)
        DestroyWindow(window);
}

void BenchWindow::enableKeepingFocus(HWND control, bool enabled)
{
    // A button that goes grey under the keyboard focus hands it on, as in a dialog: a
    // window with no focus would take no Tab.
    if (!enabled && GetFocus() == control)
        SendMessageW(window, WM_NEXTDLGCTL, 0, FALSE);
    EnableWindow(control, enabled ? TRUE : FALSE);
}

void BenchWindow::holdSessionEndWhile(bool phones)
{
    // The reason shown in the system's list of programs that hold the session open. The
    // flashers hold off sleep themselves while they write.
    if (phones == blockReasonSet)
        return;
    // blockReasonSet records whether a reason is registered; a failed create leaves it false, so
    // the next call tries again.
    if (phones)
        blockReasonSet =
            ShutdownBlockReasonCreate(window, widen(keepAwakeReason(language)).c_str()) != 0;
    else
        blockReasonSet = ShutdownBlockReasonDestroy(window) == 0;
}

// Handles every WM_COMMAND from the window's controls and, forwarded by the tile area, from the
// tiles and the label box.
void BenchWindow::command(int id, int code, HWND from)
{
    // Tile notifications are told apart by id range and by their parent, so no header control
    // reaches tileCommand.
    if (id >= ID_TILE_FIRST && from != nullptr && GetParent(from) == tileArea) {
        tileCommand(static_cast<std::size_t>(id - ID_TILE_FIRST), code);
        return;
    }
    switch (id) {
    case ID_START_ALL:
        if (code == BN_CLICKED && !closing)
            station->startAll();
        break;
    case ID_STOP_ALL:
        if (code == BN_CLICKED)
            station->stopAll();
        break;
    case ID_OPEN_FOLDER:
        if (code == BN_CLICKED && !shown.recordFolder.empty())
            ShellExecuteW(window, L"open", widen(shown.recordFolder).c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
        break;
    case ID_LIMIT:
        // fillingFields skips the EN_CHANGE that fillNumberField's own SetWindowTextW raises, so
        // the core's value is not echoed back to it.
        if (code == EN_CHANGE && !fillingFields)
            readNumberField(limitField, &StationThread::setWriteLimit);
        break;
    case ID_TARGET:
        if (code == EN_CHANGE && !fillingFields)
            readNumberField(targetField, &StationThread::setTarget);
        break;
    case ID_LABEL_EDIT:
        if (code == EN_KILLFOCUS)
            endRename(true);
        break;
    case IDOK: // Enter in the label box, or on a control that is no button
        if (labelEdit != nullptr)
            endRename(true);
        break;
    case IDCANCEL: // Escape
        if (labelEdit != nullptr)
            endRename(false);
        else if (asking)
            showCloseQuestion(false);
        break;
    case ID_STOP_AND_CLOSE:
        if (code == BN_CLICKED)
            beginClosing();
        break;
    case ID_KEEP_WRITING:
        if (code == BN_CLICKED)
            showCloseQuestion(false);
        break;
    default:
        break;
    }
    // Any command asks for a redraw at the next redraw tick.
    changed = true;
}

void BenchWindow::readNumberField(HWND field, void (StationThread::*set)(int))
{
    const std::wstring text = windowText(field);
    // Empty text counts as 0; wcstol stops at the first non-digit, and the value is held to
    // 0..9999, so 12345 becomes 9999; the member pointer picks which station setting receives it.
    const long value = text.empty() ? 0 : std::wcstol(text.c_str(), nullptr, 10);
    ((*station).*set)(static_cast<int>(std::clamp(value, 0L, 9999L)));
}

void BenchWindow::fillNumberField(HWND field, int value)
{
    // Raised only for the duration of the write, during which the EN_CHANGE from SetWindowTextW
    // arrives.
    fillingFields = true;
    SetWindowTextW(field, std::to_wstring(value).c_str());
    fillingFields = false;
}

void BenchWindow::tileCommand(std::size_t index, int code)
{
    // Tab focus scrolls the tile into view even while closing; every other tile action is dropped
    // once closing or when the index is past the shown tiles.
    if (code == TILE_FOCUSED) {
        scrollIntoView(index);
        return;
    }
    if (index >= shown.tiles.size() || closing)
        return;
    const TileView& tile = shown.tiles[index];
    // A switched-off tile ignores the toggle key.
    if (code == TILE_TOGGLE && !tile.switchedOff)
        toggle(tile);
    else if (code == TILE_RENAME)
        beginRename(index);
    else if (code == TILE_MENU)
        showTileMenu(index);
    changed = true;
}

void BenchWindow::toggle(const TileView& tile)
{
    // Chooses by the last shown state, which can be up to one redraw old.
    if (tile.running)
        station->stop(tile.key);
    else
        station->start(tile.key);
}

void BenchWindow::showTileMenu(std::size_t index)
{
    // A copy: TrackPopupMenu runs its own message loop, in which a timer can run applyView and
    // replace shown.tiles.
    const TileView tile = shown.tiles[index];
    HMENU menu = CreatePopupMenu();
    // Each item with the key that does the same on the tile itself.
    const auto item = [&](UINT id, BenchWord word, const char* key, bool enabled) {
        AppendMenuW(menu, MF_STRING | (enabled ? 0u : MF_GRAYED), id,
                    widen(std::string(benchWord(word, language)) + key).c_str());
    };
    // Start is offered only for a tile that is on and has usable firmware; stop whenever the tile
    // is running.
    item(MENU_TOGGLE, tile.running ? BenchWord::stopSlot : BenchWord::startSlot, "\tEnter",
         !tile.switchedOff && (tile.running || shown.firmwareUsable));
    item(MENU_RENAME, BenchWord::rename, "\tF2", true);
    item(MENU_SWITCH, tile.switchedOff ? BenchWord::switchOn : BenchWord::switchOff, "", true);
    RECT place;
    GetWindowRect(tiles[index], &place);
    // With TPM_RETURNCMD the choice comes back as the return value instead of a WM_COMMAND.
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, place.left + 16,
                                      place.top + 16, 0, window, nullptr);
    DestroyMenu(menu);
    // The switch item passes switchedOff as the new enabled state, so an off slot is switched on
    // and an on slot off.
    if (chosen == MENU_TOGGLE)
        toggle(tile);
    else if (chosen == MENU_RENAME)
        beginRename(index);
    else if (chosen == MENU_SWITCH)
        station->setEnabled(tile.key, tile.switchedOff);
}

void BenchWindow::beginRename(std::size_t index)
{
    // Only one rename at a time: an open box is committed first.
    if (labelEdit != nullptr)
        endRename(true);
    renamedKey = shown.tiles[index].key;
    RECT box = tileControl::labelArea(tiles[index]);
    // The label's rectangle turned from tile coordinates into the tile area's, where the box lives
    // as a child; its notifications reach the window through handleTileArea.
    MapWindowPoints(tiles[index], tileArea, reinterpret_cast<POINT*>(&box), 2);
    labelEdit = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", widen(shown.tiles[index].label).c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, box.left, box.top,
        box.right - box.left, box.bottom - box.top + scaled(4, dpi), tileArea,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ID_LABEL_EDIT)), instance, nullptr);
    if (labelEdit == nullptr)
        return;
    SendMessageW(labelEdit, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
    // At most 32 characters can be typed into the box.
    SendMessageW(labelEdit, EM_LIMITTEXT, 32, 0);
    // Put above the tiles so the tile under it does not cover it.
    SetWindowPos(labelEdit, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus(labelEdit);
    // Selects the whole label, so typing replaces it.
    SendMessageW(labelEdit, EM_SETSEL, 0, -1);
}

void BenchWindow::endRename(bool keep)
{
    HWND edit = labelEdit;
    if (edit == nullptr)
        return;
    labelEdit = nullptr; // first: destroying it sends EN_KILLFOCUS again
    // The text is read before the box is destroyed; with keep false (Escape) it is dropped.
    const std::string label = narrow(windowText(edit));
    const std::string key = renamedKey;
    if (keep)
        station->setLabel(key, label);
    DestroyWindow(edit);
    // The focus, lost with the box, returns to the renamed tile only when nothing else took it.
    for (std::size_t index = 0; index < shown.tiles.size() && index < tiles.size(); ++index)
        if (shown.tiles[index].key == key && GetFocus() == nullptr)
            SetFocus(tiles[index]);
    changed = true;
}

void BenchWindow::askToClose()
{
    if (closing)
        return;
    // With no phone present nothing can be cut off, so the window closes without asking.
    if (shown.anyPhone)
        showCloseQuestion(true);
    else
        beginClosing();
}

void BenchWindow::showCloseQuestion(bool show)
{
    asking = show;
    for (HWND control : {closeQuestion, stopAndClose, keepWriting})
        ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    // The question and its two buttons take the counts and records row; each call shows one set
    // and hides the other.
    for (HWND control : {countsText, recordsCaption, recordFolderText, openFolder})
        ShowWindow(control, show ? SW_HIDE : SW_SHOW);
    // Nothing is stopped by a key pressed in passing: the focus rests on "Keep writing".
    if (show)
        SetFocus(keepWriting);
    else if (GetFocus() == nullptr || !IsWindowVisible(GetFocus()))
        SetFocus(startAll);
}

void BenchWindow::beginClosing()
{
    // Each tile ends as Ctrl-C ends a phone for the station; the window goes when the
    // last flasher has ended (its record line written, its port released).
    showCloseQuestion(false);
    closing = true;
    station->stopAll();
    SetWindowTextW(window, widen(std::string(benchWord(BenchWord::caption, language)) + " - " +
                                 benchWord(BenchWord::stopping, language))
                               .c_str());
    // Applied at once: when nothing is running, the window is destroyed inside this call.
    applyView();
}

LRESULT CALLBACK BenchWindow::windowProcedure(HWND handle, UINT message, WPARAM wParam,
                                              LPARAM lParam)
{
    // WM_NCCREATE is the first message that carries the create parameter; earlier ones, such as
    // WM_GETMINMAXINFO, find no pointer and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* bench =
            static_cast<BenchWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        bench->window = handle;
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bench));
    }
    auto* bench = reinterpret_cast<BenchWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (bench == nullptr)
        return DefWindowProcW(handle, message, wParam, lParam);
    return bench->handleMessage(message, wParam, lParam);
}

LRESULT BenchWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_BENCH_CHANGED:
        // The core's wake only marks the view; the work waits for the timer.
        changed = true; // drawn at the next redraw tick: a few times a second at most
        return 0;
    case WM_TIMER:
        // The clock tick redraws even with nothing marked, so running times advance each second.
        if (wParam == CLOCK_TIMER || (wParam == REDRAW_TIMER && changed))
            applyView();
        return 0;
    case WM_COMMAND:
        command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_SIZE:
        // WM_SIZE can arrive during CreateWindowExW, before createControls has made tileArea.
        if (tileArea != nullptr)
            layout();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        // The window can shrink to one tile plus 40 pixels each way, with the header above it, all
        // scaled.
        limits->ptMinTrackSize = {scaled(tileLayout::TILE_WIDTH + 40, dpi),
                                  scaled(tileLayout::TILE_HEIGHT + 40, dpi) +
                                      tileLayout::headerHeight(dpi)};
        return 0;
    }
    case WM_DPICHANGED: {
        // Another monitor, or its scale changed: fonts and layout at the new DPI, and the
        // size Windows proposes for it.
        dpi = HIWORD(wParam);
        makeFonts();
        const RECT* proposed = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, proposed->left, proposed->top,
                     proposed->right - proposed->left, proposed->bottom - proposed->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        layout();
        return 0;
    }
    case WM_ACTIVATE:
        // The focus leaves with the window and comes back to where it was, as in a dialog.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window, focus))
                lastFocus = focus;
        } else {
            // Restores the saved focus if that control still exists and is enabled, else the first
            // tab stop.
            SetFocus(lastFocus != nullptr && IsWindow(lastFocus) && IsWindowEnabled(lastFocus)
                         ? lastFocus
                         : GetNextDlgTabItem(window, nullptr, FALSE));
        }
        return 0;
    case WM_NEXTDLGCTL: {
        // Tab and Shift+Tab, from the dialog manager: the next or previous control in the
        // tab order (or the given one), with a text box's text selected, as in a dialog.
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
        if (target != nullptr) {
            SetFocus(target);
            // Only controls reporting DLGC_HASSETSEL, such as the edit fields, get their text
            // selected.
            if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                SendMessageW(target, EM_SETSEL, 0, -1);
        }
        return 0;
    }
    case WM_CLOSE:
        // Closing is routed through the question instead of DefWindowProcW, which would destroy
        // the window at once.
        askToClose();
        return 0;
    case WM_QUERYENDSESSION:
        // A phone being written must not lose its power to a logoff or shutdown.
        holdSessionEndWhile(shown.anyPhone);
        // FALSE refuses the logoff or shutdown while any phone is present.
        return shown.anyPhone ? FALSE : TRUE;
    case WM_DESTROY:
        // The timers and the block reason end with the window; PostQuitMessage makes GetMessageW
        // return 0 and ends the loop.
        KillTimer(window, REDRAW_TIMER);
        KillTimer(window, CLOCK_TIMER);
        holdSessionEndWhile(false);
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        // window is cleared so the destructor does not destroy the window again; the local handle
        // serves the default call.
        HWND handle = window;
        window = nullptr;
        return DefWindowProcW(handle, message, wParam, lParam);
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK BenchWindow::tileAreaProcedure(HWND area, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    // The pointer is set right after the area is made in createControls.
    auto* bench = reinterpret_cast<BenchWindow*>(GetWindowLongPtrW(area, GWLP_USERDATA));
    if (bench == nullptr)
        return DefWindowProcW(area, message, wParam, lParam);
    return bench->handleTileArea(message, wParam, lParam);
}

LRESULT BenchWindow::handleTileArea(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: // the label box's notifications
        // The label box is a child of the tile area, so its notifications land here and are passed
        // on to command.
        return SendMessageW(window, message, wParam, lParam);
    case WM_VSCROLL: {
        SCROLLINFO scroll = {sizeof(scroll), SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(tileArea, SB_VERT, &scroll);
        // One line step is one tile height plus a gap.
        const int line = scaled(tileLayout::TILE_HEIGHT + tileLayout::GAP, dpi);
        int position = scroll.nPos;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: position -= line; break;
        case SB_LINEDOWN: position += line; break;
        case SB_PAGEUP: position -= static_cast<int>(scroll.nPage); break;
        case SB_PAGEDOWN: position += static_cast<int>(scroll.nPage); break;
        // nTrackPos is the thumb's place while dragged.
        case SB_THUMBTRACK: position = scroll.nTrackPos; break;
        default: break;
        }
        // scrollTo clamps every result, so stepping past either end stops at the end.
        scrollTo(position);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // One notch is 120: rolling it away from the user gives +120 and scrolls up by half a tile
        // height, scaled; rolling toward the user scrolls down.
        scrollTo(scrollPosition - GET_WHEEL_DELTA_WPARAM(wParam) *
                                      scaled(tileLayout::TILE_HEIGHT / 2, dpi) / WHEEL_DELTA);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(tileArea, message, wParam, lParam);
}
