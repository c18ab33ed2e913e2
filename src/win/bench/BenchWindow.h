#pragma once

// The bench window: a header (the firmware file, Start all and Stop all, the write limit
// and the target, the counts, the record folder) over a tile per slot that reflows to
// the window's width. It draws the station core's snapshot and forwards commands; it never
// waits on a port or a flasher. GUI thread only, but for the wake the core calls.

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "KeepAwake.h"
#include "StationThread.h"
#include "TileView.h"

class BenchWindow
{
  public:
    // `startAll`: every slot is started as the window opens (--start). The window's words
    // are in the core's language (config.language).
    BenchWindow(StationConfig config, bool startAll);
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    // Builds the window, hidden, sized for 8 tiles where the screen allows. False when
    // Windows refused a window or control.
    bool create(HINSTANCE instance);
    HWND handle() const { return window; }

  private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    static LRESULT CALLBACK tileAreaProcedure(HWND area, UINT message, WPARAM wParam,
                                              LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleTileArea(UINT message, WPARAM wParam, LPARAM lParam);

    bool createControls(HINSTANCE instance);
    void makeFonts();
    void layout();
    void scrollTo(int position);
    void scrollIntoView(std::size_t index); // a tile Tab reached, shown whole
    // Takes the core's view now: the header, the tiles that changed, sleep and shutdown.
    void applyView();
    void syncTileCount(std::size_t count);
    void command(int id, int code, HWND from);
    void tileCommand(std::size_t index, int code);
    void showTileMenu(std::size_t index);
    void toggle(const TileView& tile);
    void beginRename(std::size_t index);
    void endRename(bool keep);
    void readNumberField(HWND field, void (StationThread::*set)(int));
    void fillNumberField(HWND field, int value);
    // Closing: with phones being written the header asks first, in the window itself
    // (it goes on drawing meanwhile); then every tile stops and the window goes once the
    // last flasher has ended.
    void askToClose();
    void showCloseQuestion(bool shown);
    void beginClosing();
    void holdSessionEndWhile(bool phones);
    void enableKeepingFocus(HWND control, bool enabled);

    StationConfig config;
    const bool startAtOnce;
    const int language;
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    HWND firmwareCaption = nullptr, firmwareText = nullptr;
    HWND startAll = nullptr, stopAll = nullptr;
    HWND limitCaption = nullptr, limitField = nullptr;
    HWND targetCaption = nullptr, targetField = nullptr;
    HWND countsText = nullptr;
    HWND recordsCaption = nullptr, recordFolderText = nullptr, openFolder = nullptr;
    HWND closeQuestion = nullptr, stopAndClose = nullptr, keepWriting = nullptr;
    HWND tileArea = nullptr;
    HWND labelEdit = nullptr;
    HWND lastFocus = nullptr; // where the focus was when the window was last active
    std::string renamedKey;
    std::vector<HWND> tiles;
    BenchView shown;
    std::vector<uint64_t> tileVersions; // each tile's slot version when last drawn
    int dpi = 96;
    int scrollPosition = 0;
    HFONT bold = nullptr, regular = nullptr;
    bool closing = false;    // stopping every tile before the window goes
    bool asking = false;     // the question before closing is shown
    bool fillingFields = false; // the fields are being set from the core, not typed
    std::atomic<bool> wakePending{false};
    bool changed = true;
    bool fieldsFilled = false; // the limit and target fields show the core's values
    bool blockReasonSet = false;
    // Last: it goes first, and its thread's wake never finds the window half gone.
    std::unique_ptr<StationThread> station;
};

// The message that tells the window the core's view changed (posted, carries nothing).
constexpr UINT WM_BENCH_CHANGED = WM_APP + 2;
