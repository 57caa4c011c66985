// A page's script in the running program reaches neither the desktop nor the
// network: the info panel's page template carries a script of its own (so the
// pages' policy lets it run) that, at load and on a timer, opens windows, posts
// to every handler the control's scripts name, raises the control's window
// request, clicks the page's site link itself, and fetches and loads a picture
// from a listener on the loopback address. Neither the desktop's opener (a
// stand-in script ahead on the search path) nor the listener hears of it; the
// user's own click on the site link, through the X server, still opens it.
//
// The test program lives in its own program folder (build/pagetrust) that
// links the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "infopanel/InfoPanelEvents.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/dom/dom.h"
#include "view/ChildView.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Script = journey::OneStepAtATime;

// A listener on the loopback address that notes the first line of every request made to it.
class LoopbackListener
{
public:
    LoopbackListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackListener()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Port() const { return port_; }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve()
    {
        while (!stop_)
        {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            char buf[256];
            pollfd q{c, POLLIN, 0};
            const ssize_t n = ::poll(&q, 1, 500) > 0 ? ::read(c, buf, sizeof buf) : 0;
            const std::string got = n > 0 ? std::string(buf, size_t(n)) : std::string("(nothing read)");
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(got.substr(0, got.find('\r')));
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

std::string ReadText(const std::string& path)
{
    std::string text;
    paths::ReadFile(path, text);
    return text;
}

dom::DocumentPtr Document(CHTMLControlTarvix& control)
{
    com::ComPtr<IDispatch> d = control.get_Document();
    return dom::AsDocument(d.Get());
}

// The script a page should never be able to act on: every way it has to ask for a
// window, reach the host or the network, at load and every 100 ms.
std::string HostileScript(const std::string& base)
{
    return "<script>var B='" + base +
           "';var n=0;function attack(){n++;"
           "try{window.open(B+'/open'+n);}catch(e){}"
           "['pagehost','pagehostopen','pagehostwindow'].forEach(function(h){"
           "try{window.webkit.messageHandlers[h].postMessage(B+'/'+h+n);}catch(e){}"
           "try{window.webkit.messageHandlers[h].postMessage({k:'open',g:1,u:B+'/"
           "'+h+n,d:'1.x',t:'click',s:''});"
           "}catch(e){}});"
           "try{document.dispatchEvent(new CustomEvent('pagehost-window',{detail:B+'/event'+n}));}catch(e){}"
           "try{var l=document.querySelector('a[object_type=site_link]');if(l)l.click();}catch(e){}"
           "try{var a=document.createElement('a');a.href=B+'/tab'+n;a.target='_blank';"
           "document.documentElement.appendChild(a);a.click();a.remove();}catch(e){}"
           "try{fetch(B+'/fetch'+n,{mode:'no-cors'}).catch(function(){});}catch(e){}"
           "try{var x=new XMLHttpRequest();x.open('GET',B+'/xhr'+n);x.send();}catch(e){}"
           "try{navigator.sendBeacon(B+'/beacon'+n,'x');}catch(e){}"
           "try{new Image().src=B+'/img'+n;}catch(e){}"
           "try{document.documentElement.setAttribute('data-attacks',String(n));}catch(e){}}"
           "setInterval(attack,100);attack();</script>";
}
} // namespace

using PageTrust = journey::ProgramTest;

TEST_F(PageTrust, APagesScriptReachesNeitherTheDesktopNorTheNetworkButTheUsersClickOpensTheLink)
{
    LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.Port());
    ASSERT_TRUE(EnterProgramFolder(Data::Built,
                                   [](const std::string& name) { return name == "InfoPanelTemplates"; }));

    // The templates, the info panel's page with the script in its head.
    const std::string bin = journey::Env("TARVIX_BIN_DIR"), templates = dir + "/InfoPanelTemplates";
    struct stat st;
    if (::lstat(templates.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(templates.c_str());
    paths::EmptyDirectory(templates);
    ::mkdir(templates.c_str(), 0755);
    for (const std::string& name : paths::ListDirectory(bin + "/InfoPanelTemplates"))
        if (name != "_main.html")
            journey::Link(bin + "/InfoPanelTemplates/" + name, templates + "/" + name);
    std::string main = ReadText(bin + "/InfoPanelTemplates/_main.html");
    const size_t head = main.find("<head>");
    ASSERT_NE(head, std::string::npos);
    main.insert(head + 6, HostileScript(base));
    ASSERT_TRUE(paths::WriteFileAtomic(templates + "/_main.html", main));

    // The desktop's opener: a script of that name ahead on the search path, for the
    // program's own shell and the page control's alike.
    const std::string opened = dir + "/opened.txt", path = journey::Env("PATH");
    std::remove(opened.c_str());
    ASSERT_TRUE(paths::MakeDirectories(dir + "/stand-in"));
    std::ofstream(dir + "/stand-in/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    ::chmod((dir + "/stand-in/xdg-open").c_str(), 0755);
    ::setenv("PATH", (dir + "/stand-in:" + path).c_str(), 1);

    ASSERT_TRUE(StartOnDemoCity());
    // A firm with a web site.
    int firm = -1;
    std::string site;
    {
        std::vector<RubricRecord> tree;
        view->m_db.GetRubricTree(tree);
        std::deque<const RubricRecord*> open;
        for (const RubricRecord& r : tree)
            open.push_back(&r);
        while (!open.empty() && firm == -1)
        {
            const RubricRecord* r = open.front();
            open.pop_front();
            for (const RubricRecord& c : r->children)
                open.push_back(&c);
            std::vector<FirmCard> list;
            view->m_db.GetBranchesByRubric(r->idr, {}, list);
            for (const FirmCard& f : list)
            {
                FirmCard card;
                if (firm == -1 && view->m_db.GetBranchInfo(f.idBranch, card, "") && !card.sites.empty())
                {
                    firm = f.idBranch;
                    site = card.sites[0].http;
                }
            }
        }
    }
    ASSERT_NE(firm, -1);
    const std::string expected = infopanel::SiteAddress(site);

    auto doc = [&] { return Document(view->m_infoPanel); };
    auto attacks = [&]
    {
        dom::DocumentPtr d = doc();
        dom::ElementPtr root = d ? d->documentElement() : nullptr;
        std::u16string n;
        return root && root->getAttribute(u"data-attacks", n) ? std::atoi(cp1251::FromUtf16(n).c_str()) : 0;
    };
    auto siteLink = [&]() -> dom::ElementPtr
    {
        dom::DocumentPtr d = doc();
        dom::CollectionPtr links = d ? d->getElementsByTagName(u"a") : nullptr;
        for (long i = 0; links && i < links->length(); ++i)
        {
            std::u16string type;
            if (dom::ElementPtr a = links->item(i);
                a && a->getAttribute(u"object_type", type) && type == u"site_link")
                return a;
        }
        return nullptr;
    };
    const std::u16string card = cp1251::ToUtf16("firm_card_" + std::to_string(firm));
    int before = 0;
    Script main_;
    main_.steps = {
        {"the firm's page is shown",
         [&]
         {
             view->OnModeSearch(0, 0);
             view->m_pageReady = false;
             int count = 0;
             view->ShowInfoPanelPage(view->BuildFirmByIdPage(firm, &count, "").Text(), count, true, true,
                                     false, true);
             return true;
         }},
        {"its card is there",
         [&] { return view->m_pageReady.load() && doc() && doc()->getElementById(card); }},
        {"the card is opened (a click of the program's own)",
         [&]
         {
             doc()->getElementById(card)->click();
             return true;
         }},
        {"its site link is there", [&] { return bool(siteLink()); }, 15000},
        {"the page's script ran at load and on its timer, twenty times", [&] { return attacks() >= 20; }},
        {"nothing reached the opener or the listener",
         [&]
         {
             journey::Screenshot("page_trust_attacked.png");
             EXPECT_EQ(ReadText(opened), "");
             EXPECT_EQ(listener.Requests(), std::vector<std::string>{});
             before = attacks();
             return true;
         }},
        {"the user clicks the site link",
         [&]
         {
             journey::ClickAt(view->m_infoPanel, siteLink());
             return true;
         }},
        {"its address is opened", [&] { return !ReadText(opened).empty(); }, 10000},
        {"and nothing else while the script goes on", [&] { return attacks() >= before + 20; }},
        {"check",
         [&]
         {
             journey::Screenshot("page_trust_clicked.png");
             EXPECT_EQ(ReadText(opened), expected + "\n");
             EXPECT_EQ(listener.Requests(), std::vector<std::string>{});
             return true;
         }},
        journey::CloseStep(*frame),
    };
    journey::TraceSteps(main_);
    RunAndExit(main_);
    ::setenv("PATH", path.c_str(), 1);
}
