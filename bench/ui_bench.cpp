// The HTML tree at rubric-catalogue sizes: painting with HTML items against
// the same tree drawn as plain text (the baseline), searching, and inserting
// under the smart-check rule.
#include "controls/XHtmlTree.h"
#include "platform/ui/wnd.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{
// Builds a host window and a tree of `items` rows: each row whose index is a multiple of 20 goes
// in at the root, and the 19 after it go under that row. For example, 3000 items make 150
// top-level groups of 20 rows each.
struct Fixture
{
    CWnd host;
    CXHtmlTree tree;
    CFont font;
    Fixture(int items, bool html, bool smartCheck)
    {
        host.CreateEx(0, "bench", WS_OVERLAPPED, ui::MakeRect(0, 0, 320, 600), nullptr, 0);
        tree.CreateEx(0, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, ui::MakeRect(0, 0, 320, 600), &host,
                      1000);
        font.CreatePointFont(90, "Tahoma");
        tree.SetFont(&font);
        tree.Initialize(smartCheck, FALSE).SetCheckPropagation(smartCheck).SetHtmlDrawing(html);
        HTREEITEM group = nullptr;
        for (int i = 0; i < items; ++i)
        {
            // snprintf cuts a label that does not fit the 96 bytes. The Cyrillic text takes two
            // bytes per letter.
            char text[96];
            if (html)
                std::snprintf(text, sizeof text, "<a href=\"\">Рубрика %d</a> &amp; <b>услуги</b>", i);
            else
                std::snprintf(text, sizeof text, "Рубрика %d и услуги", i);
            if (i % 20 == 0)
                group = tree.InsertItem(text);
            else
                tree.InsertItem(text, group);
        }
        // Expanding every group makes the child rows visible. Paint's walk with GetNextVisibleItem
        // depends on that.
        tree.ExpandAll();
    }
};

void Paint(benchmark::State& state, bool html)
{
    Fixture f(int(state.range(0)), html, false);
    HTREEITEM mid = f.tree.GetRootItem();
    // Steps half the item count through visible rows, for example 100 steps for 200 items. It
    // stops early if the walk runs off the end and returns null.
    for (int i = 0; i < state.range(0) / 2 && mid; ++i)
        mid = f.tree.GetNextVisibleItem(mid);
    f.tree.SelectSetFirstVisible(mid); // rows from the middle of the tree
    for (auto _ : state)
        ui::RenderWindow(&f.tree);
}

void BM_TreePaintPlainText(benchmark::State& state)
{
    Paint(state, false);
}
void BM_TreePaintHtml(benchmark::State& state)
{
    Paint(state, true);
}

void BM_TreeSearchMissing(benchmark::State& state)
{
    // The searched text is in no label, so the search visits every item. That is why items
    // processed is the item count per iteration.
    Fixture f(int(state.range(0)), true, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            f.tree.SearchItems("нет такой", FALSE, TRUE, TRUE, TRUE, f.tree.GetRootItem()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TreeBuildSmartCheck(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The fixture is built inside the loop, so the timing includes creating the windows as
        // well as inserting under smart-check.
        Fixture f(int(state.range(0)), false, true);
        benchmark::DoNotOptimize(f.tree.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

BENCHMARK(BM_TreePaintPlainText)->Arg(200)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreePaintHtml)->Arg(200)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeSearchMissing)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuildSmartCheck)->Arg(3000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!ui::InitGui())
    {
        std::fprintf(stderr, "ui_bench needs a display (run it under xvfb-run)\n");
        return 1;
    }
    // Registers the file under the name Tahoma, so the fixtures' CreatePointFont finds a font by
    // that name.
    ui::RegisterFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Tahoma");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
