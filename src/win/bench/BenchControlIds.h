#pragma once

// How the bench window and its controls are found from outside the program (the tests'
// window probe uses the same names): the window classes and each control's id. A tile's
// id is ID_TILE_FIRST plus its place; its text is TileView::accessibleText().

constexpr const wchar_t* BENCH_CLASS_NAME = L"Q7N4Bench";
constexpr const wchar_t* TILE_AREA_CLASS_NAME = L"Q7N4BenchTiles";
constexpr const wchar_t* TILE_CLASS_NAME = L"Q7N4BenchTile";

constexpr int ID_START_ALL = 201;
constexpr int ID_STOP_ALL = 202;
constexpr int ID_OPEN_FOLDER = 203;
constexpr int ID_LIMIT = 204;
constexpr int ID_TARGET = 205;
constexpr int ID_FIRMWARE = 206;
constexpr int ID_COUNTS = 207;
constexpr int ID_RECORD_FOLDER = 208;
constexpr int ID_TILE_AREA = 209;
constexpr int ID_LABEL_EDIT = 210;
constexpr int ID_FIRMWARE_CAPTION = 211;
constexpr int ID_LIMIT_CAPTION = 212;
constexpr int ID_TARGET_CAPTION = 213;
constexpr int ID_RECORDS_CAPTION = 214;
constexpr int ID_CLOSE_QUESTION = 215;
constexpr int ID_STOP_AND_CLOSE = 216;
constexpr int ID_KEEP_WRITING = 217;
constexpr int ID_TILE_FIRST = 1000;

// What a tile tells the window (WM_COMMAND's notification code, from the tile's id).
constexpr int TILE_TOGGLE = 1; // Enter, space or a double click on the bar: start or stop
constexpr int TILE_RENAME = 2; // F2 or a double click on the label
constexpr int TILE_MENU = 3;   // the context menu key, Shift+F10 or the right button
constexpr int TILE_FOCUSED = 4; // the tile took the keyboard focus (Tab): shown whole
