#pragma once
// Pieces shared by the tests that run the whole program in-process: a program
// folder beside the test program, a timed script of steps on the GUI thread,
// page look-ups and pointer and keyboard input, and screenshots into the test
// output folder.
#include "platform/dom/dom.h"
#include "tools/democity/CityModel.h"

#include <gtest/gtest.h>
#include <wx/timer.h>

class CChildView;
class CHTMLControlTarvix;
class CMainFrame;
class CWnd;
class wxImage;

#include <chrono>
#include <cmath>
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
void MakeProgramFolder(const std::string& dir);
// Saves the screen as <output>/<name>.
void Screenshot(const std::string& name);
// Message boxes of the program answered "OK", their texts noted in order.
void NoteMessages(std::vector<std::string>& messages);
// Only the demo city in the profile's list of installed datasets.
bool InstallDemoCityOnly();
// Children of this process that have ended and wait to be reaped.
int ZombieChildren();
// Pixels of a picture (every second row and column) that differ from its most
// frequent colour.
int NonBackgroundPixels(const wxImage& img);

// The document a page control shows; null while it has none (or no window).
dom::DocumentPtr Doc(CHTMLControlTarvix& control);
// The view rectangle of the page's element with this id; empty when it is missing.
RECT ElementRect(const dom::DocumentPtr& doc, const std::string& id);
// Clicks the middle of a page element with the pointer, which also gives it
// the keyboard once the page has had the press (see TakesKeys).
void ClickAt(CHTMLControlTarvix& control, const dom::ElementPtr& e);
// Runs xdotool with these arguments: keys typed into the window that has the keyboard.
void Keys(const std::string& args);
// A step that waits until the page field takes typed keys: a letter typed
// reaches its value and is then taken back. A click computed from the page
// before its window reached its place may miss the field; this shows it did not.
// The letter is typed only once the page of the last ClickAt has had its
// press: the web view passes keys to the page at once but a mouse event only
// after the page has handled the one before, so a key typed as soon as the
// window has the keyboard can reach the page before the press that gives the
// field the focus, and is lost.
std::function<bool()> TakesKeys(std::function<dom::ElementPtr()> field);

// Shows in the view's info panel the first rubric (depth first) of at least
// `atLeast` firms; a test failure when the city has none.
void ShowRubricOfSeveralFirms(CChildView* view, size_t atLeast = 4);

// Links target as link, in place of whatever stood there.
void Link(const std::string& target, const std::string& link);
// As MakeProgramFolder, leaving out as well the entries skip() names.
void MakeProgramFolder(const std::string& dir, const std::function<bool(const std::string&)>& skip);
// As MakeProgramFolder, with a data folder of its own (links to the real
// data's entries, and Data linked to it), so nothing the program writes there
// reaches the real one.
void MakeProgramFolderWithOwnData(const std::string& dir,
                                  const std::function<bool(const std::string&)>& skip = nullptr);
// Adds to a folder made by MakeProgramFolderWithOwnData two datasets: another
// town of the demo city's map set (its id into secondId) and "broken", a map
// set whose list names a map that does not exist.
void AddSecondTownAndBrokenSet(const std::string& dir, std::string& secondId);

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

// A script whose steps may run the main loop (page calls wait for the web view
// so), where the timer fires again: a step runs once at a time.
class OneStepAtATime : public Script
{
public:
    void Notify() override;

private:
    bool m_running = false;
};

// With TARVIX_TRACE_STEPS set, each of the script's steps names itself on
// stderr whenever it runs.
void TraceSteps(Script& script);

// The last step: closes the frame, which ends the main loop.
Script::Step CloseStep(CWnd& frame);

// Runs the program's main loop with the script's steps on a timer until the
// loop ends; true when every step ran.
bool RunScript(Script& script);

// A step that waits this long once it is reached.
std::function<bool()> Pause(int ms);

// Runs the program's start-up with these steps run on the start dialog first,
// then the dialog entered as soon as its map has loaded; false (with a test
// failure) when it did not start. A step that times out quits the dialog, so
// the start-up ends instead of waiting.
bool StartProgramOrQuit(std::vector<Script::Step> first = {});

// A test that runs the whole program in-process from the folder of the test
// program:
//   ASSERT_TRUE(EnterProgramFolder(Data::Own));  // then the test's own set-up
//   ASSERT_TRUE(StartOnDemoCity());               // frame and view are set
//   ... RunAndExit(main);
class ProgramTest : public ::testing::Test
{
protected:
    // The program folder's data folder: the built one linked, or one of its own.
    enum class Data
    {
        Built,
        Own
    };

    // Makes the program folder (leaving out the entries skip names), enters
    // it, starts the toolkit and notes the program's message boxes in
    // messages; false (with a test failure) when any of it failed.
    bool EnterProgramFolder(Data data, const std::function<bool(const std::string&)>& skip = nullptr);
    // Starts the program with only the demo city installed (StartProgramOrQuit
    // with these first steps) and takes its frame and view.
    bool StartOnDemoCity(std::vector<Script::Step> first = {});
    // As StartOnDemoCity, with the datasets the test installed.
    bool StartOnInstalled(std::vector<Script::Step> first = {});
    // Takes the frame and the view of the program that started.
    bool TakeFrameAndView();
    // Runs the script until the main loop ends, then ends the program; either
    // falling short is a test failure.
    void RunAndExit(Script& script);

    const std::string dir = ExeDir();
    std::vector<std::string> messages;
    CMainFrame* frame = nullptr;
    CChildView* view = nullptr;
};

// The two houses of the city's main town farthest apart (a ride across it);
// both null when it has fewer than two.
inline std::pair<const democity::House*, const democity::House*>
FarthestHousesOfMainTown(const democity::CityModel& city)
{
    std::pair<const democity::House*, const democity::House*> out{nullptr, nullptr};
    double farthest = 0;
    for (const auto& h : city.houses)
        for (const auto& k : city.houses)
            if (h.cityId == city.MainCity().id && k.cityId == h.cityId &&
                std::hypot(h.centre.x - k.centre.x, h.centre.y - k.centre.y) > farthest)
            {
                farthest = std::hypot(h.centre.x - k.centre.x, h.centre.y - k.centre.y);
                out = {&h, &k};
            }
    return out;
}
} // namespace journey
