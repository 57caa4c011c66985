/*
 * Pure helpers behind the camera dialog: they split the engine's click text, size and place the
 * dialog over the map, vet page addresses, and run a mutex-guarded mailbox through which a
 * download worker hands bytes to the GUI thread. Begin raises the request number and drops stored
 * bytes. Put keeps bytes only for the current number. Take hands them out once and resets. A
 * request is therefore read by calling Begin before the worker starts and later Take with the
 * number Begin returned.
 */
#include "mapview/CameraLogic.h"

#include "platform/base/cp1251.h"
#include "platform/ui/gdi.h"

#include <algorithm>

CameraClick SplitCameraEvent(const std::string& text)
{
    CameraClick c;
    std::string* parts[3] = {&c.name, &c.picture, &c.page};
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i)
    {
        // Only the first two fields end at a "###"; the third takes the rest of the text, so
        // "a###b###c###d" gives page "c###d". With fewer separators the loop stops early and the
        // later fields stay empty.
        const std::size_t at = i < 2 ? text.find("###", from) : std::string::npos;
        *parts[i] = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (at == std::string::npos)
            break;
        from = at + 3;
    }
    return c;
}

SIZE CameraShownSize(const RECT& owner, int pictureWidth, int pictureHeight)
{
    SIZE s;
    s.cx = std::max(0, pictureWidth);
    s.cy = std::max(0, pictureHeight);
    // 20 and 45 are the dialog's margins and caption row from CameraDialogLayout (2×10, and
    // 2×10+25). Example: a 400×300 picture over a 220×245 owner has room 200×200, scale min(0.5,
    // 0.667) = 0.5, shown 200×150. A picture that already fits, or an owner with no room, keeps
    // its size.
    const int roomW = owner.right - owner.left - 20, roomH = owner.bottom - owner.top - 45;
    if (s.cx > 0 && s.cy > 0 && roomW > 0 && roomH > 0 && (s.cx > roomW || s.cy > roomH))
    {
        const double scale = std::min(double(roomW) / s.cx, double(roomH) / s.cy);
        s.cx = std::max(1, int(s.cx * scale));
        s.cy = std::max(1, int(s.cy * scale));
    }
    return s;
}

CameraLayout CameraDialogLayout(const RECT& owner, int pictureWidth, int pictureHeight)
{
    const int m = 10;
    const int W = pictureWidth + 2 * m, H = pictureHeight + 2 * m + 25;
    const int ow = owner.right - owner.left, oh = owner.bottom - owner.top;
    CameraLayout l;
    const int x = owner.left + (ow - W) / 2, y = owner.top + (oh - H) / 2;
    l.dialog = ui::MakeRect(x, y, x + W, y + H);
    l.caption = ui::MakeRect(0, 0, W, 25);
    l.picture = ui::MakeRect(m, m + 25, m + pictureWidth, m + 25 + pictureHeight);
    l.loading = ui::MakeRect((W - 16) / 2, (H - 16) / 2, (W - 16) / 2 + 16, (H - 16) / 2 + 16);
    l.message = ui::MakeRect(0, (H - 25) / 2, W, (H - 25) / 2 + 25);
    return l;
}

bool IsWebPageAddress(const std::string& url)
{
    std::string scheme;
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    scheme = cp1251::Lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return false;
    const std::string rest = url.substr(colon + 3);
    const std::size_t hostEnd = rest.find_first_of("/?#");
    const std::string host = rest.substr(0, hostEnd);
    // Only the host is checked for blanks, quotes, angle brackets and backslashes; a CR or LF
    // anywhere in the address rejects it.
    if (host.empty() || host.find_first_of(" \t\r\n\"'<>\\") != std::string::npos)
        return false;
    return url.find_first_of("\r\n") == std::string::npos;
}

std::uint64_t CameraMailbox::Begin()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bytes.clear();
    return ++m_latest;
}

void CameraMailbox::Put(std::uint64_t request, std::string bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A worker whose request has been superseded by a later Begin drops its bytes without a trace.
    if (request != m_latest)
        return;
    m_doneRequest = request;
    m_bytes = std::move(bytes);
}

bool CameraMailbox::Take(std::uint64_t request, std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (request != m_latest || m_doneRequest != request)
        return false;
    bytes = std::move(m_bytes);
    m_bytes.clear();
    // Clearing the done mark means a result can be taken only once per Put.
    m_doneRequest = 0;
    return true;
}

std::uint64_t CameraMailbox::Latest()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_latest;
}
