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
        const BOOL created = CreateProcessA(launch.program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &started);
        const DWORD failure = GetLastError();
        for (HANDLE handle : inherited) set_inheritable(handle, false);
        if (!created) {
            ADD_FAILURE() << "CreateProcess of " << launch.program << ": error " << failure;
            return false;
        }
        CloseHandle(started.hThread);
        process.reset(started.hProcess);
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
