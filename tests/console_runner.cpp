// Runs a program in a console of its own, as a person at a console does, and tells what it showed.
//
//   console-runner [--interrupt-when FILE BYTES] PROGRAM [ARGUMENT...]
//
// The program writes to the console itself, not to a pipe. With
// --interrupt-when, Ctrl+C is typed into the console once FILE has grown to
// BYTES. On its own standard output: "exit=N", then the console's screen,
// a line each, in UTF-8. Windows only.
#include <windows.h>

#include <string>
#include <vector>

namespace
{

// Ctrl+C is for the program: this one, on the same console, goes on to read
// the screen.
BOOL WINAPI ignoreCtrlC(DWORD)
{
    return TRUE;
}

std::wstring quoted(const std::wstring &argument)
{
    std::wstring text = L"\"";
    for (std::size_t i = 0; i < argument.size(); ++i) {
        std::size_t slashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++slashes;
            ++i;
        }
        if (i == argument.size()) {
            text.append(slashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"')
            text.append(slashes * 2 + 1, L'\\');
        else
            text.append(slashes, L'\\');
        text += argument[i];
    }
    return text + L"\"";
}

void put(HANDLE out, const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    // The pipe the test reads, kept before this process changes consoles.
    const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
    int first = 1;
    std::wstring watched;
    long long bytes = 0;
    if (argc > 3 && std::wstring(argv[1]) == L"--interrupt-when") {
        watched = argv[2];
        bytes = _wtoi64(argv[3]);
        first = 4;
    }
    if (first >= argc) {
        put(report, L"usage: console-runner [--interrupt-when FILE BYTES] PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    FreeConsole();
    if (!AllocConsole()) {
        put(report, L"no console: " + std::to_wstring(GetLastError()) + L"\n");
        return 3;
    }
    SetConsoleCtrlHandler(ignoreCtrlC, TRUE);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    const HANDLE keyboard =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);

    std::wstring commandLine = quoted(argv[first]);
    for (int i = first + 1; i < argc; ++i)
        commandLine += L" " + quoted(argv[i]);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = keyboard;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        put(report, L"not started: " + std::to_wstring(GetLastError()) + L"\n");
        return 3;
    }
    bool interrupted = watched.empty();
    while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!interrupted && GetFileAttributesExW(watched.c_str(), GetFileExInfoStandard, &data) &&
            ((long long)data.nFileSizeHigh << 32 | data.nFileSizeLow) >= bytes) {
            // Typed, as a person does: the console makes the keys a signal.
            INPUT_RECORD keys[2] = {};
            for (int i = 0; i < 2; ++i) {
                keys[i].EventType = KEY_EVENT;
                keys[i].Event.KeyEvent.bKeyDown = i == 0;
                keys[i].Event.KeyEvent.wRepeatCount = 1;
                keys[i].Event.KeyEvent.wVirtualKeyCode = 'C';
                keys[i].Event.KeyEvent.uChar.UnicodeChar = 3;
                keys[i].Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
            }
            DWORD typed = 0;
            WriteConsoleInputW(keyboard, keys, 2, &typed);
            interrupted = true;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);

    std::wstring text = L"exit=" + std::to_wstring(status) + L"\n";
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(screen, &info)) {
        std::vector<wchar_t> row(std::size_t(info.dwSize.X));
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD read = 0;
            ReadConsoleOutputCharacterW(screen, row.data(), DWORD(row.size()), COORD{0, y}, &read);
            std::wstring line(row.data(), read);
            line.erase(line.find_last_not_of(L' ') + 1);
            text += line + L"\n";
        }
    }
    put(report, text);
    return 0;
}
