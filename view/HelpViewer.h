#pragma once
// The viewer of compiled help files (the program's help and the firms'
// articles): our own child process. A viewer that still runs is not started
// twice; one that has ended is reaped before the next starts; only a viewer
// that has not been reaped is ever ended.
#include "platform/base/process.h"

#include <memory>
#include <string>

class CHelpViewer
{
public:
    explicit CHelpViewer(std::string program = "xchm") : m_program(std::move(program)) {}
    ~CHelpViewer();
    CHelpViewer(const CHelpViewer&) = delete;
    CHelpViewer& operator=(const CHelpViewer&) = delete;

    // The viewer program the next Open starts.
    void SetProgram(std::string program) { m_program = std::move(program); }
    // Opens the file unless a viewer of ours still runs; false when none was started.
    bool Open(const std::string& path);
    bool IsRunning();
    // Ends a viewer that still runs (the program's end).
    void End();

private:
    std::string m_program;
    std::unique_ptr<process::CProcess> m_process;
};
