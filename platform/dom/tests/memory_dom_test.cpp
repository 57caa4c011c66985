/*
 * Tests for MemoryDocument: reading parsed markup, changing markup, style and structure, form
 * field values, events and scripts, replaced documents, scripts that take elements, and lookups by
 * name, element kinds and scrolling. Most tests build a fresh document with Page(), so a change
 * made in one test never reaches another. Element proxies taken before a change or a new Load stay
 * in use, and several checks read what such a proxy reports afterwards.
 */
#include <gtest/gtest.h>

#include "platform/dom/memory_dom.h"

using namespace dom;

namespace
{
// The title is padded with spaces that title() is expected to trim. The card has exactly four
// attributes (id, object_type, object_id, style), which the attributes().size() check counts.
// Option b is preselected, so selectedIndex() starts at 1.
const char16_t* kPage = uR"(<html><head><title> Карта </title></head><body>
<div id="firm_card_7" object_type="card" object_id="7" style="display: none; color: red">
  <span id="name">Фирма «Ромашка»</span><ul id="offices_7"><li>a</li><li>b</li></ul>
</div>
<a id="lnk" href="http://example.org/">ссылка</a>
<img id="pic" src="InfoPanelImages/x.png">
<input id="inp" value="v1"><input id="chk" type="checkbox" checked>
<select id="sel"><option value="a">A</option><option value="b" selected>B</option></select>
<textarea id="ta">старый</textarea>
</body></html>)";

// Each call returns a separate document, so a test can hold two pages at once and check that
// elements do not cross between them.
com::ComPtr<MemoryDocument> Page()
{
    auto d = MemoryDocument::Create();
    d->Load(kPage);
    return d;
}
} // namespace

TEST(MemoryDom, ReadsElementsAttributesAndTexts)
{
    auto d = Page();
    ElementPtr card = d->getElementById(u"firm_card_7");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->tagName(), u"DIV");
    std::u16string v;
    ASSERT_TRUE(card->getAttribute(u"object_id", v));
    EXPECT_EQ(v, u"7");
    EXPECT_FALSE(card->getAttribute(u"missing", v));
    EXPECT_EQ(card->attributes().size(), 4u);
    EXPECT_EQ(card->style(u"display"), u"none");
    EXPECT_EQ(d->getElementById(u"name")->innerText(), u"Фирма «Ромашка»");
    EXPECT_EQ(d->title(), u"Карта");
    EXPECT_FALSE(d->getElementById(u"nope"));
    // Tag lookup ignores case: the markup has lowercase li and the query is LI.
    EXPECT_EQ(d->getElementsByTagName(u"LI")->length(), 2);
    EXPECT_EQ(d->images()->length(), 1);
    EXPECT_EQ(d->images()->item(0)->src(), u"InfoPanelImages/x.png");
    // Indices past the end and negative ones give a null element rather than failing.
    EXPECT_FALSE(d->images()->item(1));
    EXPECT_FALSE(d->images()->item(-1));
    // Only element children count: the card's whitespace text nodes are left out, leaving the span
    // and the list.
    EXPECT_EQ(card->children()->length(), 2);
    EXPECT_EQ(d->getElementById(u"name")->parentElement()->id(), u"firm_card_7");
    EXPECT_EQ(d->body()->tagName(), u"BODY");
    EXPECT_EQ(d->documentElement()->tagName(), u"HTML");
}

