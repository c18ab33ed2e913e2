#include "MemoFont.h"

#include <algorithm>
#include <string>

#include "DesignFonts.h"
#include "MemoFit.h"
#include "MemoLines.h"
#include "WideText.h"
#include "WindowDesign.h"

namespace
{

// The width of the widest designed line in MEMO's current font.
int widestMemoLine(HWND memo)
{
    HDC dc = GetDC(memo);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(memo, WM_GETFONT, 0, 0)));
    int widest = 0;
    for (const char* line : MEMO1_LINES) {
        const std::wstring text = widen(line);
        SIZE extent = {};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        widest = std::max(widest, static_cast<int>(extent.cx));
    }
    SelectObject(dc, previous);
    ReleaseDC(memo, dc);
    return widest;
}

// The width of MEMO's formatting rectangle, where its lines wrap.
int memoTextWidth(HWND memo)
{
    RECT formatting = {};
    SendMessageW(memo, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&formatting));
    return formatting.right - formatting.left;
}

} // namespace

HFONT fitMemoToFallbackFace(HWND memo)
{
    if (isDesignedChineseFace(chineseFace()))
        return nullptr;
    // Each height is tried on the box itself: a new font resets the box's margins, and
    // with them the width its lines wrap at.
    HFONT tried = nullptr;
    const auto tryHeight = [&](int height) {
        HFONT font = createDesignFont(windowDesign::CHINESE_FACE, false, height);
        SendMessageW(memo, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (tried != nullptr)
            DeleteObject(tried);
        tried = font;
    };
    const int height = fallbackMemoHeight([&](int candidate) {
        tryHeight(candidate);
        return widestMemoLine(memo) <= memoTextWidth(memo);
    });
    tryHeight(height);
    InvalidateRect(memo, nullptr, TRUE);
    return tried;
}
