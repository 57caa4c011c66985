// The allow-list of card fields that carry HTML: formatting, lists and safe
// links stay; anything that runs, loads or asks for input goes.
#include "infopanel/HtmlSanitizer.h"

#include <gtest/gtest.h>

#include <string>

using infopanel::SanitizeHtml;

namespace
{
// One row of a table-driven check: the input handed to SanitizeHtml, the exact string it must
// return, and a label printed when the two differ.
struct Case
{
    // Label streamed into the failure message, so a failing row can be told apart from the others
    // checked in the same loop.
    const char* what;
    // A std::string rather than a const char*, so an input may hold embedded NUL bytes, as the
    // "NUL" row does by giving an explicit length of 12.
    std::string in;
    // Compared byte for byte, so the normalised form matters: bare attribute values come back
    // double-quoted (border=1 gives border="1") and open li elements are closed.
    std::string out;
};
} // namespace

// Besides keeping markup, these rows pin down how it is rewritten: a link's leading spaces are
// trimmed, a style gets one space after each colon, and named references become characters while
// &#128512; stays as a reference.
TEST(HtmlSanitizer, KeepsFormattingListsAndSafeLinks)
{
    const Case cases[] = {
        {"plain text", "Пн-Пт 9-18", "Пн-Пт 9-18"},
        {"specials of plain text", "a < b & \"c\" 'd' > e",
         "a &lt; b &amp; &quot;c&quot; &#39;d&#39; &gt; e"},
        {"formatting", "<b>жирно</b>, <i>курсив</i>, <u>u</u><br>строка",
         "<b>жирно</b>, <i>курсив</i>, <u>u</u><br>строка"},
        {"lists", "<ul><li>один<li>два</ul><ol start=\"3\"><li>три</li></ol>",
         "<ul><li>один</li><li>два</li></ul><ol start=\"3\"><li>три</li></ol>"},
        {"table", "<table border=1><tr><td colspan=2>к</td></tr></table>",
         "<table border=\"1\"><tr><td colspan=\"2\">к</td></tr></table>"},
        {"font", "<font color=gray size=2 face=Arial>серый</font>",
         "<font color=\"gray\" size=\"2\" face=\"Arial\">серый</font>"},
        {"http link", "<a href=\"http://example.ru/?a=1&amp;b=2\" title=\"т\">сайт</a>",
         "<a href=\"http://example.ru/?a=1&amp;b=2\" title=\"т\">сайт</a>"},
        {"https and mailto", "<a href=' HTTPS://x.ru'>x</a><a href=\"mailto:a@b.ru\">m</a>",
         "<a href=\"HTTPS://x.ru\">x</a><a href=\"mailto:a@b.ru\">m</a>"},
        {"text style", "<p style=\"color: red; font-weight:bold\">в</p>",
         "<p style=\"color: red; font-weight: bold\">в</p>"},
        {"references outside the code page", "&#128512;&hellip;&euro;&laquo;", "&#128512;…€«"},
        {"unknown elements give their text", "<blink>мигает</blink><x:y z=1>w</x:y>", "мигаетw"},
        {"stray end tags lose nothing", "a</div>b</p>c</body></html>d", "abc<p>d</p>"},
    };
    // EXPECT_EQ does not stop the test, so one run reports every row that fails, not only the
    // first.
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeHtml(c.in), c.out) << c.what;
}

// Three kinds of removal are pinned here: whole elements with their text (script, style, frames,
// forms, objects, svg, math, noscript), attributes of kept elements (handlers, id, class,
// object_type, unsafe style declarations), and an href whose scheme is not http, https or mailto,
// which leaves an empty a element with its text.
TEST(HtmlSanitizer, DropsWhatRunsLoadsOrAsks)
{
    // The title row shows that quotes and angle brackets inside a kept value are escaped, so the
    // value cannot end early and open a new tag.
    const Case cases[] = {
        {"script", "a<script>document.title='x'</script>b", "ab"},
        {"handler of a picture", "<img src=x onerror=\"document.title='x'\">t", "t"},
        {"handlers of kept elements", "<b onclick=\"x()\" onmouseover='y()'>b</b>", "<b>b</b>"},
        {"javascript link", "<a href=\"javascript:alert(1)\">j</a>", "<a>j</a>"},
        {"javascript behind references and tabs", "<a href=\"  jav&#x09;a&#115;cript:alert(1)\">j</a>",
         "<a>j</a>"},
        {"data link", "<a href=\"data:text/html,<script>x</script>\">d</a>", "<a>d</a>"},
        {"relative link", "<a href=\"InfoPanelImages/x.html\">r</a>", "<a>r</a>"},
        {"styles that load", "<p style=\"background:url(x.png);color:red\">u</p>",
         "<p style=\"color: red\">u</p>"},
        {"expression", "<p style=\"width:expression(alert(1))\">e</p>", "<p>e</p>"},
        {"escaped style", "<p style=\"color:\\72 ed\">e</p>", "<p>e</p>"},
        {"style sheet and import", "<style>@import 'x.css'; body{}</style>s", "s"},
        {"frames", "<iframe src=\"javascript:x\"></iframe><frameset><frame src=x></frameset>f", "f"},
        {"forms", "<form action=x>вход<input name=a><button>b</button><textarea>t</textarea></form>w", "w"},
        {"objects", "<object data=x>o</object><embed src=x><applet code=x>a</applet>z", "z"},
        {"svg and math", "<svg onload=x><script>y</script></svg><math><mi>m</mi></math>s", "s"},
        {"attributes the host acts on",
         "<div id=\"firm_card_1\" class=\"firm\" object_type=\"but_sms\" object_id=\"1\">t</div>",
         "<div>t</div>"},
        {"comments and markers", "<!--INFO-->a<!-- x -->b", "ab"},
        {"meta refresh", "<meta http-equiv=refresh content=\"0;url=http://x\">m", "m"},
        {"NUL", std::string("a\0b<b>c\0d</b>", 12), "ab<b>cd</b>"},
        {"a text that closes an attribute", "<a href=\"http://x\" title='\"><img src=x onerror=y>'>t</a>",
         "<a href=\"http://x\" title=\"&quot;&gt;&lt;img src=x onerror=y&gt;\">t</a>"},
        {"noscript wrapper", "<noscript><p title=\"</noscript><img src=x onerror=y>\"></noscript>n", "n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeHtml(c.in), c.out) << c.what;
}