TEST(MemoryDom, ChangesMarkupStyleAndStructure)
{
    auto d = Page();
    ElementPtr offices = d->getElementById(u"offices_7");
    ASSERT_TRUE(offices->setInnerHTML(u"<li id=\"o1\">один</li>"));
    EXPECT_EQ(offices->innerHTML(), u"<li id=\"o1\">один</li>");
    EXPECT_EQ(d->getElementById(u"o1")->innerText(), u"один");

    // insertAdjacentHTML in its four places around the list.
    ASSERT_TRUE(offices->insertAdjacentHTML(Where::AfterEnd, u"<a id=\"show_all\">все</a>"));
    ASSERT_TRUE(offices->insertAdjacentHTML(Where::BeforeBegin, u"<b id=\"bb\"></b>"));
    ASSERT_TRUE(offices->insertAdjacentHTML(Where::AfterBegin, u"<li id=\"first\"></li>"));
    ASSERT_TRUE(offices->insertAdjacentHTML(Where::BeforeEnd, u"<li id=\"last\"></li>"));
    auto kids = d->getElementById(u"firm_card_7")->children();
    // The card now holds span, bb, offices_7 and show_all, because BeforeBegin and AfterEnd add
    // siblings around the list. AfterBegin and BeforeEnd add children at its two ends, around o1.
    ASSERT_EQ(kids->length(), 4);
    EXPECT_EQ(kids->item(1)->id(), u"bb");
    EXPECT_EQ(kids->item(2)->id(), u"offices_7");
    EXPECT_EQ(kids->item(3)->id(), u"show_all");
    EXPECT_EQ(offices->children()->item(0)->id(), u"first");
    EXPECT_EQ(offices->children()->item(2)->id(), u"last");

    ASSERT_TRUE(d->getElementById(u"show_all")->setOuterHTML(u"<i id=\"link2\">ещё</i>"));
    EXPECT_FALSE(d->getElementById(u"show_all"));
    EXPECT_EQ(d->getElementById(u"link2")->outerHTML(), u"<i id=\"link2\">ещё</i>");

    ElementPtr card = d->getElementById(u"firm_card_7");
    ASSERT_TRUE(card->setStyle(u"display", u"block"));
    EXPECT_EQ(card->style(u"display"), u"block");
    EXPECT_EQ(card->style(u"color"), u"red");
    card->setClassName(u"but but_info");
    EXPECT_EQ(card->className(), u"but but_info");

    // removeNode deep takes the children along; shallow leaves them in place.
    ElementPtr name = d->getElementById(u"name");
    ASSERT_TRUE(d->getElementById(u"bb")->removeNode(true));
    EXPECT_FALSE(d->getElementById(u"bb"));
    // With false the list goes, but its li children move into its place, so first is still found
    // by id.
    ASSERT_TRUE(offices->removeNode(false));
    EXPECT_FALSE(d->getElementById(u"offices_7"));
    EXPECT_TRUE(d->getElementById(u"first"));
    // A proxy of a removed node stays safe to use.
    EXPECT_EQ(offices->tagName(), u"UL");
}

TEST(MemoryDom, FormFieldValues)
{
    auto d = Page();
    EXPECT_EQ(d->getElementById(u"inp")->value(), u"v1");
    d->getElementById(u"inp")->setValue(u"Новое");
    EXPECT_EQ(d->getElementById(u"inp")->value(), u"Новое");
    EXPECT_TRUE(d->getElementById(u"chk")->checked());
    d->getElementById(u"chk")->setChecked(false);
    EXPECT_FALSE(d->getElementById(u"chk")->checked());
    ElementPtr sel = d->getElementById(u"sel");
    // Index 1 because option b carries selected; setting the value a then moves the index to 0.
    EXPECT_EQ(sel->selectedIndex(), 1);
    EXPECT_EQ(sel->value(), u"b");
    EXPECT_TRUE(sel->setValue(u"a"));
    EXPECT_EQ(sel->selectedIndex(), 0);
    // Only two options exist, so index 5 is refused; an input is not a select and reports -1.
    EXPECT_FALSE(sel->setSelectedIndex(5));
    EXPECT_EQ(d->getElementById(u"inp")->selectedIndex(), -1);
    EXPECT_EQ(d->getElementById(u"ta")->value(), u"старый");
    d->getElementById(u"ta")->setValue(u"новый");
    EXPECT_EQ(d->getElementById(u"ta")->value(), u"новый");
}

TEST(MemoryDom, EventsScriptsAndReplacedDocuments)
{
    auto d = Page();
    std::vector<std::pair<std::u16string, std::u16string>> seen;
    d->SetEventHandler(
        [&](IDomEvent* e)
        {
            ElementPtr src = e->srcElement();
            // The handler records the type and the source tag; readystatechange has no source
            // element and is recorded as (none).
            seen.emplace_back(e->type(), src ? src->tagName() : u"(none)");
        });
    d->getElementById(u"lnk")->click();
    d->SetReadyState(u"interactive");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::u16string(u"click"), std::u16string(u"A")));
    EXPECT_EQ(seen[1], std::make_pair(std::u16string(u"readystatechange"), std::u16string(u"(none)")));
    EXPECT_EQ(d->readyState(), u"interactive");

    std::vector<std::u16string> got;
    d->DefineScript(u"showFirm",
                    [&](const std::vector<std::u16string>& a)
                    {
                        got = a;
                        return Variant::Str(u"ok");
                    });
    // r is set to 42 here and again before the missing-script call, to show that S_FALSE leaves
    // the result untouched.
    Variant r = Variant::I4(42);
    EXPECT_EQ(d->callScript(u"showFirm", {u"a", u"b"}, &r), S_OK);
    EXPECT_EQ(got, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(r.bstrVal(), u"ok");
    r = Variant::I4(42);
    EXPECT_EQ(d->callScript(u"missing", {}, &r), S_FALSE);
    EXPECT_EQ(r.lVal(), 42);

    // Proxies of a replaced document read as empty and change nothing.
    ElementPtr old = d->getElementById(u"firm_card_7");
    // The new page reuses the id firm_card_7 on a p element, showing that the old proxy does not
    // follow the id to the new node.
    d->Load(u"<html><body><p id=\"firm_card_7\">new</p></body></html>");
    EXPECT_EQ(old->tagName(), u"");
    EXPECT_EQ(old->innerHTML(), u"");
    EXPECT_TRUE(old->attributes().empty());
    EXPECT_FALSE(old->setAttribute(u"x", u"y"));
    EXPECT_FALSE(old->parentElement());
    EXPECT_EQ(old->children()->length(), 0);
    EXPECT_EQ(d->getElementById(u"firm_card_7")->tagName(), u"P");

    // Broken markup and an empty text still give a document with a body.
    d->Load(u"<div><span>unclosed <b>tags");
    EXPECT_TRUE(d->body());
    EXPECT_EQ(d->getElementsByTagName(u"b")->length(), 1);
    d->Load(u"");
    EXPECT_TRUE(d->body());
}

