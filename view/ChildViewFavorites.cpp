// The favourites folders of the side panel and the rubric catalogue dialog.
#include "view/ChildView.h"
#include "view/ListPages.h"

#include "core/Helpers.h"
#include "infopanel/PageComposer.h"
#include "infopanel/PageOutput.h"
#include "infopanel/ScriptPolicy.h"
#include "view/FavoritesModel.h"
#include "view/RubricsDlg.h"
#include "controls/MainFrameSettings.h"
#include "view/ViewHost.h"

namespace
{
// Control id of the favourites tree. The selection-change and end-edit handlers ignore
// notifications from any other id.
constexpr UINT kFavoritesTreeId = 30000;

// The folder record behind a tree item. The tree is filled again after every
// change of the folder list, so its item data always name live records.
FavoritesFolder* FolderOf(CXHtmlTree& tree, HTREEITEM item)
{
    // An item's data is a FavoritesFolder pointer; a null item gives null.
    return item ? reinterpret_cast<FavoritesFolder*>(tree.GetItemData(item)) : nullptr;
}

// Depth-first search over the children of from, or over the root level when from is null. Returns
// the first item whose folder has this id, or null.
HTREEITEM FindFolderItem(CXHtmlTree& tree, HTREEITEM from, int32_t id)
{
    for (HTREEITEM i = from ? tree.GetChildItem(from) : tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
    {
        if (const FavoritesFolder* f = FolderOf(tree, i); f && f->id == id)
            return i;
        // The item's subtree is searched before its next sibling.
        if (HTREEITEM c = FindFolderItem(tree, i, id))
            return c;
    }
    return nullptr;
}
} // namespace

// Rebuilding the tree makes the old item handles useless, so the selection is remembered by folder
// id and looked up again in the new tree.
void CChildView::RefillFavoritesTree()
{
    const int32_t selected = SelectedFavoritesFolderId();
    m_lastFavoritesNotified = nullptr; // item handles of the old tree mean nothing now
    FillFavoritesTree();
    // The folder selected before stays selected (and shown as it is).
    if (HTREEITEM item = selected == -1 ? nullptr : FindFolderItem(m_favoritesTree, nullptr, selected))
    {
        // This is set before SelectItem, so the TVN_SELCHANGED that SelectItem sends matches
        // m_lastFavoritesNotified and the folder is not shown a second time.
        m_lastFavoritesNotified = item;
        m_favoritesTree.SelectItem(item);
    }
}

void CChildView::ShowSelectedFavoritesFolder()
{
    // With a folder selected, ShowFavoritesFolder(-1) reads the selection itself. With none
    // selected, the favourites page, the info panel and the map markers are all emptied.
    if (SelectedFavoritesFolderId() != -1)
        return ShowFavoritesFolder(-1);
    m_modePages[PanelFavorites].Clear();
    m_infoPanel.LoadFromString("<html></html>");
    ShowObjectMarkers(std::string());
}

const ui::MessageEntry<CChildView> CChildView::kFavoritesMap[] = {
    ui::OnCommand(1006, &CChildView::OnNewFavoritesGroup),
    ui::OnCommand(1007, &CChildView::OnDeleteFavoritesGroup),
    ui::OnCommand(1010, &CChildView::OnRenameFavoritesGroup),
    ui::OnNotify(TVN_SELCHANGED, &CChildView::OnFavoritesSelChanged),
    ui::OnNotify(TVN_BEGINLABELEDIT, &CChildView::OnFavoritesBeginLabelEdit),
    ui::OnNotify(TVN_ENDLABELEDIT, &CChildView::OnFavoritesEndLabelEdit),
    {}};

int32_t CChildView::SelectedFavoritesFolderId()
{
    // Gives -1 when the tree has no window, nothing is selected, or the item carries no folder.
    if (!m_favoritesTree.GetSafeHwnd())
        return -1;
    const FavoritesFolder* f = FolderOf(m_favoritesTree, m_favoritesTree.GetSelectedItem());
    return f ? f->id : -1;
}

void CChildView::ShowFavoritesFolder(int folderId)
{
    // -1 means "the selected folder". If nothing is selected either, -1 is passed on to
    // GetFavoriteBranches.
    if (folderId == -1)
        folderId = SelectedFavoritesFolderId();
    std::vector<FirmCard> firms;
    m_db.GetFavoriteBranches(folderId, firms);
    infopanel::PagedText page = BuildFirmListPaged(firms, PanelFavorites);
    infopanel::TurnTopBannersOn(page);
    // Kept for paging through it; entering the mode reads the folder again.
    if (infopanel::PageOutput::keepPageStorageEnabled)
    {
        m_modePages[PanelFavorites].Swap(page);
        RecyclePage(page.TakeStorage());
    }
    else
        m_modePages[PanelFavorites] = page;
    const infopanel::PagedText& kept = m_modePages[PanelFavorites];
    std::string paginator;
    // The list's counters go to the current mode when it lies in 0..4; otherwise they go to
    // PanelFavorites.
    const size_t mode = size_t(m_panelMode >= 0 && m_panelMode <= 4 ? m_panelMode : PanelFavorites);
    m_modePageIndexes[mode] = 0;
    m_infoPanel.LoadFromString(BuildPaginator(kept, 0, paginator));
    // The caption is the mode's prefix followed by the count; for example, 12 firms append "12".
    m_modeCaptions[mode] = m_modeCaptionPrefixes[mode] + std::to_string(firms.size());
    m_modeCounts[mode] = int(firms.size());
    ForgetClosedCards(*this, int(mode));
    if (m_panelCaption.GetSafeHwnd())
        m_panelCaption.SetCaption(m_modeCaptions[mode]);
    ShowObjectMarkers(kept);
}

void CChildView::TellFavoritesNotWritten(const char* text)
{
    MessageBox(m_hWnd, text, favorites::kCaption, MB_OK | MB_ICONERROR);
}

// Returns 0 when there are no folders or the menu is dismissed. With TPM_RETURNCMD, TrackPopupMenu
// returns the picked item's id, and each item's id is its folder id.
int32_t CChildView::ChooseFavoritesFolder()
{
    if (m_favoritesFolders.empty())
    {
        // An empty menu would do nothing at all: say how to make a group.
        MessageBox(m_hWnd, favorites::kNoGroupMessage, favorites::kCaption, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    CMenu menu;
    menu.CreatePopupMenu();
    for (const FavoritesFolder& f : m_favoritesFolders)
        menu.AppendMenu(MF_STRING, UINT(f.id), f.name.c_str());
    POINT pt{0, 0};
    GetCursorPos(&pt);
    const UINT chosen = menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, this);
    menu.DestroyMenu();
    return int32_t(chosen);
}

bool CChildView::AddFirmsToFavoritesMenu(const std::set<int>& firmIds)
{
    const int32_t chosen = ChooseFavoritesFolder();
    bool written = true;
    if (chosen != 0)
        for (int id : firmIds)
            written = m_db.AddToFavorites(id, "", chosen) && written;
    // The tree is refilled even when the menu was dismissed.
    RefillFavoritesTree();
    if (chosen != 0)
        ShowFavoritesFolderAgain(chosen);
    if (!written)
        TellFavoritesNotWritten(favorites::kNotAddedMessage);
    return written;
}

bool CChildView::AddToFavorites(int firmId, int folderId)
{
    const bool written = m_db.AddToFavorites(firmId, "", folderId);
    // The tree is refilled before any error message, so it shows what the database holds.
    RefillFavoritesTree();
    if (!written)
    {
        TellFavoritesNotWritten(favorites::kNotAddedMessage);
        return false;
    }
    ShowFavoritesFolderAgain(folderId);
    return true;
}

void CChildView::ShowFavoritesFolderAgain(int32_t folderId)
{
    // The folder is shown again only when the favourites mode is active and this very folder is
    // selected.
    if (m_panelMode == PanelFavorites && folderId == SelectedFavoritesFolderId())
        ShowFavoritesFolder(folderId);
}

// Removes the firm from the selected folder only, and returns false when no folder is selected.
// The panel is not refreshed here.
bool CChildView::RemoveFromFavorites(int firmId)
{
    const int32_t folder = SelectedFavoritesFolderId();
    if (folder == -1)
        return false;
    if (!m_db.RemoveFromFavorites(firmId, folder))
    {
        TellFavoritesNotWritten(favorites::kNotRemovedMessage);
        return false;
    }
    return true;
}

LRESULT CChildView::OnNewFavoritesGroup(WPARAM, LPARAM)
{
    int32_t newId = -1;
    // The new group is added relative to the selected folder. On success, its item is selected and
    // opened for label editing, so the name typed ends in OnFavoritesEndLabelEdit.
    if (!favorites::AddGroup(m_db, m_favoritesFolders, SelectedFavoritesFolderId(), newId))
    {
        TellFavoritesNotWritten(favorites::kGroupNotChangedMessage);
        return 0;
    }
    RefillFavoritesTree();
    m_favoritesTree.Invalidate();
    if (HTREEITEM item = FindFolderItem(m_favoritesTree, nullptr, newId))
    {
        m_favoritesTree.SelectItem(item);
        m_favoritesTree.SetFocus();
        m_favoritesTree.EditLabel(item);
    }
    return 0;
}

LRESULT CChildView::OnRenameFavoritesGroup(WPARAM, LPARAM)
{
    if (HTREEITEM item = m_favoritesTree.GetSelectedItem())
    {
        m_favoritesTree.SetFocus();
        m_favoritesTree.EditLabel(item);
    }
    return 0;
}

LRESULT CChildView::OnDeleteFavoritesGroup(WPARAM, LPARAM)
{
    const int32_t id = SelectedFavoritesFolderId();
    // LastGroup shows an error and deletes nothing; NoSelection returns without a message.
    switch (favorites::CheckDelete(m_favoritesFolders, id))
    {
    case favorites::DeleteCheck::LastGroup:
        MessageBox(m_hWnd, favorites::kLastGroupMessage, favorites::kCaption, MB_OK | MB_ICONERROR);
        return 0;
    case favorites::DeleteCheck::NoSelection:
        return 0;
    case favorites::DeleteCheck::Allowed:
        break;
    }
    std::vector<FirmCard> firms;
    m_db.GetFavoriteBranches(id, firms);
    // A group that still holds firms needs a yes answer; an empty group is deleted without asking.
    if (!firms.empty() && MessageBox(m_hWnd, favorites::kDeleteFilledQuestion, favorites::kCaption,
                                     MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    if (!favorites::DeleteGroup(m_db, m_favoritesFolders, id))
        TellFavoritesNotWritten(favorites::kGroupNotChangedMessage);
    // The tree is refilled whether or not the delete succeeded.
    RefillFavoritesTree();
    m_favoritesTree.Invalidate();
    // The deleted group's list leaves the panel.
    if (m_panelMode == PanelFavorites)
        ShowSelectedFavoritesFolder();
    return 0;
}

LRESULT CChildView::OnFavoritesSelChanged(WPARAM, LPARAM lp)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
    // lp is read as NMTREEVIEW only after idFrom shows that the notification comes from the
    // favourites tree.
    if (!hdr || hdr->idFrom != kFavoritesTreeId)
        return 0;
    const auto* nm = reinterpret_cast<const NMTREEVIEW*>(lp);
    // The tree tells one selection twice; the folder is shown once.
    if (nm->itemNew.hItem == m_lastFavoritesNotified)
        return 0;
    m_lastFavoritesNotified = nm->itemNew.hItem;
    // A change outside the favourites mode is recorded but shows nothing.
    if (m_panelMode == PanelFavorites && nm->itemNew.hItem)
        if (const FavoritesFolder* f = FolderOf(m_favoritesTree, nm->itemNew.hItem))
            ShowFavoritesFolder(f->id);
    return 0;
}

LRESULT CChildView::OnFavoritesBeginLabelEdit(WPARAM, LPARAM lp)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
    (void)hdr;
    return FALSE; // editing is always allowed
}

// Returning TRUE makes the tree keep the typed label. A cancelled edit (null pszText), empty text,
// an item without a folder, or a failed rename returns FALSE and the old label stays.
LRESULT CChildView::OnFavoritesEndLabelEdit(WPARAM, LPARAM lp)
{
    const auto* info = reinterpret_cast<const NMTVDISPINFO*>(lp);
    if (!info || info->hdr.idFrom != kFavoritesTreeId || !info->item.pszText)
        return FALSE;
    const std::string text = info->item.pszText;
    FavoritesFolder* f = FolderOf(m_favoritesTree, info->item.hItem);
    if (!f || text.empty())
        return FALSE;
    if (!favorites::RenameGroup(m_db, m_favoritesFolders, f->id, text))
    {
        TellFavoritesNotWritten(favorites::kGroupNotChangedMessage);
        return FALSE;
    }
    m_favoritesTree.SetItemText(info->item.hItem, text.c_str());
    return TRUE;
}

// --- rubric catalogue -------------------------------------------------------------

CWnd* CChildView::CreateRubricsDialog()
{
    // The callbacks below capture this raw view pointer and use it whenever the dialog calls them.
    CChildView* view = this;
    auto* dlg = new CRubricsDlg(nullptr); // lives as long as the program, as the frame's pop-ups do
    // The dialog reads the view's own rubric tree, which ActivateDataset refills;
    // RefreshRubricsDialog then tells the dialog through OnRubricsReplaced.
    dlg->m_rubrics = &view->m_rubrics;
    dlg->m_openRubric = [view](int32_t idr)
    {
        view->OnModeSearch(0, 0);
        int count = 0;
        infopanel::PageComposer pages(view->m_templates, &view->m_db, view->m_dataDir);
        SetUpListComposer(*view, pages);
        infopanel::PagedText page = pages.RubricFirmsPage(idr, &count, {}, std::string());
        view->ShowInfoPanelPage(std::move(page), count, true, true, false, true);
        if (count > 0)
            view->FrameMarkedObjects();
    };
    dlg->m_openRubricInCircle = [view](int32_t idr)
    {
        Engine* engine = view->m_mapView.m_pEngine;
        if (!engine)
            return;
        int count = 0;
        infopanel::PageComposer pages(view->m_templates, &view->m_db, view->m_dataDir);
        SetUpListComposer(*view, pages);
        infopanel::PagedText page = pages.RubricFirmsPageWithOffices(idr, &count, engine->GetGUIDsInRadius());
        view->ShowInfoPanelPage(std::move(page), count, true, true, false, true);
    };
    dlg->m_hookRadius = [view](CRubricsDlg* self)
    {
        Engine* engine = view->m_mapView.m_pEngine;
        if (!engine)
            return;
        FunctorMap functors = engine->GetFunctors();
        functors["RadiusChanged"] = [self](std::string text) { self->OnRadiusChanged(std::move(text)); };
        engine->SetFunctors(functors);
    };
    // Created hidden; ShowRubricsDialog, which takes the dialog from the host, shows it.
    dlg->Create(CRubricsDlg::kTemplateId, nullptr);
    dlg->ShowWindow(SW_HIDE);
    return dlg;
}

void CChildView::ShowRubricsDialog()
{
    // Focus goes to the filter field only when the host's dialog is a CRubricsDlg.
    if (CWnd* rubrics = m_pHost ? m_pHost->RubricsDialog() : nullptr)
    {
        rubrics->ShowWindow(SW_SHOW);
        if (auto* dlg = dynamic_cast<CRubricsDlg*>(rubrics))
            dlg->FilterField().SetFocus();
    }
}

void CChildView::RefreshRubricsDialog()
{
    if (m_pHost)
        if (auto* dlg = dynamic_cast<CRubricsDlg*>(m_pHost->RubricsDialog()))
            dlg->OnRubricsReplaced();
}
