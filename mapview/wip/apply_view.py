import re
p='view/ChildView.h'
s=open(p).read()
old="""    // Centres the camera and address-photo dialogs over their owner again.
    void RepositionMapPopups();
"""
new="""    // Centres the camera and address-photo dialogs over their owner again.
    void RepositionMapPopups();
    // What the hint cards ask of the view (mapview/ChildViewHints.cpp).
    void BuildHintPages(const std::string& objectId, bool street, const std::string& noFirmsText,
                        std::string& firmsPage, int& firmCount, std::string& networksPage,
                        int& networkCount) override;
    void SetHintPage(const std::string& page, int count) override;
    void PostHintPageReady() override;
    void ShowHintListPage(const std::string& page, int count, bool networks) override;
    void ShowHintStop(int stopId, const std::string& stopGoid, const std::string& stopName) override;
    void RouteFromHint(bool toHere, const std::string& objectId, const std::string& text) override;
    LRESULT OnHintPageReady(WPARAM, LPARAM);
"""
assert old in s; s=s.replace(old,new)
open(p,'w').write(s)
p='view/ChildViewStubs.cpp'
s=open(p).read()
for line in ["const ui::MessageEntry<CChildView> CChildView::kMapEventsMap[] = {{}};\n",
             "void CChildView::ResetHintClient() {}\n", "void CChildView::CloseMapHints() {}\n"]:
    assert line in s, line
    s=s.replace(line,"")
open(p,'w').write(s)
