#pragma once
// Pieces shared by the tests that run the whole program in-process: a program
// folder beside the test program, a timed script of steps on the GUI thread,
// and screenshots into the test output folder.
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace journey
{
using Clock = std::chrono::steady_clock;

std::string Env(const char* name);
// The folder of the running test program.
std::string ExeDir();
// Links every entry of the built program folder ($TARVIX_BIN_DIR) into dir.
// With ownData, "data" is a folder of the test's own holding links to the
// built datasets' files (and "Data" links to it), so the test can add datasets.
void MakeProgramFolder(const std::string& dir, bool ownData = false);
// Saves the screen as <output>/<name>.
void Screenshot(const std::string& name);

// Steps run in order from a timer; a step that has not returned true within
// its time-out fails the test and runs onTimeout.
class Script : public wxTimer
{
public:
    struct Step
    {
        const char* name;
        std::function<bool()> run;
        int timeoutMs = 60000;
    };
    std::vector<Step> steps;
    size_t index = 0;
    Clock::time_point started = Clock::now();
    std::string failedStep;
    std::function<void()> onTimeout;

    bool Done() const { return index >= steps.size(); }
    void Notify() override;
};

// A step that waits this long once it is reached.
std::function<bool()> Pause(int ms);

// Runs the program's start-up with the start dialog entered as soon as its
// map has loaded; false (with a test failure) when it did not start.
bool StartProgram();
} // namespace journey
