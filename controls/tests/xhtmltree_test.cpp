/*
 * Drives a CXHtmlTree, created as a message-only child of a recording parent window, and checks
 * its item records, state images, selection, keyboard handling and messages sent to the parent.
 * Parent's WindowProc logs every registered checkbox-clicked and item-expanded message, every
 * TVN_SELCHANGED notification and every WM_MOUSEWHEEL, then passes the message on, so tests can
 * count and inspect what the tree sent upward. Tree exposes PreTranslateMessage, so a key can be
 * fed straight to the tree without a message loop. Across the tests, state image 0 means no box, 1
 * unchecked, 2 checked, 3 partly checked and 5 unchecked disabled.
 */
#include "controls/XHtmlTree.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Parent : CWnd
{
    // One logged message: code holds the notify code for TVN_SELCHANGED or the signed wheel delta
    // for WM_MOUSEWHEEL and 0 otherwise, while lp holds the registered message's lParam or the
    // wheel message's lParam.
    struct Seen
    {
        UINT msg;
        HTREEITEM item;
        LPARAM lp;
        int code;
    };
    std::vector<Seen> seen;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        // The registered ids are looked up on each call, and for those two messages wParam is read
        // as a TreeMessageData pointer to get the item.
        const auto& ids = RegisterXHtmlTreeMessages();
        if (msg == ids.checkboxClicked || msg == ids.itemExpanded)
            seen.push_back({msg, reinterpret_cast<TreeMessageData*>(wp)->item, lp, 0});
        else if (msg == WM_NOTIFY)
        {
            auto* nm = reinterpret_cast<NMTREEVIEW*>(lp);
            if (nm->hdr.code == TVN_SELCHANGED)
                seen.push_back({msg, nm->itemNew.hItem, 0, nm->hdr.code});
        }
        else if (msg == WM_MOUSEWHEEL)
            seen.push_back({msg, nullptr, lp, short(HIWORD(wp))});
        // Logging never swallows a message: default handling still runs afterwards.
        return CWnd::WindowProc(msg, wp, lp);
    }
    // Counts logged entries whose message id equals msg, counting a bool match as 0 or 1.
    int Count(UINT msg) const
    {
        int n = 0;
        for (const Seen& s : seen)
            n += s.msg == msg;
        return n;
    }
};

struct Tree : CXHtmlTree
{
    using CXHtmlTree::PreTranslateMessage;
    // Space goes to the tree as WM_CHAR and any other key as WM_KEYDOWN; a TRUE result means the
    // tree handled the key itself.
    BOOL Key(UINT vk)
    {
        MSG m;
        m.hwnd = m_hWnd;
        m.message = vk == ' ' ? WM_CHAR : WM_KEYDOWN;
        m.wParam = vk;
        return PreTranslateMessage(&m);
    }
};

class XHtmlTreeTest : public ::testing::Test
{
protected:
    // The parent must exist before the tree is created with &parent as its owner; member order
    // also destroys the tree before the parent.
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateMessageOnly());
        ASSERT_TRUE(tree.CreateMessageOnly(&parent, 30000, WS_CHILD | TVS_HASBUTTONS));
    }
    Parent parent;
    Tree tree;
};
} // namespace

