#include "FlasherProcesses.h"

#include <windows.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "StationCancel.h"
#include "WideText.h"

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

} // namespace

struct FlasherProcesses::Platform {
    struct Running {
        HANDLE process = nullptr;
        DWORD id = 0;
        HANDLE cancel = nullptr; // the named event the flasher watches
        std::thread reader;
    };

    HANDLE job = nullptr;
    std::map<std::size_t, Running> running;

    // Filled by the reader threads, emptied by wait().
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Heard> heard;

    void post(Heard item)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            heard.push_back(std::move(item));
        }
        arrived.notify_one();
    }

    // A thread per flasher, blocked in ReadFile on its pipe until the flasher's end
    // (ERROR_BROKEN_PIPE once its last writer is gone).
    void read(std::size_t slot, HANDLE pipe)
    {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
            post({slot, std::string(buffer, got), false, -1, 0});
        CloseHandle(pipe);
        Heard end;
        end.slot = slot;
        end.ended = true;
        post(std::move(end));
    }
};

FlasherProcesses::FlasherProcesses() : platform_(std::make_unique<Platform>())
{
    platform_->job = createStationJob();
}

FlasherProcesses::~FlasherProcesses()
{
    for (auto& [slot, running] : platform_->running) {
        (void)slot;
        if (running.reader.joinable())
            running.reader.detach(); // ends with the process; its pipe goes with the job
    }
    // Closing the job ends any flasher still running.
    if (platform_->job != nullptr)
        CloseHandle(platform_->job);
}

bool FlasherProcesses::start(std::size_t slot, const std::string& program,
                             const std::vector<std::string>& arguments, std::string& problem)
{
    if (platform_->job == nullptr) {
        problem = "cannot create the station's job object: " + systemText(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        problem = "cannot make a pipe: " + systemText(GetLastError());
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // Standard input is nothing: the flasher asks no questions.
    const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr);
    const auto closeOurs = [&] {
        CloseHandle(writeEnd);
        if (nothing != INVALID_HANDLE_VALUE)
            CloseHandle(nothing);
    };

    // Only its own ends are inherited: a pipe end inherited by a sibling would keep this
    // flasher's stream open after it ends.
    HANDLE handed[2] = {writeEnd, nothing};
    const DWORD handedCount = nothing != INVALID_HANDLE_VALUE ? 2 : 1;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributeSpace(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeSpace.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                   handedCount * sizeof(HANDLE), nullptr, nullptr)) {
        problem = "cannot hand the flasher its pipe: " + systemText(GetLastError());
        closeOurs();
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
    std::wstring commandLine = quotedWord(wideProgram);
    for (const std::string& argument : arguments)
        commandLine += L" " + quotedWord(wideFromUtf8(argument));

    // Suspended until it is in the job and its cancel event exists. A process group of
    // its own: a Ctrl-C typed in the console reaches the station alone, which passes it
    // on to each flasher once.
    PROCESS_INFORMATION started{};
    const BOOL created =
        CreateProcessW(wideProgram.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, nullptr, &startup.StartupInfo, &started);
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    closeOurs();
    if (!created) {
        CloseHandle(readEnd);
        problem = "cannot start " + program + ": " + systemText(createError);
        return false;
    }
    Platform::Running entry;
    entry.process = started.hProcess;
    entry.id = started.dwProcessId;
    entry.cancel = createStationCancel(started.dwProcessId);
    if (!AssignProcessToJobObject(platform_->job, started.hProcess) || entry.cancel == nullptr) {
        problem = "cannot hold " + program + " in the station: " + systemText(GetLastError());
        TerminateProcess(started.hProcess, EXIT_FAILURE);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        if (entry.cancel != nullptr)
            CloseHandle(entry.cancel);
        CloseHandle(readEnd);
        return false;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    Platform* platform = platform_.get();
    entry.reader = std::thread([platform, slot, readEnd] { platform->read(slot, readEnd); });
    platform_->running[slot] = std::move(entry);
    return true;
}

std::vector<FlasherProcesses::Heard> FlasherProcesses::wait(std::chrono::milliseconds period)
{
    std::deque<Heard> taken;
    {
        std::unique_lock<std::mutex> hold(platform_->lock);
        platform_->arrived.wait_for(hold, period, [this] { return !platform_->heard.empty(); });
        taken.swap(platform_->heard);
    }
    std::vector<Heard> all;
    for (Heard& item : taken) {
        if (item.ended) {
            const auto found = platform_->running.find(item.slot);
            if (found != platform_->running.end()) {
                Platform::Running& running = found->second;
                running.reader.join();
                // Its output is closed; the process itself is a moment from its end.
                WaitForSingleObject(running.process, INFINITE);
                DWORD status = 0;
                GetExitCodeProcess(running.process, &status);
                item.exitStatus = static_cast<int>(status);
                item.cpuSeconds = cpuSecondsOf(running.process);
                CloseHandle(running.process);
                CloseHandle(running.cancel);
                platform_->running.erase(found);
            }
        }
        all.push_back(std::move(item));
    }
    return all;
}

void FlasherProcesses::cancelAll()
{
    for (auto& [slot, running] : platform_->running) {
        (void)slot;
        // A Ctrl-Break to its own process group where the console can send one; else
        // (no console, or Wine, which sends none) the event it watches. Never both: a
        // second request during the phone's ending would end it without its log line.
        if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, running.id))
            SetEvent(running.cancel);
    }
}

std::string flasherProgramPath(bool self, const char* argv0)
{
    (void)argv0;
    if (const wchar_t* chosen = _wgetenv(L"Q7N4_FLASH_PROGRAM"))
        return utf8FromWide(chosen);
    std::wstring own(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
        if (length < own.size()) {
            own.resize(length);
            break;
        }
        own.resize(own.size() * 2);
    }
    if (self)
        return utf8FromWide(own);
    const std::size_t separator = own.find_last_of(L"\\/");
    return utf8FromWide(own.substr(0, separator + 1) + L"q7n4-flash.exe");
}