TEST(MemoryDom, ScriptsTakeElementsAndPagesAreReachedFromTheirElements)
{
    auto d = Page();
    auto other = Page();
    std::vector<Variant> got;
    d->DefineTypedScript(u"showFirm",
                         [&](const std::vector<Variant>& a)
                         {
                             got = a;
                             return Variant::Bool(true);
                         });
    ElementPtr card = d->getElementById(u"firm_card_7");
    Variant r;
    // The card goes in as a dispatch value and must reach the script as an element of the same
    // page.
    ASSERT_EQ(d->invokeScript(u"showFirm", {Variant::Dispatch(card.Get()), Variant::Str(u"<b>x</b>")}, &r),
              S_OK);
    ASSERT_EQ(got.size(), 2u);
    ElementPtr passed = AsElement(got[0].pdispVal());
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->id(), u"firm_card_7");
    EXPECT_EQ(got[1].bstrVal(), u"<b>x</b>");
    // An element of another page arrives as null, an unknown function is S_FALSE.
    ASSERT_EQ(d->invokeScript(u"showFirm", {Variant::Dispatch(other->getElementById(u"pic").Get())}, &r),
              S_OK);
    EXPECT_EQ(got[0].pdispVal(), nullptr);
    EXPECT_EQ(d->invokeScript(u"hideFirm", {}, &r), S_FALSE);

    // ownerDocument gives back the same object as d, and gives null once d has loaded another
    // page.
    DocumentPtr owner = card->ownerDocument();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner.Get(), static_cast<IDomDocument*>(d.Get()));
    d->Load(u"<html><body></body></html>");
    EXPECT_FALSE(card->ownerDocument());
}

TEST(MemoryDom, NamesKindsAndScrolling)
{
    auto d = MemoryDocument::Create();
    d->Load(uR"(<html><body><form><input name="q" id="a"><input name="q" type="Checkbox" id="b" disabled>
<select name="s" id="c"></select><textarea id="t"></textarea><button id="btn"></button></form>
<div id="d" name="q"></div></body></html>)");
    CollectionPtr q = d->getElementsByName(u"q");
    // Three items because the div also carries name q; they come in document order, so item 2 is
    // the div.
    ASSERT_EQ(q->length(), 3);
    EXPECT_EQ(q->item(0)->id(), u"a");
    EXPECT_EQ(q->item(2)->id(), u"d");
    EXPECT_EQ(d->getElementsByName(u"none")->length(), 0);

    // An input without type reads as text, the type value Checkbox comes back lowercased, a select
    // without multiple is select-one, a button with no type is submit, and a div has no kind.
    const std::pair<const char16_t*, const char16_t*> kinds[] = {{u"a", u"text"},       {u"b", u"checkbox"},
                                                                 {u"c", u"select-one"}, {u"t", u"textarea"},
                                                                 {u"btn", u"submit"},   {u"d", u""}};
    for (const auto& [id, kind] : kinds)
        EXPECT_EQ(d->getElementById(id)->type(), kind);
    EXPECT_FALSE(d->getElementById(u"a")->disabled());
    EXPECT_TRUE(d->getElementById(u"b")->disabled());

    EXPECT_TRUE(d->scrollTo(10, 100));
    EXPECT_TRUE(d->scrollBy(5, -30));
    EXPECT_EQ(d->scrollPosition().x, 15);
    EXPECT_EQ(d->scrollPosition().y, 70);
    // y would be 70 - 500 = -430; it is held at 0 and the call still reports success.
    EXPECT_TRUE(d->scrollBy(0, -500));
    EXPECT_EQ(d->scrollPosition().y, 0);
}