TEST_F(XHtmlTreeTest, SmartCheckKeepsTheParentInStepWithItsLeaves)
{
    tree.Initialize(TRUE, FALSE).SetCheckPropagation(TRUE);
    HTREEITEM p = tree.InsertItem("Parent");
    HTREEITEM a = tree.InsertItem("a", p), b = tree.InsertItem("b", p), c = tree.InsertItem("c", p);
    // descendants counts all three leaves as soon as they are inserted.
    EXPECT_EQ(tree.GetItemRecord(p)->descendants, 3);
    EXPECT_EQ(tree.GetStateImage(p), 1u);

    tree.SetItemChecked(a, TRUE);
    // One of three leaves checked gives state 3, and a partly checked parent does not report
    // itself as checked.
    EXPECT_EQ(tree.GetStateImage(p), 3u) << "one of three checked: tri-state";
    EXPECT_FALSE(tree.GetItemChecked(p));
    tree.SetItemChecked(b, TRUE);
    tree.SetItemChecked(c, TRUE);
    EXPECT_EQ(tree.GetStateImage(p), 2u);
    EXPECT_TRUE(tree.GetItemChecked(p));

    const UINT clicked = RegisterXHtmlTreeMessages().checkboxClicked;
    int before = parent.Count(clicked);
    // Unchecking the parent clears all three leaves, yet the parent gets one checkbox-clicked
    // message for p with lParam 0 rather than one message per leaf.
    tree.SetItemChecked(p, FALSE);
    for (HTREEITEM leaf : {a, b, c})
    {
        EXPECT_FALSE(tree.GetItemChecked(leaf));
        EXPECT_EQ(tree.GetStateImage(leaf), 1u);
    }
    EXPECT_EQ(tree.GetStateImage(p), 1u);
    ASSERT_EQ(parent.Count(clicked), before + 1) << "one message for the whole branch";
    EXPECT_EQ(parent.seen.back().item, p);
    EXPECT_EQ(parent.seen.back().lp, 0);

    // Checking the parent checks the branch; a new unchecked leaf breaks the full check.
    tree.SetItemChecked(p, TRUE);
    EXPECT_TRUE(tree.GetItemChecked(c));
    HTREEITEM d = tree.InsertItem("d", p);
    // The new leaf d is unchecked, so 3 of 4 leaves are checked and the parent drops to state 3.
    EXPECT_EQ(tree.GetStateImage(p), 3u);
    // Deleting it makes the parent fully checked again.
    tree.DeleteItem(d);
    // Removing d brings the count back to 3 with all 3 checked, so the state returns to 2.
    EXPECT_EQ(tree.GetItemRecord(p)->descendants, 3);
    EXPECT_EQ(tree.GetStateImage(p), 2u);
    // Deleting a checked leaf keeps the counts right.
    tree.DeleteItem(a);
    // After removing the checked leaf a, b and c remain checked: checkedDescendants is 2 of 2 and
    // the parent stays checked.
    EXPECT_EQ(tree.GetItemRecord(p)->checkedDescendants, 2);
    EXPECT_TRUE(tree.GetItemChecked(p));
}

TEST_F(XHtmlTreeTest, DisabledItemsKeepTheirCheckAndTheirLook)
{
    tree.Initialize(TRUE, FALSE).SetCheckPropagation(TRUE);
    HTREEITEM p = tree.InsertItem("Parent");
    HTREEITEM a = tree.InsertItem("a", p), b = tree.InsertItem("b", p);
    // A disabled unchecked item shows image 5 and refuses a direct check; a check on its parent
    // skips it.
    tree.SetItemEnabled(b, FALSE, FALSE);
    EXPECT_EQ(tree.GetStateImage(b), 5u) << "unchecked disabled";
    tree.SetItemChecked(b, TRUE);
    EXPECT_FALSE(tree.GetItemChecked(b)) << "a disabled item cannot be checked";
    tree.SetItemChecked(p, TRUE);
    EXPECT_TRUE(tree.GetItemChecked(a));
    EXPECT_FALSE(tree.GetItemChecked(b)) << "the branch skips disabled items";
    EXPECT_EQ(tree.GetStateImage(b), 5u);
    // Without check boxes nothing is checked at all.
    tree.Initialize(FALSE, FALSE);
    HTREEITEM x = tree.InsertItem("x");
    tree.SetItemChecked(x, TRUE);
    EXPECT_FALSE(tree.GetItemChecked(x));
}

