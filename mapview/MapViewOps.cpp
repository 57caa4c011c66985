// Operations of the map window that the main view, the info panel and the
// hints call.
#include "mapview/MapView.h"
#include "core/ProgramName.h"
#include "mapview/MapSave.h"

#include "controls/MainFrameSettings.h"
#include "core/DBWrapper.h"
#include "core/wx/ClipboardAndImages.h"
#include "mapview/HintManager.h"
#include "platform/base/cp1251.h"
#include "platform/base/pathtext.h"
#include "platform/base/paths.h"
#include "platform/ui/modalexit.h"

#include <algorithm>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <charconv>

namespace
{
// A whole decimal integer, nothing else.
bool ParseInt(const std::string& text, int& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}
} // namespace

void MapView::SetTool(int tool)
{
    m_tool = tool;
    m_pEngine->SetTool(tool);
    if ((tool == 3 || tool == 4) && m_pView)
        m_pView->SendRoutePoints(true);
    Recompose();
}

void MapView::ResetTool()
{
    m_tool = 0;
    m_pEngine->SetTool(0);
    if (m_pToolsBar && m_pToolsBar->ButtonCount() > 2)
    {
        m_pToolsBar->Button(1).checkedState = false;
        m_pToolsBar->Button(2).checkedState = false;
    }
    if (m_pView)
        m_pView->ShowRadiusLabel(false);
}

void MapView::PressToolbarButton(int index)
{
    if (!m_pToolsBar)
        return;
    m_pToolsBar->PressButton(index);
    Recompose(); // the button shows its new state at once
}

void MapView::ActivateRouteTool()
{
    if (!m_pView)
        return;
    const int tool = m_pView->ChosenRouteTool();
    if (tool == 3 || tool == 4)
    {
        m_tool = tool;
        m_pEngine->SetTool(tool);
    }
    m_pView->ShowRouteSearchPanel();
    m_pView->SendRoutePoints(true);
}

void MapView::SetInfoPanelButton(bool shown)
{
    if (!m_pInfoPanelBar)
        return;
    const std::string dir = ButtonFolder();
    const std::string name = shown ? "HideInfoPanel" : "ShowInfoPanel";
    m_pInfoPanelBar->SetButtonImages(0, dir + name + "_normal.bmp", dir + name + "_active.bmp",
                                     dir + name + "_checked.bmp");
}

void MapView::ShowViewPanel(int mode)
{
    if (m_pView)
        m_pView->SwitchPanelMode(mode);
}

bool MapView::CenterOnObject(const std::string& id)
{
    int x = 0, y = 0;
    const bool found = m_pEngine->FindObject(id, x, y);
    Render();
    return found;
}

RECT MapView::FreeMapRect()
{
    // The engine's layers menu stands open in the top-right corner: 10 px
    // from the edges, its caption and one row of items.
    constexpr int kLayersMenuBottom = 10 + 55;
    constexpr int kMargin = 8;
    RECT rc;
    GetClientRect(&rc);
    int left = 0;
    int top = kLayersMenuBottom;
    for (CMapToolbar* bar : {m_pInfoPanelBar, m_pZoomInBar, m_pZoomOutBar})
        if (bar)
            left = std::max(left, int(bar->Rect().right));
    for (CMapToolbar* bar : {m_pToolsBar, m_pInfoPanelBar})
        if (bar)
            top = std::max(top, int(bar->Rect().bottom));
    return ui::MakeRect(std::min(int(rc.right), left + kMargin), std::min(int(rc.bottom), top + kMargin),
                        std::max(0, int(rc.right) - kMargin), std::max(0, int(rc.bottom) - kMargin));
}

bool MapView::ShowObjectHint(const std::string& id, bool handPage)
{
    int x = 0, y = 0;
    if (!m_pEngine->FindObject(id, x, y))
        return false;
    double wx = 0, wy = 0, wz = 0;
    m_pEngine->GetWorldCoords(x, y, wx, wy, wz);
    RECT rc;
    GetClientRect(&rc);
    if (m_pHintManager)
        m_pHintManager->AddHint(float(wx), float(wy), float(wz), x, y, rc.right - rc.left, rc.bottom - rc.top,
                                id, -1, handPage, -1);
    EngineEventRedraw(std::string());
    return true;
}

void MapView::ClearHints()
{
    if (m_pHintManager)
        m_pHintManager->Clear();
}

void MapView::CloseStopHints()
{
    if (!m_pHintManager)
        return;
    m_pHintManager->CloseStopHints();
    Recompose();
}

