#include "DesignFonts.h"

#include <cstring>

#include "WideText.h"
#include "WindowDesign.h"

namespace
{

// "新細明體" is only present where Windows' Traditional Chinese supplemental fonts are
// installed; most installs outside Taiwan lack it and would draw the texts as boxes.
// Its English name comes second, then the Traditional Chinese face every Windows since
// 8 ships.
const wchar_t* const PMINGLIU = L"PMingLiU";
const wchar_t* const JHENGHEI_UI = L"Microsoft JhengHei UI";

int CALLBACK noteFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found)
{
    // Faces beginning with "@" are the vertical-writing forms of a face.
    if (font->lfFaceName[0] == L'@')
        return 1;
    *reinterpret_cast<std::wstring*>(found) = font->lfFaceName;
    return 0; // the first is enough
}

// The first face that is installed with the Big5 character set and, when NAME is not
// empty, carries that name.
std::wstring installedBig5Face(const wchar_t* name)
{
    LOGFONTW wanted = {};
    wanted.lfCharSet = CHINESEBIG5_CHARSET;
    wcsncpy(wanted.lfFaceName, name, LF_FACESIZE - 1);
    std::wstring found;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, noteFace, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

} // namespace

std::wstring chineseFace()
{
    const std::wstring designed = widen(windowDesign::CHINESE_FACE);
    for (const wchar_t* name : {designed.c_str(), PMINGLIU, JHENGHEI_UI})
        if (!installedBig5Face(name).empty())
            return name;
    return installedBig5Face(L"");
}

bool isDesignedChineseFace(const std::wstring& face)
{
    return face == widen(windowDesign::CHINESE_FACE) || face == PMINGLIU;
}

HFONT createDesignFont(const char* face, bool bold, int height)
{
    const bool chinese = std::strcmp(face, windowDesign::CHINESE_FACE) == 0;
    std::wstring faceName = widen(face);
    if (chinese) {
        // No Big5 face at all: the design's name, for whatever the system maps it to.
        const std::wstring installed = chineseFace();
        if (!installed.empty())
            faceName = installed;
    }
    // A negative height asks for the character height (10 point at 96 pixels per inch).
    return CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       chinese ? CHINESEBIG5_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       faceName.c_str());
}
