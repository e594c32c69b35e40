// console: runs cubes.exe on a console and types at it, as a person would.
//
//     console [--new-console] COLUMNS ROWS CUBES KEY...
//
// CUBES runs on a console of this program's, or with --new-console on one of
// its own, as Explorer starts a console program; its screen buffer is made
// COLUMNS by ROWS.  After a second, each KEY is typed: "Enter", "Ctrl-C" and
// "Ctrl-Z" as those keys, any other KEY as its characters.  Then console
// waits for cubes to end and prints what a person would have seen: whether
// cubes was still waiting when the keys came, the screen then and at the end
// (each row without its trailing blanks, the blank rows at the bottom left
// out), cubes' exit status and, with --new-console, whether its window closed
// once cubes had ended.  It ends with status 0 when it could do all that,
// else with 2 and a message.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "console: %s: error %lu\n", what, GetLastError());
    std::exit(2);
}

HANDLE open_console(const char* name)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
        OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail(name);
    return h;
}

// The screen buffer's text, a line a row.
std::string screen(HANDLE out)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info))
        fail("the screen cannot be read");
    std::string text, blank;
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        std::string row(info.dwSize.X, ' ');
        DWORD got = 0;
        if (!ReadConsoleOutputCharacterA(out, row.data(), info.dwSize.X, COORD{0, y}, &got))
            fail("a row cannot be read");
        row.resize(got);
        row.erase(row.find_last_not_of(' ') + 1);
        // Blank rows count only once a row below them holds something.
        blank += "\n";
        if (!row.empty()) {
            text += blank.substr(1) + row + "\n";
            blank.clear();
        }
    }
    return text;
}

// Both halves of a key stroke: c is the character it types.
void type(HANDLE in, WORD key, char c, DWORD modifiers = 0)
{
    INPUT_RECORD stroke[2]{};
    for (int i = 0; i < 2; ++i) {
        KEY_EVENT_RECORD& k = stroke[i].Event.KeyEvent;
        stroke[i].EventType = KEY_EVENT;
        k.bKeyDown = i == 0;
        k.wRepeatCount = 1;
        k.wVirtualKeyCode = key;
        k.uChar.AsciiChar = c;
        k.dwControlKeyState = modifiers;
    }
    DWORD written = 0;
    if (!WriteConsoleInputA(in, stroke, 2, &written) || written != 2)
        fail("a key cannot be typed");
}

void type_key(HANDLE in, const char* key)
{
    if (std::strcmp(key, "Enter") == 0)
        type(in, VK_RETURN, '\r');
    else if (std::strcmp(key, "Ctrl-C") == 0)
        type(in, 'C', '\x03', LEFT_CTRL_PRESSED);
    else if (std::strcmp(key, "Ctrl-Z") == 0)
        type(in, 'Z', '\x1a', LEFT_CTRL_PRESSED);
    else
        for (const char* c = key; *c; ++c)
            type(in, VkKeyScanA(*c) & 0xff, *c);
}

} // namespace

int main(int argc, char** argv)
{
    const int own = argc > 1 && std::strcmp(argv[1], "--new-console") == 0;
    if (argc < 5 + own) {
        std::fputs("usage: console [--new-console] COLUMNS ROWS CUBES KEY...\n", stderr);
        return 2;
    }
    const COORD size{
        static_cast<SHORT>(std::atoi(argv[1 + own])), static_cast<SHORT>(std::atoi(argv[2 + own]))};
    std::string command = std::string("\"") + argv[3 + own] + "\"";
    // The report goes where this program's output went before any console.
    const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);

    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION cubes{};
    if (own) {
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                nullptr, &start, &cubes))
            fail("cubes cannot be started");
        FreeConsole();
        // The new console is there once cubes has started.
        for (int tries = 0; !AttachConsole(cubes.dwProcessId); ++tries) {
            if (tries == 100)
                fail("cubes' console cannot be attached");
            Sleep(50);
        }
    } else {
        FreeConsole();
        if (!AllocConsole())
            fail("no console");
    }
    const HANDLE in = open_console("CONIN$"), out = open_console("CONOUT$");
    if (!SetConsoleScreenBufferSize(out, size))
        fail("the screen cannot be sized");
    if (!own) {
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = in;
        start.hStdOutput = start.hStdError = out;
        if (!CreateProcessA(
                nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &cubes))
            fail("cubes cannot be started");
    }
    const HWND window = GetConsoleWindow();
    // Ctrl-C typed at cubes stops cubes, not this program.
    SetConsoleCtrlHandler(nullptr, TRUE);

    const bool waiting = WaitForSingleObject(cubes.hProcess, 1000) == WAIT_TIMEOUT;
    std::string text = std::string("waiting before the keys: ") + (waiting ? "yes" : "no")
        + "\nscreen before the keys:\n" + screen(out);
    for (int i = 4 + own; i < argc; ++i)
        type_key(in, argv[i]);
    if (WaitForSingleObject(cubes.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(cubes.hProcess, 3);
        text += "cubes did not end\n";
    }
    DWORD status = 0;
    GetExitCodeProcess(cubes.hProcess, &status);
    text += "screen after:\n" + screen(out) + "status: " + std::to_string(status) + "\n";
    if (own) {
        CloseHandle(in);
        CloseHandle(out);
        FreeConsole();
        for (int tries = 0; tries < 100 && IsWindow(window); ++tries)
            Sleep(50);
        text += std::string("window closed: ") + (IsWindow(window) ? "no" : "yes") + "\n";
    }
    DWORD written = 0;
    if (!WriteFile(report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        fail("the report cannot be written");
    return 0;
}