bool MapView::SetMarkers(std::set<std::string> ids)
{
    m_pEngine->SetMarkers(ids);
    Recompose();
    return true;
}

bool MapView::SelectServiceArea(int serviceId)
{
    std::vector<std::string> ids;
    if (CDBWrapper* db = m_pView ? m_pView->GetDatabase() : nullptr)
        db->GetServiceAreaGuids(serviceId, ids);
    const bool found = m_pEngine->SelectObjects(ids);
    Render();
    return found;
}

bool MapView::ShowPublicRoute(const std::string& route)
{
    double x0 = 0, y0 = 0;
    m_pEngine->GetPosCenter(x0, y0);
    const double zoom0 = m_pEngine->GetZoom();
    m_pEngine->ShowPublicRoute(route);
    double x1 = 0, y1 = 0;
    m_pEngine->GetPosCenter(x1, y1);
    const double zoom1 = m_pEngine->GetZoom();
    // The engine fits the line to the whole window; draw it in the part the
    // strips and the layers menu leave free (a line without points moves nothing).
    RECT rc;
    GetClientRect(&rc);
    const RECT part = FreeMapRect();
    const double w = rc.right, h = rc.bottom;
    const double pw = part.right - part.left, ph = part.bottom - part.top;
    if ((x1 != x0 || y1 != y0 || zoom1 != zoom0) && w > 0 && h > 0 && pw > 0 && ph > 0 && zoom1 > 0)
    {
        // Screen x = w/2 + (world x + camera x) / zoom; screen y = h/2 - (world y + camera y) / zoom.
        const double partX = (part.left + part.right) / 2.0, partY = (part.top + part.bottom) / 2.0;
        m_pEngine->SetZoom(zoom1 * std::max(w / pw, h / ph));
        const double zoom = m_pEngine->GetZoom(); // kept within the map's range
        m_pEngine->SetPosCenter(x1 + (partX - w / 2) * zoom, y1 + (h / 2 - partY) * zoom);
    }
    Render(); // the line and the camera fitted to it show at once
    return true;
}

void MapView::SetDrawIndexMT(int index)
{
    m_pEngine->SetDrawIndexMT(index);
}

bool MapView::SetDrawSelectedIndexMT(const std::string& index)
{
    int value = 0;
    if (!ParseInt(index, value))
        return false; // not a leg number: the drawn route stays as it is
    m_pEngine->SetDrawSelectedIndexMT(value);
    return true;
}

bool MapView::SetPosStop(const std::string& stopId)
{
    int value = 0;
    if (!ParseInt(stopId, value))
        return false;
    // The engine places by the stop's index in its network, not by its number.
    const int index = m_pEngine->StopIndexById(value);
    if (index < 0)
        return false;
    m_pEngine->SetPosStop(index);
    Render();
    return true;
}

bool MapView::NearestStopId(std::string id, int stopId, AddressInfo& info)
{
    CDBWrapper* db = m_pView ? m_pView->GetDatabase() : nullptr;
    if (db)
        db->GetAddressInfo(id, stopId, info);
    const int nearest = m_pEngine->ReturnIdNearestStop(id);
    if (db)
        db->GetStopById(nearest, info);
    return true;
}

void MapView::SaveCameraForDataset()
{
    CMainFrameSettings* s = Settings();
    const std::string key = m_pView ? m_pView->GetActiveDatasetId() : std::string();
    if (!s || key.empty() || !m_pEngine)
        return;
    MapPosition p;
    p.zoom = double(m_pEngine->GetZoom());
    m_pEngine->GetPosCenter(p.x, p.y);
    s->m_mapPositions[key] = p;
}

void MapView::RestoreCameraForDataset()
{
    CMainFrameSettings* s = Settings();
    const std::string key = m_pView ? m_pView->GetActiveDatasetId() : std::string();
    if (!s || key.empty() || !m_pEngine)
        return;
    auto it = s->m_mapPositions.find(key);
    if (it == s->m_mapPositions.end())
    {
        // No camera saved for this dataset yet: the next frame fits the whole
        // map to the window, and so do the frames at the sizes the window
        // gets later, until the camera is moved.
        m_fitWholeMap = true;
        m_fitted.reset();
        return;
    }
    m_fitWholeMap = false;
    m_pEngine->SetZoom(it->second.zoom);
    m_pEngine->SetPosCenter(it->second.x, it->second.y);
}

