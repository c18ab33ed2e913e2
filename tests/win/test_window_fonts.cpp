// The real window's fonts after FormCreate, on whatever faces this system has (under
// Wine: a prefix that maps no Windows Chinese face, or one that does): each control's
// own text has a glyph for every character in the face its font got, the Chinese texts
// are asked for in the Big5 character set at the design's height. Prints each
// control's face. Runs in a directory with the firmware file and the boot loader
// (FormCreate checks and loads them), on a display.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DesignFonts.h"
#include "MemoLines.h"
#include "Unit1.h"
#include "WideText.h"
#include "WindowDesign.h"

namespace
{

std::wstring controlText(HWND control)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

struct DrawnText {
    std::wstring face;
    int charset = -1;
    int characterHeight = 0;
    std::wstring missing; // the characters the face has no glyph for
};

// How CONTROL's own font draws TEXT.
DrawnText drawnWithFontOf(HWND control, const std::wstring& text)
{
    DrawnText drawn;
    HDC dc = GetDC(control);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    drawn.face = face;
    drawn.charset = GetTextCharset(dc);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    drawn.characterHeight = metrics.tmHeight - metrics.tmInternalLeading;
    std::vector<WORD> glyphs(text.size());
    GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                     GGI_MARK_NONEXISTING_GLYPHS);
    // Line breaks are not drawn: only the characters that are.
    for (std::size_t index = 0; index < text.size(); ++index)
        if (glyphs[index] == 0xFFFF && text[index] >= L' ')
            drawn.missing += text[index];
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return drawn;
}

class WindowFonts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(form.create(GetModuleHandleW(nullptr)));
        form.FormCreate(); // ends the process on a missing firmware file
    }

    // HEIGHT: the character height the font must have; 0 when another test checks it.
    void expectDrawnWhole(const char* name, HWND control, const std::wstring& text,
                          int height = windowDesign::FONT_HEIGHT)
    {
        const DrawnText drawn = drawnWithFontOf(control, text);
        std::printf("font %s %s\n", name, narrow(drawn.face).c_str());
        EXPECT_EQ(narrow(drawn.missing), "") << name << ": face " << narrow(drawn.face)
                                             << " has no glyph for these of " << narrow(text);
        EXPECT_EQ(drawn.charset, CHINESEBIG5_CHARSET) << name << ": face " << narrow(drawn.face);
        if (height != 0) {
            EXPECT_EQ(drawn.characterHeight, height) << name << ": face " << narrow(drawn.face);
        }
    }

    TForm1 form;
};

TEST_F(WindowFonts, EveryControlsTextHasItsGlyphsInTheFaceItGot)
{
    expectDrawnWhole("cmdStart", form.cmdStart, controlText(form.cmdStart));
    expectDrawnWhole("cmdExit", form.cmdExit, controlText(form.cmdExit));
    expectDrawnWhole("lblStatus", form.lblStatus, controlText(form.lblStatus));
    expectDrawnWhole("Memo1", form.Memo1, controlText(form.Memo1), 0);
    // The port list draws its items in the window's bold font. (The title bar is drawn
    // by the system in its own face.)
    std::wstring items;
    for (int index = 0; index < 50; ++index) {
        wchar_t item[16] = {};
        SendMessageW(form.cboCOMPort, CB_GETLBTEXT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(item));
        items += item;
    }
    expectDrawnWhole("cboCOMPort", form.cboCOMPort, items);
}

// The instructions: in the designed face at the design's height, as designed (Wine's
// stand-in for it, wider, wraps some lines); in a fallback face every designed line on
// one row of the box, as the box itself wraps them, at the largest whole-pixel height
// that keeps them so (one pixel more and a line wraps). Prints "instructions FACE HEIGHT
// ROWS".
TEST_F(WindowFonts, TheInstructionsShowEveryDesignedLineOnOneRow)
{
    const auto rows = [&] { return SendMessageW(form.Memo1, EM_GETLINECOUNT, 0, 0); };
    const DrawnText drawn = drawnWithFontOf(form.Memo1, L"");
    std::printf("instructions %s %d %d\n", narrow(drawn.face).c_str(), drawn.characterHeight,
                static_cast<int>(rows()));
    if (isDesignedChineseFace(chineseFace())) {
        EXPECT_EQ(drawn.characterHeight, windowDesign::FONT_HEIGHT);
        return;
    }
    EXPECT_EQ(rows(), MEMO1_LINE_COUNT)
        << "face " << narrow(drawn.face) << " at " << drawn.characterHeight << " pixels";
    ASSERT_LE(drawn.characterHeight, windowDesign::FONT_HEIGHT);
    if (drawn.characterHeight == windowDesign::FONT_HEIGHT)
        return;
    const HFONT fitted = reinterpret_cast<HFONT>(SendMessageW(form.Memo1, WM_GETFONT, 0, 0));
    const HFONT larger =
        createDesignFont(windowDesign::CHINESE_FACE, false, drawn.characterHeight + 1);
    SendMessageW(form.Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(larger), FALSE);
    EXPECT_GT(rows(), MEMO1_LINE_COUNT) << "a line still fits at " << drawn.characterHeight + 1;
    SendMessageW(form.Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(fitted), FALSE);
    DeleteObject(larger);
}

} // namespace