TEST_F(XHtmlTreeTest, SeparatorsHaveNoCheckBoxRefuseTextAndDoNotCountAsUnchecked)
{
    tree.Initialize(TRUE, FALSE).SetCheckPropagation(TRUE);
    HTREEITEM p = tree.InsertItem("Parent");
    HTREEITEM a = tree.InsertItem("a", p);
    // AddSeparator inserts after a under a's parent p, as the following expectations show.
    HTREEITEM sep = tree.AddSeparator("", a);
    HTREEITEM b = tree.InsertItem("b", p, sep);
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(tree.GetParentItem(sep), p);
    EXPECT_EQ(tree.GetNextSiblingItem(a), sep);
    EXPECT_EQ(tree.GetStateImage(sep), 0u);
    EXPECT_FALSE(tree.SetItemText(sep, "x"));
    EXPECT_FALSE(tree.SetItemHtml(sep, "<b>x</b>"));
    // Separators are counted apart, so with a and b checked the parent reaches state 2 even though
    // the separator has no check.
    EXPECT_EQ(tree.GetItemRecord(p)->separatorDescendants, 1);
    tree.SetItemChecked(a, TRUE);
    tree.SetItemChecked(b, TRUE);
    EXPECT_EQ(tree.GetStateImage(p), 2u) << "the separator does not keep the parent tri-state";

    // A separator after an item recorded as expanded becomes its first child; null puts it first at the root.
    tree.ExpandItem(p, TVE_EXPAND);
    HTREEITEM first = tree.AddSeparator("&nbsp;<i>note</i> &amp; more", p);
    EXPECT_EQ(tree.GetChildItem(p), first);
    // The native text is plain: &nbsp; becomes a space, tags are dropped and &amp; is decoded,
    // while the record keeps the HTML source.
    EXPECT_EQ(tree.GetItemText(first), " note & more");
    EXPECT_EQ(tree.GetItemRecord(first)->text, "&nbsp;<i>note</i> &amp; more");
    HTREEITEM top = tree.AddSeparator("top", nullptr);
    EXPECT_EQ(tree.GetRootItem(), top);
    // A caption separator is disabled with its own colours.
    tree.AddCaptionSeparator(b, "caption");
    HTREEITEM caption = tree.GetNextSiblingItem(b);
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(tree.GetItemEnabled(caption));
    EXPECT_TRUE(tree.GetItemRecord(caption)->keepColours);
}

TEST_F(XHtmlTreeTest, ArrowsSkipDisabledItemsAndFallThroughWhenNoneFollows)
{
    tree.Initialize(FALSE, FALSE);
    HTREEITEM a = tree.InsertItem("a");
    HTREEITEM off1 = tree.InsertItem("off1");
    HTREEITEM sep = tree.AddSeparator("", off1);
    HTREEITEM b = tree.InsertItem("b");
    HTREEITEM off2 = tree.InsertItem("off2");
    // With off1 and the separator disabled, Down from a must jump over both to reach b.
    tree.SetItemEnabled(off1, FALSE, FALSE);
    tree.SetItemEnabled(sep, FALSE, FALSE);
    tree.SetItemEnabled(off2, FALSE, FALSE);
    ASSERT_TRUE(tree.SelectItem(a));
    EXPECT_TRUE(tree.Key(VK_DOWN));
    EXPECT_EQ(tree.GetSelectedItem(), b);
    // Below b only the disabled off2 follows, so the tree leaves the key to default processing and
    // the selection stays on b.
    EXPECT_FALSE(tree.Key(VK_DOWN)) << "no enabled item below: default processing";
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_TRUE(tree.Key(VK_UP));
    EXPECT_EQ(tree.GetSelectedItem(), a);
    // Selecting a disabled item is refused and keeps the selection.
    EXPECT_FALSE(tree.SelectItem(off1));
    EXPECT_EQ(tree.GetSelectedItem(), a);
}

TEST_F(XHtmlTreeTest, SelectionNotifiesTheParentAndCanBeCleared)
{
    tree.Initialize(FALSE, FALSE);
    HTREEITEM a = tree.InsertItem("a"), b = tree.InsertItem("b");
    size_t before = parent.seen.size();
    ASSERT_TRUE(tree.SelectItem(b));
    ASSERT_GT(parent.seen.size(), before);
    // seen[before] is the first entry logged after the call, which must be the selection-change
    // notification for b.
    EXPECT_EQ(parent.seen[before].code, TVN_SELCHANGED);
    EXPECT_EQ(parent.seen[before].item, b);
    // Selecting null clears the selection and reports success.
    EXPECT_TRUE(tree.SelectItem(nullptr));
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    // The item selected last can be selected again after clearing.
    EXPECT_TRUE(tree.SelectItem(b));
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_TRUE(tree.SelectItem(a));
    EXPECT_EQ(tree.GetSelectedItem(), a);
}

