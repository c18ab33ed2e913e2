// Text to a Windows console and its redrawn rows, read back from the console's own cells:
// no escape code ever lands there as text, rows drawn again stay where they were, and
// Chinese arrives whole whatever the code page. Pipes get the UTF-8 bytes. And the
// command line's port names as Windows knows them.
//
// The console cases need a real console on standard output: under Wine that is a
// program started on a terminal (tests/win/CMakeLists.txt runs this one under `script`).
// Started with its output in a pipe, they are skipped with the reason, unless
// Q7N4_EXPECT_CONSOLE says a console was given.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PortName.h"
#include "Terminal.h"

namespace
{

HANDLE standardOutput()
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
}

// The console on standard output, or the test skipped (failed where one was promised).
#define NEED_CONSOLE()                                                                             \
    do {                                                                                           \
        CONSOLE_SCREEN_BUFFER_INFO probe;                                                          \
        if (GetConsoleScreenBufferInfo(standardOutput(), &probe) == 0) {                           \
            if (std::getenv("Q7N4_EXPECT_CONSOLE") != nullptr)                                     \
                FAIL() << "standard output is no console";                                         \
            GTEST_SKIP() << "standard output is no console (a pipe): run on a terminal";           \
        }                                                                                          \
    } while (false)

COORD cursor()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(standardOutput(), &info);
    return info.dwCursorPosition;
}

// The console's cells of `row`, `width` of them.
std::wstring cells(SHORT row, int width)
{
    std::wstring text(static_cast<std::size_t>(width), L'?');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(standardOutput(), text.data(), static_cast<DWORD>(width),
                                COORD{0, row}, &read);
    text.resize(read);
    return text;
}

TEST(Console, RowsDrawnAgainStayInPlaceWithoutEscapeCodes)
{
    NEED_CONSOLE();
    std::fflush(stdout);
    const SHORT first = cursor().Y;
    // A table of two rows, as the station draws it, then drawn again shorter.
    for (const char* row : {"COM14  downloading 120/251  0.5 MiB", "COM15  identity"}) {
        writeText(stdout, std::string("\r") + row);
        clearToRowEnd(stdout);
        writeText(stdout, "\n");
    }
    moveUpRows(stdout, 2);
    for (const char* row : {"COM14  success", "COM15  no-answer"}) {
        writeText(stdout, std::string("\r") + row);
        clearToRowEnd(stdout);
        writeText(stdout, "\n");
    }
    std::fflush(stdout);
    const SHORT after = cursor().Y;
    const std::wstring top = cells(first, 40);
    const std::wstring second = cells(static_cast<SHORT>(first + 1), 40);
    EXPECT_EQ(top, L"COM14  success" + std::wstring(26, L' '));
    EXPECT_EQ(second, L"COM15  no-answer" + std::wstring(24, L' '));
    EXPECT_EQ(after, first + 2) << "the table moved down instead of being drawn again";
    EXPECT_EQ((top + second).find(L'\x1b'), std::wstring::npos);
    EXPECT_EQ((top + second).find(L"[K"), std::wstring::npos);
}

TEST(Console, ChineseArrivesWholeOnAnyCodePage)
{
    NEED_CONSOLE();
    // The code page a Taiwanese console has: UTF-8 bytes through it would be garbled.
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(950);
    std::fflush(stdout);
    const SHORT row = cursor().Y;
    writeText(stdout, "\r更新完成 OK");
    clearToRowEnd(stdout);
    writeText(stdout, "\n");
    SetConsoleOutputCP(codePage);
    const std::wstring shown = cells(row, 20);
    // A wide character fills two cells; the console reads it back once or twice.
    EXPECT_EQ(shown.rfind(L"更", 0), 0u) << "row: " << shown.size();
    EXPECT_NE(shown.find(L"完成"), std::wstring::npos);
    EXPECT_NE(shown.find(L"OK"), std::wstring::npos);
}

TEST(Console, PipesGetTheUtf8Bytes)
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
    std::FILE* pipe =
        _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_BINARY), "wb");
    ASSERT_NE(pipe, nullptr);
    const std::string text = "更新完成 Update Success\n";
    writeText(pipe, text);
    std::fclose(pipe); // closes the write end
    std::string got(64, '\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(readEnd, got.data(), static_cast<DWORD>(got.size()), &read, nullptr));
    CloseHandle(readEnd);
    got.resize(read);
    EXPECT_EQ(got, text);
}

// Windows' port names are case-blind; its refusal names no Linux path.
TEST(PortNames, AreTheComNamesInAnyCase)
{
    for (const char* given : {"COM14", "com14", "Com14", "\\\\.\\COM14", "\\\\.\\com14"})
        EXPECT_EQ(portNamed(given), "COM14") << given;
    for (const char* given : {"/dev/ttyUSB0", "ttyUSB0", "COM", "COM0", "COM04", "LPT1"})
        EXPECT_EQ(portNamed(given), "") << given;
    const std::string refusal = portNameRefusal("ttyUSB0");
    EXPECT_NE(refusal.find("COM4"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("/dev"), std::string::npos) << refusal;
}

} // namespace
