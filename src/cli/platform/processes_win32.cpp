#include "Processes.h"

#include <windows.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "CancelWatch.h"
#include "station_cancel_win32.h"
#include "wide_text_win32.h"

namespace
{

// One command-line word as CommandLineToArgvW and the C runtime split it again: in
// quotes when it holds a blank, a tab or a quote (or is empty), backslashes doubled
// only where they stand before a quote.
std::wstring quotedWord(const std::wstring& word)
{
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return word;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::string systemText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 ? std::wstring(text, length) : L"";
    LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' '))
        words.pop_back();
    return "error " + std::to_string(error) + (words.empty() ? "" : ": " + utf8FromWide(words));
}

// The station's job: every flasher in it ends when the station's last handle to it goes,
// so none outlives a station that was killed.
HANDLE createStationJob()
{
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

double cpuSecondsOf(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7; // 100 ns ticks
}

// One job for every child of this process, made at the first start.
HANDLE stationJob()
{
    static const HANDLE job = createStationJob();
    return job;
}

// What the reader threads bring, under one lock so that one wait hears every child.
std::mutex inboxLock;
std::condition_variable inboxFilled;

struct Inbox {
    std::string bytes;
    bool ended = false; // its pipe is at its end: the child has closed its output
};

// A thread per child, blocked in ReadFile on its pipe until the child's end
// (ERROR_BROKEN_PIPE once its last writer is gone).
void readPipe(HANDLE pipe, std::shared_ptr<Inbox> inbox)
{
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard<std::mutex> hold(inboxLock);
        inbox->bytes.append(buffer, got);
        inboxFilled.notify_all();
    }
    CloseHandle(pipe);
    std::lock_guard<std::mutex> hold(inboxLock);
    inbox->ended = true;
    inboxFilled.notify_all();
}

} // namespace

struct ChildProcess::State {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE cancelEvent = nullptr; // the named event the flasher watches
    std::shared_ptr<Inbox> inbox;
    std::thread reader;
    bool outputEnded = false; // its end was handed to the caller

    ~State()
    {
        if (reader.joinable())
            reader.detach(); // it ends with the child's output and closes the pipe itself
        if (process != nullptr)
            CloseHandle(process);
        if (cancelEvent != nullptr)
            CloseHandle(cancelEvent);
    }
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}
ChildProcess::~ChildProcess() = default;
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

