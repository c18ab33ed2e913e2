#include "DesignFonts.h"

#include "WideText.h"
#include "WindowDesign.h"

HFONT createDesignFont(const char* face, bool bold)
{
    // A negative height asks for the character height (10 point at 96 pixels per inch).
    return CreateFontW(-windowDesign::FONT_HEIGHT, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                       FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, widen(face).c_str());
}
