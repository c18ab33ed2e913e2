#pragma once

// The designed window in numbers, for window front-ends that place their controls
// themselves: client size, screen position, caption, faces and control rectangles
// (client pixels, at 96 pixels per inch).

namespace windowDesign
{

struct ControlRect {
    int left;
    int top;
    int width;
    int height;
};

constexpr int CLIENT_WIDTH = 401;
constexpr int CLIENT_HEIGHT = 503;
constexpr int WINDOW_LEFT = 425; // the window's outer top-left corner on the screen
constexpr int WINDOW_TOP = 119;

constexpr const char* CAPTION = "Tolvek Q7N4 "; // FormCreate appends the language's suffix
// A plain message box's caption: the application's title, not the window's caption.
constexpr const char* MESSAGE_BOX_CAPTION = "q7n4-update";
constexpr const char* FACE = "MS Sans Serif";
constexpr const char* CHINESE_FACE = "新細明體";
constexpr int FONT_HEIGHT = 13; // pixels: 10 point at 96 pixels per inch

// In the order the window creates them.
constexpr ControlRect LBL_STATUS{16, 448, 51, 16}; // the width then follows the text
constexpr ControlRect IMAGE1{16, 8, 193, 33};
constexpr ControlRect CMD_START{16, 400, 169, 41};
constexpr ControlRect CMD_EXIT{216, 400, 169, 41};
constexpr ControlRect MEMO1{16, 48, 369, 313};
constexpr ControlRect PROGRESS_BAR1{16, 464, 369, 25};
constexpr ControlRect CBO_COM_PORT{16, 368, 369, 24};

} // namespace windowDesign
