// A list of 1000 rows in the program's multi-column list: how long building
// it takes (adapter set, rows in view made and filled), one relayout (the
// window resized, rows placed again), one scroll step (rows that come into
// view filled from the pools) and one scroll step with painting. Offscreen Qt.
// Prints its figures; no pass/fail. With a file name as argument it also
// saves the list as painted after the last step (PNG), to look at.
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "bench/support/BenchFigures.h"
#include "uikit/ToolkitTestSupport.h"
#include "uikit/list/ListClasses.h"
#include "uikit/list/SMCListViewEx.h"

using namespace SOUI;

namespace {

const char* kLayout = R"(<SOUI width="480" height="600"><root>
  <mclistviewex name="mc" pos="0,0,-0,-0" headerHeight="24" dividerSize="1">
    <header2 name="hdr" matchParent="1">
      <items><item width="1">icon</item><item width="3">name</item><item width="1">state</item></items>
    </header2>
    <template itemHeight="48" colorHover="#EEEEEE" colorSelected="#DDDDFF">
      <img name="col_a" pos="8,8,@32,@32"/>
      <text name="col_b" dotted="1"/>
      <button name="col_c" text="连接"/>
    </template>
  </mclistviewex></root></SOUI>)";

class Rows : public SMcAdapterBase {
public:
    int getCount() override { return 1000; }
    void getView(int position, SWindow* item, pugi::xml_node tpl) override {
        if (item->GetChildrenCount() == 0) item->InitFromXml(tpl);
        item->FindChildByName(L"col_b")->SetWindowText(L"设备 " + std::to_wstring(position) + L" 投屏列表");
        item->FindChildByName(L"col_c")->EnableWindow(position % 3 != 0);
    }
    SStringW GetColumnName(int col) const override { return col == 0 ? L"col_a" : col == 1 ? L"col_b" : L"col_c"; }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    RegisterListControls(tk::App());
    tk::Resources res;
    res.Write("LAYOUT", "bench_list", kLayout);
    SHostWnd host(L"LAYOUT:bench_list");
    if (!host.Create(nullptr, WS_VISIBLE)) return 1;
    auto* list = host.FindChildByName2<SMCListViewEx>(L"mc");

    const double build = bench::SecondsFor([&] {
        auto* rows = new Rows;
        list->SetAdapter(rows);
        rows->Release();
        host.UpdateLayoutNow(true);
    });
    std::printf("build (1000 rows)     %8.1f us, %d rows in view, %d panels\n", build * 1e6,
                list->GetVisibleItemCount(), list->GetPanelCount());

    constexpr int kRelayouts = 300;
    const double relayout = bench::SecondsFor([&] {
        for (int i = 0; i < kRelayouts; ++i) {
            host.GetHostWidget()->resize(i % 2 ? 480 : 520, 600);
            host.UpdateLayoutNow(true);
        }
    });
    std::printf("relayout              %8.1f us each\n", relayout * 1e6 / kRelayouts);

    int steps = 0;
    const double scroll = bench::SecondsFor([&] {
        for (int pos = 0; pos <= list->GetScrollMax(TRUE); pos += 12, ++steps) list->SetScrollPos(TRUE, pos);
    });
    std::printf("scroll step (12 px)   %8.1f us each over %d steps\n", scroll * 1e6 / steps, steps);

    QImage canvas(host.GetHostWidget()->size(), QImage::Format_ARGB32_Premultiplied);
    int painted = 0;
    const double scrollPaint = bench::SecondsFor([&] {
        for (int pos = list->GetScrollMax(TRUE); pos >= 0; pos -= 48, ++painted) {
            list->SetScrollPos(TRUE, pos);
            QPainter p(&canvas);
            list->GetWidget()->render(&p);
        }
    });
    std::printf("scroll step + paint   %8.1f us each over %d steps; %d panels made in all\n",
                scrollPaint * 1e6 / painted, painted, list->GetPanelCount());
    if (argc > 1) {
        list->SetSel(2);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        host.GetHostWidget()->render(&p);
        p.end();
        canvas.save(argv[1]);
    }
    ::DestroyWindow(host.m_hWnd);
    return 0;
}