TEST_F(XHtmlTreeTest, ExpansionReportsOnlyChanges)
{
    tree.Initialize(FALSE, FALSE);
    HTREEITEM p = tree.InsertItem("p");
    tree.InsertItem("c", p);
    HTREEITEM leaf = tree.InsertItem("leaf");
    const UINT expanded = RegisterXHtmlTreeMessages().itemExpanded;
    tree.ExpandItem(p, TVE_EXPAND);
    tree.ExpandItem(p, TVE_EXPAND);
    tree.ExpandItem(leaf, TVE_EXPAND);
    // The first expand sends one message with lParam 1; a repeat expand and expanding a childless
    // leaf send nothing.
    ASSERT_EQ(parent.Count(expanded), 1);
    EXPECT_EQ(parent.seen.back().lp, 1);
    EXPECT_TRUE(tree.GetItemRecord(p)->everExpanded);
    EXPECT_TRUE(tree.GetItemState(p, TVIS_EXPANDED));
    // TVE_TOGGLE on an expanded item collapses it and sends a second message with lParam 0.
    tree.ExpandItem(p, TVE_TOGGLE);
    ASSERT_EQ(parent.Count(expanded), 2);
    EXPECT_EQ(parent.seen.back().lp, 0);
    EXPECT_FALSE(tree.GetItemState(p, TVIS_EXPANDED));
}

TEST_F(XHtmlTreeTest, ItemTextKeepsHtmlWhileTheNativeTextIsPlain)
{
    tree.Initialize(FALSE, FALSE);
    HTREEITEM a = tree.InsertItem("<b>Bold</b> word");
    EXPECT_EQ(tree.GetItemText(a), "<b>Bold</b> word");
    // GetItemPlainText with TRUE strips the tags from the stored HTML.
    EXPECT_EQ(tree.GetItemPlainText(a, TRUE), "Bold word");
    ASSERT_TRUE(tree.SetItemHtml(a, "<b>Кафе</b> &amp; бар"));
    EXPECT_EQ(tree.GetItemText(a), "Кафе & бар");
    EXPECT_EQ(tree.GetItemRecord(a)->text, "<b>Кафе</b> &amp; бар");
    HTREEITEM after = tree.InsertHtmlItem(a, "&nbsp;&nbsp;<I>alias</I>");
    EXPECT_EQ(tree.GetNextSiblingItem(a), after);
    EXPECT_EQ(tree.GetItemText(after), "  alias");
    // Setting a colour on an item that had none returns CLR_NONE, while a handle the tree never
    // returned gives 0.
    EXPECT_EQ(tree.SetItemColour(a, 0xCC7814), CLR_NONE);
    EXPECT_EQ(tree.SetItemColour(reinterpret_cast<HTREEITEM>(intptr_t(0x7777)), 1), 0u) << "unknown item";
}

