/*
 * Tables of inputs and expected answers exercise the host's policy functions one after another:
 * URL security ids against a per-scheme allow array, URL actions against download-control bits,
 * script permission by address prefix, host UI answers, script parameter splitting and selection
 * markers, embedded resource lookup, and the XSLT view transform. No test depends on another.
 */
#include <gtest/gtest.h>

#include "pagehost/PagehostIds.h"
#include "pagehost/Policy.h"
#include "pagehost/Resources.h"
#include "pagehost/ShowView.h"
#include "platform/base/paths.h"
#include "platform/com/text.h"

using namespace pagehost;

TEST(Policy, SecurityIdFollowsTheSchemeTable)
{
    // The main program's settings: http, https and other schemes set, file allowed from the start.
    bool allowed[kProtocolSlots] = {false, false, true, true, true, false, false, false, true};
    // Each row holds a URL, the expected HRESULT, whether a scheme was recognised and its slot.
    // The slot is checked only for recognised schemes, so res: and about: (slot -1) get the
    // default action without an entry in the allow array.
    struct Case
    {
        const char* url;
        HRESULT result;
        bool parsed;
        int scheme;
    } cases[] = {
        {"http://example.org/", INET_E_DEFAULT_ACTION, true, 2},
        {"HTTPS://example.org/", INET_E_DEFAULT_ACTION, true, 3},
        {"file:///home/a.html", INET_E_DEFAULT_ACTION, true, 4},
        {"res://Pagehost.dll/CSS/Common.css", INET_E_DEFAULT_ACTION, true, -1},
        {"about:blank", INET_E_DEFAULT_ACTION, true, -1},
        {"ftp://example.org/x", INET_E_INVALID_URL, true, 0},
        {"gopher://x", INET_E_INVALID_URL, true, 1},
        {"news:comp.lang", INET_E_INVALID_URL, true, 5},
        {"mailto:a@b.c", INET_E_INVALID_URL, true, 6},
        {"socks://x", INET_E_INVALID_URL, true, 7},
        {"no scheme here", INET_E_INVALID_URL, false, 0},
        {":empty", INET_E_INVALID_URL, false, 0},
        {"1http://x", INET_E_INVALID_URL, false, 0},
    };
    for (const auto& c : cases)
    {
        // Both outputs are reset for every row so that an earlier row's values cannot satisfy a
        // later check.
        int scheme = 0;
        bool parsed = false;
        EXPECT_EQ(SecurityIdResult(c.url, allowed, scheme, parsed), c.result) << c.url;
        EXPECT_EQ(parsed, c.parsed) << c.url;
        if (c.parsed)
        {
            EXPECT_EQ(scheme, c.scheme) << c.url;
        }
    }
    // The slot table has nine entries: 0xFFFFFFFF maps to the last one, 8, which is allowed above,
    // while 9 falls outside and gives -1.
    EXPECT_EQ(ProtocolSlot(0xFFFFFFFFu), 8);
    EXPECT_EQ(ProtocolSlot(9), -1);
}

TEST(Policy, UrlActionsByDownloadControlBits)
{
    // A refused action must come back as S_OK with disallowed set, and one left to the system as
    // INET_E_DEFAULT_ACTION, which the loop checks for every row.
    struct Case
    {
        uint32_t action;
        uint32_t dl;
        bool disallowed;
    } cases[] = {
        // The main program's value 0x10 leaves every action to the system.
        {0x1400, 0x10, false},
        {0x1200, 0x10, false},
        {0x1001, 0x10, false},
        {0x1402, 0x10, false},
        // No-scripts refuses the four script actions only.
        {0x1400, 0x90, true},
        {0x1401, 0x90, true},
        {0x1405, 0x90, true},
        {0x1407, 0x90, true},
        {0x1200, 0x90, false},
        // No-Java alone refuses ActiveX run and downloads as well as Java.
        {0x1200, 0x100, true},
        {0x1201, 0x100, true},
        {0x1004, 0x100, true},
        {0x1605, 0x100, true},
        {0x1400, 0x100, false},
        {0x1200, 0x200, true},
        {0x1001, 0x200, false},
        {0x1001, 0x400, true},
        {0x9999, 0xFFFFFFFF, false},
    };
    for (const auto& c : cases)
    {
        UrlActionAnswer a = ProcessUrlAction(c.action, c.dl);
        EXPECT_EQ(a.disallowed, c.disallowed) << std::hex << c.action << " " << c.dl;
        EXPECT_EQ(a.result, c.disallowed ? S_OK : INET_E_DEFAULT_ACTION);
    }
    // scriptsForbidden follows 0x80: it is set for a script action under 0x80 but not for an
    // action refused only by 0x100.
    EXPECT_TRUE(ProcessUrlAction(0x1400, 0x80).scriptsForbidden);
    EXPECT_FALSE(ProcessUrlAction(0x1200, 0x100).scriptsForbidden);
}

