// The start-up benchmark's baseline: the bare toolkit opening a window with
// one web view that shows a small page from a file (argv[1]). Once the page
// has loaded in the shown window, the monotonic time goes to the file
// $TARVIX_BASELINE_MARK names; the program then waits to be ended.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/webview.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
class BaselineApp : public wxApp
{
public:
    bool OnInit() override
    {
        if (argc < 2)
            return false;
        const wxString page = argv[1];
        // The renderer the program's web views use on a virtual display.
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Baseline", wxDefaultPosition, wxSize(1024, 700));
        wxWebView* web = wxWebView::New(frame, wxID_ANY, "file://" + page);
        if (!web)
            return false;
        web->Bind(wxEVT_WEBVIEW_LOADED,
                  [this, web](wxWebViewEvent&)
                  {
                      if (!marked_ && web->GetCurrentURL().StartsWith("file:"))
                          Mark();
                  });
        frame->Show();
        return true;
    }

private:
    void Mark()
    {
        marked_ = true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const char* path = std::getenv("TARVIX_BASELINE_MARK");
        if (!path || !*path)
            return;
        if (FILE* f = std::fopen(path, "w"))
        {
            std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fclose(f);
        }
    }
    bool marked_ = false;
};
} // namespace

wxIMPLEMENT_APP(BaselineApp);