TEST_F(XHtmlTreeTest, SearchHonoursWholeWordsCaseDirectionAndWrap)
{
    tree.Initialize(FALSE, FALSE);
    HTREEITEM r1 = tree.InsertItem("concatenate");
    HTREEITEM r2 = tree.InsertItem("cat_food");
    HTREEITEM p = tree.InsertItem("folder");
    HTREEITEM r3 = tree.InsertItem("the <b>Cat</b>.", p);
    HTREEITEM r4 = tree.InsertItem("Кот и cat", p);
    // Argument order: text, match case, search down, whole words, wrap, start item; the search
    // begins after the start item, so r1 is never returned for itself.
    EXPECT_EQ(tree.SearchItems("cat", FALSE, TRUE, TRUE, FALSE, r1), r3)
        << "inside words and before _ skipped";
    // With case matching, the capitalised Cat in r3 no longer matches, and the next match downward
    // is r4.
    EXPECT_EQ(tree.SearchItems("cat", TRUE, TRUE, TRUE, FALSE, r1), r4) << "case must match";
    // Without whole-word matching, cat_food right after r1 is the first hit.
    EXPECT_EQ(tree.SearchItems("cat", FALSE, TRUE, FALSE, FALSE, r1), r2);
    EXPECT_EQ(tree.SearchItems("cat", FALSE, TRUE, FALSE, FALSE, r4), nullptr) << "no wrap";
    EXPECT_EQ(tree.SearchItems("cat", FALSE, TRUE, FALSE, TRUE, r4), r1) << "wraps to the top";
    // Searching upward from r4 finds r3 before anything above it.
    EXPECT_EQ(tree.SearchItems("cat", FALSE, FALSE, TRUE, FALSE, r4), r3) << "upwards";
    EXPECT_EQ(tree.SearchItems("кот", FALSE, TRUE, TRUE, TRUE, r1), r4) << "Cyrillic folds by the table";
    EXPECT_EQ(tree.SearchItems("", FALSE, TRUE, FALSE, TRUE, r1), nullptr);
    // With wrapping on and no match anywhere, the search stops after one full pass instead of
    // looping.
    EXPECT_EQ(tree.SearchItems("zzz", FALSE, TRUE, FALSE, TRUE, r1), nullptr) << "ends after one round";
}

TEST_F(XHtmlTreeTest, SpaceTogglesAndTheWheelGoesToTheParent)
{
    tree.Initialize(TRUE, FALSE);
    HTREEITEM a = tree.InsertItem("a");
    tree.SelectItem(a);
    // Space toggles the check box of the selected item and is consumed; in read-only mode the key
    // falls through and the check stays.
    EXPECT_TRUE(tree.Key(' '));
    EXPECT_TRUE(tree.GetItemChecked(a));
    tree.SetReadOnly(TRUE);
    EXPECT_FALSE(tree.Key(' '));
    EXPECT_TRUE(tree.GetItemChecked(a));

    // wParam packs MK_SHIFT in the low word and -240 in the high word; the parent must see the
    // same delta and position lParam.
    tree.SendMessage(WM_MOUSEWHEEL, WPARAM(MAKELONG(MK_SHIFT, WORD(short(-240)))), MAKELPARAM(5, 6));
    ASSERT_EQ(parent.Count(WM_MOUSEWHEEL), 1);
    EXPECT_EQ(parent.seen.back().code, -240);
    EXPECT_EQ(parent.seen.back().lp, MAKELPARAM(5, 6));
}

TEST_F(XHtmlTreeTest, DeleteAllAndReinitialiseDropEveryRecord)
{
    tree.Initialize(TRUE, FALSE).SetCheckPropagation(TRUE);
    HTREEITEM p = tree.InsertItem("p");
    HTREEITEM c = tree.InsertItem("c", p);
    tree.DeleteAllItems();
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetItemRecord(p), nullptr);
    EXPECT_EQ(tree.GetItemRecord(c), nullptr);
    // Handles from before DeleteAllItems no longer have records, so setting text on one fails.
    EXPECT_FALSE(tree.SetItemText(c, "x"));
    HTREEITEM q = tree.InsertItem("q");
    // Initialize drops the records of items inserted before it.
    tree.Initialize(FALSE, FALSE);
    EXPECT_EQ(tree.GetItemRecord(q), nullptr);
}