bool MapView::FitWholeMap()
{
    if (!m_fitWholeMap || !m_pEngine || !m_pEngine->IsMapLoaded())
        return false;
    FittedCamera now;
    now.zoom = m_pEngine->GetZoom();
    m_pEngine->GetPosCenter(now.x, now.y);
    if (m_fitted && !(now == *m_fitted))
    {
        m_fitWholeMap = false; // moved since the last fit: the camera is the user's
        return false;
    }
    // The engine never zooms out beyond the zoom that shows its whole map at
    // the renderer's size: asking for more gives exactly that zoom.
    m_pEngine->SetZoom(kWholeMapZoom);
    const float before = now.zoom;
    now.zoom = m_pEngine->GetZoom();
    const bool changed = !m_fitted || now.zoom != before;
    m_fitted = now;
    return changed;
}

void MapView::RenderToBitmap()
{
    RECT rc;
    GetClientRect(&rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    delete m_hMapBitmap;
    m_hMapBitmap = nullptr;
    if (w <= 0 || h <= 0 || !m_engineReady)
        return;
    ApplyPendingSize();
    std::vector<std::uint8_t> bgra(std::size_t(w) * std::size_t(h) * 4);
    if (m_b3DView)
        m_pEngine->Set3DView(false);
    m_pEngine->DrawToTexture();
    m_pEngine->DrawMarkers();
    m_pEngine->ReadBuffer(bgra.data(), w, h);
    if (m_b3DView)
    {
        m_pEngine->Set3DView(true);
        m_pEngine->DrawToTexture();
    }
    // Rows come bottom up.
    wxImage image(w, h, false);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < h; ++y)
    {
        const std::uint8_t* src = bgra.data() + std::size_t(h - 1 - y) * std::size_t(w) * 4;
        unsigned char* dst = rgb + std::size_t(y) * std::size_t(w) * 3;
        for (int x = 0; x < w; ++x)
        {
            dst[x * 3] = src[x * 4 + 2];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4];
        }
    }
    m_hMapBitmap = new CBitmap();
    m_hMapBitmap->FromImage(image);
}

std::string MapView::JpegSavePath(const std::string& chosen)
{
    const std::size_t slash = chosen.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    return name.find('.') == std::string::npos ? chosen + ".jpg" : chosen;
}

bool MapView::SaveBitmapAsJpeg(const CBitmap& bitmap, std::string path)
{
    if (bitmap.IsNull() || path.empty())
        return false;
    wxBitmapType type = wxBITMAP_TYPE_INVALID;
    if (GetEncoderClsid(u"image/jpeg", &type) < 0)
        return false;
    wxImage image = bitmap.Wx()->ConvertToImage();
    image.SetOption(wxIMAGE_OPTION_QUALITY, 80);
    // Made in memory and written whole: the toolkit's own file writer reports
    // success for a file the disk took only part of.
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, type) || out.GetSize() == 0)
        return false;
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return paths::WriteFileAtomic(JpegSavePath(path), bytes);
}

void MapView::SaveMapToFile(CBitmap* bitmap)
{
    if (!bitmap || bitmap->IsNull() || ui::ModalRunsEnded())
        return;
    // The question about a file already there is asked below, about the name
    // that is written: the dialog sees only the name as typed.
    wxFileDialog dlg(GetNative(), wxString::FromUTF8(cp1251::ToUtf8("Сохранение карты в файл")), wxString(),
                     wxString(), "JPEG (*.JPG;*.JPEG)|*.JPG;*.JPEG;*.jpg;*.jpeg", wxFD_SAVE);
    dlg.SetFilterIndex(0);
    if (dlg.ShowModal() != wxID_OK)
        return;
    SaveMapPicture(this, *bitmap, dlg.GetPath().utf8_string()); // a path, kept as the bytes it is
}

bool SaveMapPicture(CWnd* owner, const CBitmap& bitmap, const std::string& chosen)
{
    const HWND hwnd = owner ? owner->GetSafeHwnd() : nullptr;
    const std::string path = MapView::JpegSavePath(chosen);
    if (paths::Exists(path))
    {
        const std::size_t slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (MessageBox(hwnd, ("Файл \"" + paths::ToText(name) + "\" уже существует.\nЗаменить его?").c_str(),
                       kProgramName, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    if (!MapView::SaveBitmapAsJpeg(bitmap, chosen))
    {
        MessageBox(hwnd, "Не удалось сохранить карту в файл.", kProgramName, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}