TEST(Policy, ScriptsByAddressPrefix)
{
    // Matching ignores case; about: is allowed only as about:blank.
    for (const char* url : {"http://x/", "HTTP://X/", "https://x", "mailto:a@b", "javascript:void(0)",
                            "vbscript:x", "about:blank", "About:Blank"})
        EXPECT_TRUE(ScriptsAllowedFor(url)) << url;
    // A malformed http:/ prefix, the empty string and other about: pages are refused along with
    // file, res, ftp and data.
    for (const char* url : {"file:///a.html", "res://Pagehost.dll/HTML/Sentrel.htm", "ftp://x/",
                            "about:srcdoc", "", "http:/x", "data:text/html,x"})
        EXPECT_FALSE(ScriptsAllowedFor(url)) << url;
}

TEST(Policy, HostUiAnswers)
{
    // From the expected words, turning off the first switch adds 0x200000 and turning on the
    // second clears 0x10.
    EXPECT_EQ(HostInfoFlags(true, false), 0x4092u);
    EXPECT_EQ(HostInfoFlags(false, false), 0x204092u);
    EXPECT_EQ(HostInfoFlags(true, true), 0x4082u);
    // A new window is cancelled unless the user started it.
    EXPECT_TRUE(NewWindowCancel(0));
    EXPECT_FALSE(NewWindowCancel(NWMF_USERINITED));
    EXPECT_EQ(ContextMenuResult(true), E_NOTIMPL);
    EXPECT_EQ(ContextMenuResult(false), S_OK);
    // The comparison ignores case, and any word other than yes or no gives no answer.
    EXPECT_EQ(ScrollbarOverflow(u"no"), "hidden");
    EXPECT_EQ(ScrollbarOverflow(u"YES"), "scroll");
    EXPECT_EQ(ScrollbarOverflow(u"never"), std::nullopt);
}

TEST(Policy, ScriptParamsAndSelectionMarkers)
{
    using V = std::vector<std::u16string>;
    // Semicolons separate parameters and empty pieces are dropped, so a string of only separators
    // gives an empty list; non-ASCII text stays whole.
    EXPECT_EQ(SplitScriptParams(u"a;;b;"), (V{u"a", u"b"}));
    EXPECT_EQ(SplitScriptParams(u";;;"), V{});
    EXPECT_EQ(SplitScriptParams(u""), V{});
    EXPECT_EQ(SplitScriptParams(u"один"), V{u"один"});

    uint32_t s = 0, e = 0;
    // Positions are counted after both markers are removed: "<p>ab " is six characters, so X sits
    // at 6 and Z at 8, which makes the end the last selected character.
    ASSERT_TRUE(SelectionFromMarkers("<p>ab sentrel:selectionXYZ/sentrel:selection cd</p>", s, e));
    EXPECT_EQ(s, 6u);
    EXPECT_EQ(e, 8u); // X, Y, Z at 6..8 once the markers are gone
    EXPECT_FALSE(SelectionFromMarkers("<p>nothing</p>", s, e));
    // An end marker with no start marker finds no selection.
    EXPECT_FALSE(SelectionFromMarkers("/sentrel:selection", s, e));
}

