#pragma once

// The programs of this build run as Windows processes with CreateProcess, on
// handles the tests choose. ELIMIT_PATH and ELIMIT_LIMITED_ROWS_PATH name
// the program and its limited-rows build.

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "tests/windows/handles.hpp"

namespace test_processes {

using test_handles::Owned;

inline const std::string elimit_path = ELIMIT_PATH;
inline const std::string limited_path = ELIMIT_LIMITED_ROWS_PATH;

// Long enough for anything that must end promptly.
constexpr DWORD prompt_ms = 30000;

struct Launch {
    std::string program;
    std::string arguments;  // the command line after the program's quoted name
    HANDLE output;
    HANDLE error;
};

// The job every started process runs in, open while this test process
// lives: when the test process ends, at its time limit too, the system
// closes the job's last handle and ends every process still in it.
inline HANDLE children_job() {
    static const HANDLE job = [] {
        const HANDLE made = CreateJobObjectA(nullptr, nullptr);
        if (made == nullptr) return made;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE{nullptr};
        }
        return made;
    }();
    return job;
}

// A started process; ended and closed when it goes out of scope.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (process.is_open()) TerminateProcess(process.get(), 255);
    }

    // Standard input is the null device; the given handles are inherited
    // for standard output and standard error and for nothing else.
    bool start(const Launch& launch) {
        Owned input(test_handles::open_null_device());
        const HANDLE inherited[] = {input.get(), launch.output, launch.error};
        for (HANDLE handle : inherited) set_inheritable(handle, true);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.get();
        startup.hStdOutput = launch.output;
        startup.hStdError = launch.error;
        std::string command_line = "\"" + launch.program + "\"";
        if (!launch.arguments.empty()) command_line += " " + launch.arguments;
        PROCESS_INFORMATION started{};
        // Suspended until it is in the job, so that nothing it starts is outside.
        const BOOL created = CreateProcessA(launch.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                            CREATE_SUSPENDED, nullptr, nullptr, &startup, &started);
        const DWORD failure = GetLastError();
        for (HANDLE handle : inherited) set_inheritable(handle, false);
        if (!created) {
            ADD_FAILURE() << "CreateProcess of " << launch.program << ": error " << failure;
            return false;
        }
        process.reset(started.hProcess);
        const HANDLE job = children_job();
        const bool bound = job != nullptr && AssignProcessToJobObject(job, started.hProcess);
        const DWORD bind_failure = GetLastError();
        const bool resumed = ResumeThread(started.hThread) != static_cast<DWORD>(-1);
        CloseHandle(started.hThread);
        if (!bound || !resumed) {
            ADD_FAILURE() << "the job of " << launch.program << ": error " << (bound ? GetLastError() : bind_failure);
            return false;
        }
        return true;
    }

    // The exit status, or nothing when the process was still running at the
    // time limit (it is ended then).
    std::optional<DWORD> wait(DWORD limit_ms = prompt_ms) {
        if (WaitForSingleObject(process.get(), limit_ms) != WAIT_OBJECT_0) {
            TerminateProcess(process.get(), 255);
            WaitForSingleObject(process.get(), INFINITE);
            process.reset();
            return std::nullopt;
        }
        DWORD status = 0;
        GetExitCodeProcess(process.get(), &status);
        process.reset();
        return status;
    }

private:
    static void set_inheritable(HANDLE handle, bool inherit) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, inherit ? HANDLE_FLAG_INHERIT : 0);
        }
    }

    Owned process;
};

inline std::string describe(const std::optional<DWORD>& status) {
    return status ? "exit status " + std::to_string(*status) : "still running at the time limit";
}

}  // namespace test_processes