TEST_F(XHtmlTreeTest, SmartCheckCountsReachEveryAncestorLevel)
{
    tree.Initialize(TRUE, FALSE).SetCheckPropagation(TRUE);
    HTREEITEM root = tree.InsertItem("root");
    HTREEITEM mid = tree.InsertItem("mid", root);
    HTREEITEM leaf = tree.InsertItem("leaf", mid);
    HTREEITEM other = tree.InsertItem("other", root);
    // root counts mid, leaf and other, so descendants is 3.
    EXPECT_EQ(tree.GetItemRecord(root)->descendants, 3);

    // The leaf checks its parent, and both count at the top.
    tree.SetItemChecked(leaf, TRUE);
    EXPECT_TRUE(tree.GetItemChecked(mid));
    // The leaf checks mid, so root counts 2 checked out of 3 and shows state 3 until other is
    // checked too.
    EXPECT_EQ(tree.GetItemRecord(root)->checkedDescendants, 2);
    EXPECT_EQ(tree.GetStateImage(root), 3u);
    tree.SetItemChecked(other, TRUE);
    EXPECT_EQ(tree.GetItemRecord(root)->checkedDescendants, 3);
    EXPECT_TRUE(tree.GetItemChecked(root));
    EXPECT_EQ(tree.GetStateImage(root), 2u);

    // A new unchecked leaf under the middle item unchecks it, and the top loses it too.
    HTREEITEM leaf2 = tree.InsertItem("leaf2", mid);
    EXPECT_FALSE(tree.GetItemChecked(mid));
    // root now has mid, leaf, leaf2 and other (4 in all), and only leaf and other stay checked
    // (2).
    EXPECT_EQ(tree.GetItemRecord(root)->descendants, 4);
    EXPECT_EQ(tree.GetItemRecord(root)->checkedDescendants, 2);
    EXPECT_EQ(tree.GetStateImage(root), 3u);
    tree.SetItemChecked(leaf2, TRUE);
    EXPECT_TRUE(tree.GetItemChecked(root));

    // Unchecking the top clears every level.
    tree.SetItemChecked(root, FALSE);
    for (HTREEITEM h : {mid, leaf, leaf2, other})
        EXPECT_FALSE(tree.GetItemChecked(h));
    EXPECT_EQ(tree.GetItemRecord(root)->checkedDescendants, 0);
    EXPECT_EQ(tree.GetItemRecord(mid)->checkedDescendants, 0);
}

TEST_F(XHtmlTreeTest, ExpandAllKeepsTheSelectionAndCollapseAllSelectsTheFirstRoot)
{
    tree.Initialize(FALSE, FALSE);
    HTREEITEM a = tree.InsertItem("a");
    HTREEITEM a1 = tree.InsertItem("a1", a);
    HTREEITEM a11 = tree.InsertItem("a11", a1);
    HTREEITEM b = tree.InsertItem("b");
    HTREEITEM b1 = tree.InsertItem("b1", b);
    tree.SelectItem(b);
    tree.ExpandAll();
    for (HTREEITEM h : {a, a1, b})
        EXPECT_TRUE(tree.GetItemState(h, TVIS_EXPANDED)) << "every branch opens";
    EXPECT_EQ(tree.GetSelectedItem(), b);
    // Fully expanded, all five items are visible: a, a1, a11, b and b1.
    EXPECT_EQ(tree.Store().VisibleItems().size(), 5u);
    tree.SelectItem(b1);
    tree.CollapseAll();
    // Collapsing hides b1, so the selection moves to the first root, and only the two roots stay
    // visible.
    EXPECT_EQ(tree.GetSelectedItem(), a);
    EXPECT_EQ(tree.Store().VisibleItems().size(), 2u);
    // ExpandSubtree opens a and its descendant branch a1 but leaves b closed.
    tree.ExpandSubtree(a);
    EXPECT_TRUE(tree.GetItemState(a1, TVIS_EXPANDED));
    EXPECT_FALSE(tree.GetItemState(b, TVIS_EXPANDED));
    tree.CollapseSubtree(a);
    EXPECT_FALSE(tree.GetItemState(a1, TVIS_EXPANDED)) << "descendant branches close too";
    // Deleting a branch drops the records of every item in it.
    tree.DeleteItem(a);
    for (HTREEITEM h : {a, a1, a11})
        EXPECT_EQ(tree.GetItemRecord(h), nullptr);
    // Only b and b1 are left after the branch under a is deleted.
    EXPECT_EQ(tree.GetCount(), 2u);
}
