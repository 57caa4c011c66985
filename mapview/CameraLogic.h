#pragma once
// The camera dialog's rules apart from its window: the engine's click text,
// the dialog's layout over the map, which page addresses may be opened, and
// the hand-over of a downloaded picture from the worker to the GUI thread.
#include "platform/base/wintypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The engine's "CameraClicked" text: name "###" picture address "###" page address.
struct CameraClick
{
    std::string name, picture, page;
};
CameraClick SplitCameraEvent(const std::string& text);

// Where the dialog and its controls go for a picture of pw x ph over the
// owner's screen rectangle; control rectangles are in the dialog's client
// coordinates.
struct CameraLayout
{
    RECT dialog, caption, picture, loading, message;
};
CameraLayout CameraDialogLayout(const RECT& owner, int pictureWidth, int pictureHeight);
// The size a picture is shown at: its own, or scaled down (aspect kept) so
// that the dialog fits inside the owner's rectangle.
SIZE CameraShownSize(const RECT& owner, int pictureWidth, int pictureHeight);

// True for an http or https address with a host: the only pages the dialogs open.
bool IsWebPageAddress(const std::string& url);

// Results of the camera workers. Every ShowCamera begins a new request; a
// worker's bytes count only while its request is the latest, so a slow
// answer for an earlier camera never replaces the later one. Workers hold it
// by a shared pointer.
class CameraMailbox
{
public:
    std::uint64_t Begin();
    void Put(std::uint64_t request, std::string bytes);
    // The bytes of the latest request once its worker has ended; false while
    // it runs or when the result belongs to an older request.
    bool Take(std::uint64_t request, std::string& bytes);
    std::uint64_t Latest();

private:
    std::mutex m_lock;
    std::uint64_t m_latest = 0;
    std::uint64_t m_doneRequest = 0;
    std::string m_bytes;
};