TEST(Resources, ServedByTypeAndNameInAnyCase)
{
    // The path after the module name is matched ignoring case, and the table stores it in upper
    // case.
    const Resource* r = ResourceForUrl("res://Pagehost.dll/XSLT/default.xslt");
    ASSERT_TRUE(r);
    EXPECT_STREQ(r->name, "XSLT/DEFAULT.XSLT");
    // Another module name also resolves, the scheme matches in any case, and a query after the
    // path is ignored.
    EXPECT_TRUE(ResourceForUrl("RES://libPagehost.so/js/common.js?x=1"));
    // A path containing .., an unknown name, an empty module name and any scheme other than res:
    // are all rejected.
    EXPECT_FALSE(ResourceForUrl("res://Pagehost.dll/XSLT/../CSS/COMMON.CSS"));
    EXPECT_FALSE(ResourceForUrl("res://Pagehost.dll/NOPE"));
    EXPECT_FALSE(ResourceForUrl("res:///CSS/COMMON.CSS"));
    EXPECT_FALSE(ResourceForUrl("http://x/CSS/COMMON.CSS"));
    EXPECT_STREQ(ResourceMimeType("CSS/COMMON.CSS"), "text/css");
}

TEST(ShowView, DefaultViewTemplateAndBadInput)
{
    std::u16string page;
    const std::u16string xml = u"<objects><object><objectType>Channel</objectType><Title>Новости</Title>"
                               u"<Description>d</Description></object><object><objectType>file</objectType>"
                               u"<Title>a.txt</Title></object></objects>";
    // An empty stylesheet selects the built-in view, and the non-ASCII channel title must survive
    // into the page.
    ASSERT_EQ(TransformView(xml, u"", page), S_OK);
    EXPECT_NE(page.find(u"Новости"), std::u16string::npos);
    // The images-folder marker became the program folder's images folder.
    EXPECT_EQ(page.find(com::Utf8ToUtf16(kImagesFolderMarker)), std::u16string::npos);
    // The expected path is the program folder in OS form plus /images/file.ico, matching the file
    // object in the list.
    EXPECT_NE(page.find(com::Utf8ToUtf16(paths::ToOs(paths::ProgramDir()) + "/images/file.ico")),
              std::u16string::npos)
        << com::Utf16ToUtf8(page);

    const std::u16string own =
        u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        u"<xsl:output method=\"html\"/><xsl:template match=\"/\"><b><xsl:value-of "
        u"select=\"count(//object)\"/></b></xsl:template></xsl:stylesheet>";
    // A given stylesheet replaces the default; this one counts objects, so the two-object list
    // yields <b>2</b>.
    ASSERT_EQ(TransformView(xml, own, page), S_OK);
    EXPECT_NE(page.find(u"<b>2</b>"), std::u16string::npos);

    // A channel's Template is the view when none is given.
    std::u16string withTemplate = u"<objects><object><objectType>Channel</objectType><Template><![CDATA[" +
                                  own + u"]]></Template></object></objects>";
    // The CDATA text is used as the stylesheet, and the document holds one object, hence <b>1</b>.
    ASSERT_EQ(TransformView(withTemplate, u"", page), S_OK);
    EXPECT_NE(page.find(u"<b>1</b>"), std::u16string::npos);

    // Malformed or empty XML and a stylesheet that does not parse or is not XSLT all give
    // E_INVALIDARG.
    EXPECT_EQ(TransformView(u"<objects><unclosed>", u"", page), E_INVALIDARG);
    EXPECT_EQ(TransformView(u"", u"", page), E_INVALIDARG);
    EXPECT_EQ(TransformView(xml, u"<not a stylesheet", page), E_INVALIDARG);
    EXPECT_EQ(TransformView(xml, u"<root/>", page), E_INVALIDARG);
    // Outside entities and DTDs are never fetched.
    const std::u16string xxe =
        u"<?xml version=\"1.0\"?><!DOCTYPE o [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        u"<objects><object><objectType>Channel</objectType><Title>&x;</Title></object></objects>";
    // The transform may refuse such a document; if it succeeds, the page must hold nothing read
    // from the outside file.
    if (TransformView(xxe, u"", page) == S_OK)
    {
        EXPECT_EQ(page.find(u"root:"), std::u16string::npos);
    }
}
