// The port's named object on Windows: machine-wide, "Local\" with a warning where the
// system refuses that, and an object that cannot be made is the port's failure with its
// reason, never a free port. The system's answers come from a stand-in maker; the last
// test takes the real object.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "PortCheck.h"
#include "port_lock.h"
#include "port_lock_win32_object.h"
#include "serial_failure.h"

namespace
{

struct answer {
    bool made; // a handle comes back
    DWORD error;
};

// What the stand-in answers for the "Global\" and the "Local\" name, and what it was asked.
struct object_namespace {
    answer global;
    answer local;
    std::vector<std::wstring> asked;
};
object_namespace* system_names = nullptr;

HANDLE answer_from_stand_in(const wchar_t* name, DWORD& error)
{
    system_names->asked.push_back(name);
    const bool global = std::wstring(name).rfind(L"Global\\", 0) == 0;
    const answer reply = global ? system_names->global : system_names->local;
    error = reply.error;
    // Any handle that CloseHandle takes stands for the object.
    return reply.made ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
}

const wchar_t* const GLOBAL_NAME = L"Global\\q7n4-COM4";
const wchar_t* const LOCAL_NAME = L"Local\\q7n4-COM4";

struct object_case {
    const char* name;
    answer global;
    answer local;
    std::vector<std::wstring> asked;
    bool taken;
    port_lock_reach reach;   // when taken
    const char* failed_call; // when not taken
    DWORD failure_code;      // when not taken
    PortProblem problem;     // what the command line's check makes of it
};

const answer MADE{true, 0};
const answer ALREADY_THERE{true, ERROR_ALREADY_EXISTS};
const answer REFUSED{false, ERROR_ACCESS_DENIED};
const answer NOT_UNDERSTOOD{false, ERROR_INVALID_HANDLE}; // a name taken by another kind

class named_object : public ::testing::TestWithParam<object_case>
{
  protected:
    void SetUp() override
    {
        system_names = &names;
        set_named_object_maker(answer_from_stand_in);
        serial_forget_failure();
    }
    void TearDown() override
    {
        port_lock_release();
        set_named_object_maker(nullptr);
        system_names = nullptr;
    }
    object_namespace names;
};

TEST_P(named_object, is_machine_wide_where_it_can_be_and_never_free_when_not_made)
{
    const object_case& c = GetParam();
    names.global = c.global;
    names.local = c.local;

    EXPECT_EQ(port_lock_take("COM4"), c.taken);
    EXPECT_EQ(names.asked, c.asked);
    const serial_failure failure = serial_last_failure();
    if (c.taken) {
        EXPECT_EQ(failure.call, nullptr);
        EXPECT_EQ(port_lock_last_reach(), c.reach);
        // Taken again by the same attempt: the object held is kept, and so is its reach.
        EXPECT_TRUE(port_lock_take("COM4"));
        EXPECT_EQ(names.asked.size(), c.asked.size());
        EXPECT_EQ(port_lock_last_reach(), c.reach);
    } else {
        ASSERT_NE(failure.call, nullptr);
        EXPECT_EQ(std::string(failure.call), c.failed_call);
        EXPECT_EQ(failure.code, static_cast<int>(c.failure_code));
        EXPECT_EQ(portProblemOf(failure), c.problem);
    }
}

INSTANTIATE_TEST_SUITE_P(answers, named_object,
                         ::testing::Values(object_case{"global_made",
                                                       MADE,
                                                       MADE,
                                                       {GLOBAL_NAME},
                                                       true,
                                                       port_lock_reach::whole_attempt,
                                                       nullptr,
                                                       0,
                                                       PortProblem::none},
                                           object_case{"global_already_there",
                                                       ALREADY_THERE,
                                                       MADE,
                                                       {GLOBAL_NAME},
                                                       false,
                                                       port_lock_reach::whole_attempt,
                                                       "lock",
                                                       ERROR_ALREADY_EXISTS,
                                                       PortProblem::inUse},
                                           object_case{"global_refused_local_made",
                                                       REFUSED,
                                                       MADE,
                                                       {GLOBAL_NAME, LOCAL_NAME},
                                                       true,
                                                       port_lock_reach::this_session_only,
                                                       nullptr,
                                                       0,
                                                       PortProblem::none},
                                           object_case{"global_refused_local_already_there",
                                                       REFUSED,
                                                       ALREADY_THERE,
                                                       {GLOBAL_NAME, LOCAL_NAME},
                                                       false,
                                                       port_lock_reach::this_session_only,
                                                       "lock",
                                                       ERROR_ALREADY_EXISTS,
                                                       PortProblem::inUse},
                                           object_case{"both_refused",
                                                       REFUSED,
                                                       REFUSED,
                                                       {GLOBAL_NAME, LOCAL_NAME},
                                                       false,
                                                       port_lock_reach::this_session_only,
                                                       "CreateMutexExW",
                                                       ERROR_ACCESS_DENIED,
                                                       PortProblem::unusable},
                                           object_case{"global_not_made_otherwise",
                                                       NOT_UNDERSTOOD,
                                                       MADE,
                                                       {GLOBAL_NAME},
                                                       false,
                                                       port_lock_reach::whole_attempt,
                                                       "CreateMutexExW",
                                                       ERROR_INVALID_HANDLE,
                                                       PortProblem::unusable}),
                         [](const ::testing::TestParamInfo<object_case>& info) {
                             return info.param.name;
                         });

TEST(named_object_of_the_system, is_there_machine_wide_while_held_and_gone_when_let_go)
{
    set_named_object_maker(nullptr);
    serial_forget_failure();
    ASSERT_TRUE(port_lock_take("COM4"));
    EXPECT_EQ(port_lock_last_reach(), port_lock_reach::whole_attempt);

    // Another program of the project, as it looks for the object.
    HANDLE other = CreateMutexExW(nullptr, GLOBAL_NAME, 0, SYNCHRONIZE);
    const DWORD found = GetLastError();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(found, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(other);

    port_lock_release();
    other = CreateMutexExW(nullptr, GLOBAL_NAME, 0, SYNCHRONIZE);
    const DWORD after = GetLastError();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(after, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(other);
}

// Who holds the port: the holder notes its process id beside the object, and the program
// that finds the port taken reads it, so that the user learns who to end.
TEST(named_object_of_the_system, names_its_holder_to_the_program_that_finds_it_taken)
{
    set_named_object_maker(nullptr);
    ASSERT_TRUE(port_lock_take("COM4"));
    HANDLE note = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\q7n4-COM4-holder");
    if (note == nullptr)
        note = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\q7n4-COM4-holder");
    ASSERT_NE(note, nullptr);
    const void* view = MapViewOfFile(note, FILE_MAP_READ, 0, 0, sizeof(DWORD));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(*static_cast<const DWORD*>(view), GetCurrentProcessId());
    UnmapViewOfFile(view);
    CloseHandle(note);
    port_lock_release();

    // Another program holds COM5, as it leaves its object and its note.
    HANDLE other = CreateMutexExW(nullptr, L"Global\\q7n4-COM5", 0, SYNCHRONIZE);
    ASSERT_NE(other, nullptr);
    HANDLE otherNote = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          sizeof(DWORD), L"Global\\q7n4-COM5-holder");
    ASSERT_NE(otherNote, nullptr);
    void* written = MapViewOfFile(otherNote, FILE_MAP_WRITE, 0, 0, sizeof(DWORD));
    ASSERT_NE(written, nullptr);
    *static_cast<DWORD*>(written) = 4242;
    UnmapViewOfFile(written);
    serial_forget_failure();
    EXPECT_FALSE(port_lock_take("COM5"));
    EXPECT_EQ(port_lock_holder(), 4242);
    EXPECT_EQ(portProblemOf(serial_last_failure()), PortProblem::inUse);
    CloseHandle(otherNote);
    CloseHandle(other);

    // Taken again once it is let go, and no holder is named.
    EXPECT_TRUE(port_lock_take("COM5"));
    EXPECT_EQ(port_lock_holder(), 0);
    port_lock_release();
}

} // namespace
