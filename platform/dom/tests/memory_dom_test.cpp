#include <gtest/gtest.h>

#include "platform/dom/memory_dom.h"

using namespace dom;

namespace
{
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
    EXPECT_EQ(d->getElementsByTagName(u"LI")->length(), 2);
    EXPECT_EQ(d->images()->length(), 1);
    EXPECT_EQ(d->images()->item(0)->src(), u"InfoPanelImages/x.png");
    EXPECT_FALSE(d->images()->item(1));
    EXPECT_FALSE(d->images()->item(-1));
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
    EXPECT_EQ(sel->selectedIndex(), 1);
    EXPECT_EQ(sel->value(), u"b");
    EXPECT_TRUE(sel->setValue(u"a"));
    EXPECT_EQ(sel->selectedIndex(), 0);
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
    Variant r = Variant::I4(42);
    EXPECT_EQ(d->callScript(u"showFirm", {u"a", u"b"}, &r), S_OK);
    EXPECT_EQ(got, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(r.bstrVal(), u"ok");
    r = Variant::I4(42);
    EXPECT_EQ(d->callScript(u"missing", {}, &r), S_FALSE);
    EXPECT_EQ(r.lVal(), 42);

    // Proxies of a replaced document read as empty and change nothing.
    ElementPtr old = d->getElementById(u"firm_card_7");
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