bool ChildProcess::start(const std::vector<std::string>& words, std::string& error)
{
    const std::string& program = words.front();
    const HANDLE job = stationJob();
    if (job == nullptr) {
        error = "cannot create the station's job object: " + systemText(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        error = "cannot make a pipe: " + systemText(GetLastError());
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // Standard input is nothing: the flasher asks no questions.
    const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr);
    const auto closeHanded = [&] {
        CloseHandle(writeEnd);
        if (nothing != INVALID_HANDLE_VALUE)
            CloseHandle(nothing);
    };

    // Only its own ends are inherited: a pipe end inherited by a sibling would keep this
    // child's output open after it ends.
    HANDLE handed[2] = {writeEnd, nothing};
    const DWORD handedCount = nothing != INVALID_HANDLE_VALUE ? 2 : 1;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributeSpace(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeSpace.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                   handedCount * sizeof(HANDLE), nullptr, nullptr)) {
        error = "cannot hand " + program + " its pipe: " + systemText(GetLastError());
        closeHanded();
        CloseHandle(readEnd);
        return false;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nothing != INVALID_HANDLE_VALUE ? nothing : nullptr;
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = writeEnd;
    startup.lpAttributeList = attributes;

    const std::wstring wideProgram = wideFromUtf8(program);
    std::wstring commandLine;
    for (const std::string& word : words)
        commandLine += (commandLine.empty() ? L"" : L" ") + quotedWord(wideFromUtf8(word));

    // Suspended until it is in the job and its cancel event exists. A process group of
    // its own: a Ctrl-C typed in the console reaches the station alone, which passes it
    // on to each child once.
    // A parent without a console (the bench window) would give each child a console
    // window of its own: the children get none (their output is the pipe).
    const DWORD noConsole = GetConsoleWindow() == nullptr ? CREATE_NO_WINDOW : 0;
    PROCESS_INFORMATION started{};
    const BOOL created = CreateProcessW(
        wideProgram.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT | noConsole,
        nullptr, nullptr, &startup.StartupInfo, &started);
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    closeHanded();
    if (!created) {
        CloseHandle(readEnd);
        error = "cannot start " + program + ": " + systemText(createError);
        return false;
    }
    const HANDLE cancelEvent = createStationCancel(started.dwProcessId);
    if (cancelEvent == nullptr || !AssignProcessToJobObject(job, started.hProcess)) {
        error = "cannot hold " + program + " in the station: " + systemText(GetLastError());
        TerminateProcess(started.hProcess, EXIT_FAILURE);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        if (cancelEvent != nullptr)
            CloseHandle(cancelEvent);
        CloseHandle(readEnd);
        return false;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    state_ = std::make_unique<State>();
    state_->process = started.hProcess;
    state_->id = started.dwProcessId;
    state_->cancelEvent = cancelEvent;
    state_->inbox = std::make_shared<Inbox>();
    state_->reader = std::thread(readPipe, readEnd, state_->inbox);
    return true;
}

bool ChildProcess::outputOpen() const
{
    return state_->inbox != nullptr && !state_->outputEnded;
}

ChildProcess::Output ChildProcess::readOutput(std::string& into)
{
    if (!outputOpen())
        return Output::ended;
    std::lock_guard<std::mutex> hold(inboxLock);
    Inbox& inbox = *state_->inbox;
    if (!inbox.bytes.empty()) {
        into += inbox.bytes;
        inbox.bytes.clear();
        return Output::some;
    }
    if (!inbox.ended)
        return Output::none;
    state_->outputEnded = true;
    return Output::ended;
}

void ChildProcess::cancel()
{
    if (state_->process == nullptr)
        return;
    // A Ctrl-Break to its own process group where the console can send one; else (no
    // console, or Wine, which sends none) the event it watches. Never both: a second
    // request during the phone's ending would end it without its log line.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->id))
        SetEvent(state_->cancelEvent);
}

void ChildProcess::kill()
{
    if (state_->process != nullptr)
        TerminateProcess(state_->process, 128 + 9);
}

int ChildProcess::reap(double& cpuSeconds)
{
    if (state_->reader.joinable())
        state_->reader.join();
    // Its output is closed; the process itself is a moment from its end.
    WaitForSingleObject(state_->process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(state_->process, &status);
    cpuSeconds = cpuSecondsOf(state_->process);
    CloseHandle(state_->process);
    state_->process = nullptr;
    return static_cast<int>(status);
}

void waitForOutput(const std::vector<ChildProcess*>& children, std::chrono::milliseconds timeout)
{
    const auto ready = [&] {
        for (const ChildProcess* child : children) {
            const Inbox* inbox = child->state_->inbox.get();
            if (child->outputOpen() && (!inbox->bytes.empty() || inbox->ended))
                return true;
        }
        return false;
    };
    // In short slices: a stop request sets only a flag, and is seen within one.
    constexpr auto SLICE = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> hold(inboxLock);
    const bool stoppedBefore = stopRequested();
    while (!ready() && stopRequested() == stoppedBefore) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        inboxFilled.wait_for(hold,
                             std::min<std::chrono::steady_clock::duration>(SLICE, deadline - now));
    }
}

std::string runningProgramPath(const char* argv0)
{
    std::wstring own(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
        if (length == 0)
            return argv0;
        if (length < own.size()) {
            own.resize(length);
            return utf8FromWide(own);
        }
        own.resize(own.size() * 2);
    }
}

std::string programBeside(const std::string& program, const std::string& name)
{
    const std::size_t separator = program.find_last_of("\\/");
    const std::string exe = name + ".exe";
    return separator == std::string::npos ? exe : program.substr(0, separator + 1) + exe;
}
