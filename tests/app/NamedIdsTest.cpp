// The named-identifier table: the rules of the generator (scripts/gen_uires.py)
// on a fixture set of layouts, lookups by halves in the table it orders, and
// the table generated for the program itself.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <array>
#include <map>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/resources/NamedIds.h"
#include "app/resources/UiResNames.h"
#include "platform/qt/QtAppHost.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "uikit/soui/SApplication.h"

namespace {

const std::string kScript = std::string(TOVANEL_SOURCE_DIR) + "/scripts/gen_uires.py";

// The stream is a temporary that closes at the end of its statement, so the text is complete on
// disk before the generator is started.
void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A resource folder: index entries "TYPE name path" and files.
struct Fixture {
    testsupport::TempDir dir{"tovanel-uires"};
    // Types keep the order in which they first appear, because that order decides the identifiers;
    // the map alone would sort them by name. A type met again joins its earlier element: entries
    // LAYOUTGLOBAL, LAYOUT, PNG, LAYOUT give three elements, with both layouts inside the second.
    // A second call replaces the index.
    void Index(const std::vector<std::array<std::string, 3>>& files) {
        std::map<std::string, std::string> byType;
        std::vector<std::string> order;
        for (auto& f : files) {
            if (!byType.count(f[0])) order.push_back(f[0]);
            byType[f[0]] += "<file name=\"" + f[1] + "\" path=\"" + f[2] + "\"/>";
        }
        std::string idx = "<resource>";
        for (auto& t : order) idx += "<" + t + ">" + byType[t] + "</" + t + ">";
        Write(dir.path() / "uires.idx", idx + "</resource>");
    }
    void File(const std::string& rel, const std::string& text) { Write(dir.path() / rel, text); }
    testsupport::ProcessResult List() {
        return testsupport::RunProcess({"python3", kScript, "--root", dir.str(), "--list"}, std::chrono::seconds(60));
    }
};

// Reading stops at the first pair that is not a word and a number, and whatever follows is dropped
// without an error. That is why the tests print the raw output when a comparison fails.
std::vector<std::pair<std::string, int>> Parse(const std::string& out) {
    std::vector<std::pair<std::string, int>> table;
    std::istringstream in(out);
    std::string name;
    int id;
    while (in >> name >> id) table.emplace_back(name, id);
    return table;
}

std::vector<SOUI::SNamedID> ToTable(const std::vector<std::pair<std::string, int>>& rows) {
    std::vector<SOUI::SNamedID> table;
    for (auto& [name, id] : rows) {
        SOUI::SNamedID e{};
        std::wstring w = QString::fromStdString(name).toStdWString();
        // wcsncpy writes no terminator when a name fills all 51 characters, so the entry has to be
        // zeroed beforehand, as the braces above do.
        std::wcsncpy(e.name, w.c_str(), 51);
        e.id = id;
        table.push_back(e);
    }
    return table;
}

class NamedIdsTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureQApplication();
        // There is one application per process. If another test already holds one, it is used as
        // it is, and app stays empty so that this fixture does not destroy it.
        if (!SOUI::SApplication::getSingletonPtr()) app = std::make_unique<SOUI::SApplication>(L"NamedIdsTest");
    }
    std::unique_ptr<SOUI::SApplication> app;
};

TEST_F(NamedIdsTest, GeneratorGivesIdsInFirstUseOrderMainLayoutFirstSortedByUtf16) {
    // Identifiers count up from 65536 at the first use of each name, while the rows come out
    // sorted by name. The two orders are independent, and the fixture makes them differ.
    Fixture f;
    // The main window's layout is listed last but counts first; then the index order.
    f.Index({{"LAYOUTGLOBAL", "XML_TIP", "layout/tip.xml"},
             {"LAYOUT", "page_device", "layout/page.xml"},
             {"PNG", "x", "image/x.png"},
             {"LAYOUT", "XML_MAINWND", "layout/main.xml"}});
    // Only names under root count, so the names of the SOUI, imglist and class elements get
    // nothing. In document order wnd_root is 65536, part_caption 65537, btn_android 65538,
    // win_borderRight 65539 and text_tipText1 65540; the second btn_android uses up no number.
    f.File("layout/main.xml", R"(<SOUI name="not_an_element">
        <skin><imglist name="gs_skin_name" src="PNG:x"/></skin>
        <style><class name="cls_style_name"/></style>
        <root name="wnd_root">
          <window name="part_caption"/><button name="btn_android"/>
          <window name="win_borderRight"><text name="text_tipText1"/></window>
          <button name="btn_android"/>
        </root></SOUI>)");
    // Second in turn, as LAYOUTGLOBAL opens the index: title_name 65541, text_tip_x 65542,
    // btn_close 65543. text_tipText1 keeps the 65540 it got in the main layout.
    f.File("layout/tip.xml", R"(<SOUI><themeStyle><style theme="default"><class name="gts_x"/></style></themeStyle>
        <root><text name="title_name"/><text name="text_tip_x"/><button name="btn_close"/>
        <text name="text_tipText1"/></root></SOUI>)");
    // An include has no root element, so its outermost window counts as well: page_device is
    // 65544. btn_close is already known, which leaves 65545 for txt_device.
    f.File("layout/page.xml", R"(<include><window name="page_device"><text name="btn_close"/>
        <template><text name="txt_device"/></template></window></include>)");

    testsupport::ProcessResult r = f.List();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::pair<std::string, int>> expected = {
        {"_name_start", 65535},  // "_" sorts before every lower-case letter
        {"btn_android", 65538},
        {"btn_close", 65543},    // one identifier for a name used in two layouts
        {"page_device", 65544},
        {"part_caption", 65537},
        {"text_tipText1", 65540},  // upper case sorts before "_"
        {"text_tip_x", 65542},
        {"title_name", 65541},
        {"txt_device", 65545},   // list templates hold elements too
        {"win_borderRight", 65539},
        {"wnd_root", 65536},
    };
    EXPECT_EQ(Parse(r.output), expected) << r.output;

    // Lookups by halves find every entry of the table as the generator orders it.
    std::vector<SOUI::SNamedID> table = ToTable(Parse(r.output));
    SOUI::SApplication::getSingleton().InitXmlNamedID(table.data(), static_cast<int>(table.size()), TRUE);
    for (auto& [name, id] : expected) EXPECT_EQ(SOUI::SApplication::getSingleton().Name2ID(QString::fromStdString(name).toStdWString()), id) << name;
    // Zero is the answer for an unknown name. These two stand in the main layout but outside its
    // root.
    EXPECT_EQ(SOUI::SApplication::getSingleton().Name2ID(L"gs_skin_name"), 0);
    EXPECT_EQ(SOUI::SApplication::getSingleton().Name2ID(L"not_an_element"), 0);
    EXPECT_EQ(SOUI::SApplication::getSingleton().ID2Name(65540), L"text_tipText1");

    // The same table in code-point order of a case-blind or "_"-last sort would
    // hide names from the search: the order is what makes them findable.
    std::vector<SOUI::SNamedID> wrong = table;
    // Ignoring case moves one pair only: "T" now compares as "t", which comes after "_", so
    // text_tip_x lands before text_tipText1. A search by halves that compares code units then
    // turns the wrong way at whichever of the two it meets first.
    std::sort(wrong.begin(), wrong.end(), [](const SOUI::SNamedID& a, const SOUI::SNamedID& b) {
        return QString::fromWCharArray(a.name).compare(QString::fromWCharArray(b.name), Qt::CaseInsensitive) < 0;
    });
    SOUI::SApplication::getSingleton().InitXmlNamedID(wrong.data(), static_cast<int>(wrong.size()), TRUE);
    // Hits are counted instead of expecting each lookup to fail, because most entries are still in
    // their right places.
    int found = 0;
    for (auto& [name, id] : expected)
        found += SOUI::SApplication::getSingleton().Name2ID(QString::fromStdString(name).toStdWString()) == id;
    EXPECT_LT(found, static_cast<int>(expected.size()));
    // The application can be shared with other tests, so the program's own table goes back in
    // place of the spoiled one.
    SOUI::SApplication::getSingleton().InitXmlNamedID(R::kNamedIds, R::kNamedIdCount, TRUE);
}

TEST_F(NamedIdsTest, GeneratorRefusesWhatTheTableCannotHold) {
    // Each layout breaks a single rule, and the message is checked along with the exit code, so a
    // refusal for some other reason does not pass.
    const struct {
        const char* what;
        std::string layout;
        const char* message;
    } cases[] = {
        {"52 characters", "<SOUI><root><text name=\"" + std::string(52, 'a') + "\"/></root></SOUI>", "longer than 51"},
        {"not an identifier", "<SOUI><root><text name=\"btn-close\"/></root></SOUI>", "not an identifier"},
        {"a C++ keyword", "<SOUI><root><text name=\"default\"/></root></SOUI>", "not an identifier"},
        {"broken XML", "<SOUI><root><text name=\"a\"></root></SOUI>", "mismatched tag"},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps files of the previous one out of the run.
        Fixture f;
        f.Index({{"LAYOUT", "XML_MAINWND", "layout/main.xml"}});
        f.File("layout/main.xml", c.layout);
        testsupport::ProcessResult r = f.List();
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    }
    // 51 characters fit; a missing layout file is an error too.
    Fixture ok;
    // The second entry names a file that is never written. The first layout is valid, so the exit
    // code can only come from the missing one.
    ok.Index({{"LAYOUT", "XML_MAINWND", "layout/main.xml"}, {"LAYOUT", "gone", "layout/gone.xml"}});
    ok.File("layout/main.xml", "<SOUI><root><text name=\"" + std::string(51, 'a') + "\"/></root></SOUI>");
    EXPECT_EQ(ok.List().exitCode, 1);
    // Rewriting the index drops the missing entry, while the layout with the 51-character name
    // stays on disk and is now judged alone.
    ok.Index({{"LAYOUT", "XML_MAINWND", "layout/main.xml"}});
    testsupport::ProcessResult r = ok.List();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The table has two rows: _name_start sorts first, and the only name in the layout comes last
    // with the first free identifier.
    EXPECT_EQ(Parse(r.output).back(), std::make_pair(std::string(51, 'a'), 65536));
}

TEST_F(NamedIdsTest, TheProgramsTableIsSortedWithOneIdPerNameAndItsConstantsMatch) {
    ASSERT_GE(R::kNamedIdCount, 1);
    EXPECT_STREQ(R::kNamedIds[0].name, L"_name_start");
    EXPECT_EQ(R::kNamedIds[0].id, 65535);
    EXPECT_EQ(R::id::_name_start, 65535);
    EXPECT_STREQ(R::name::_name_start, L"_name_start");
    std::set<int> ids;
    for (int i = 0; i < R::kNamedIdCount; ++i) {
        // insert reports false for a value already in the set, which is how a repeated identifier
        // shows up.
        EXPECT_TRUE(ids.insert(R::kNamedIds[i].id).second) << R::kNamedIds[i].id;
        if (i > 0) {
            // UTF-16 code-unit order (the names are ASCII: byte order is the same).
            EXPECT_LT(QString::fromWCharArray(R::kNamedIds[i - 1].name).compare(QString::fromWCharArray(R::kNamedIds[i].name), Qt::CaseSensitive), 0);
        }
    }
    // Identifiers run from 65536 without gaps.
    for (int i = 0; i < R::kNamedIdCount - 1; ++i) EXPECT_TRUE(ids.count(65536 + i)) << 65536 + i;
    // The lookups below need the program's table; the application may still hold another one or
    // none at all.
    SOUI::SApplication::getSingleton().InitXmlNamedID(R::kNamedIds, R::kNamedIdCount, TRUE);
    for (int i = 0; i < R::kNamedIdCount; ++i)
        EXPECT_EQ(SOUI::SApplication::getSingleton().Name2ID(R::kNamedIds[i].name), R::kNamedIds[i].id);
    // Resource names by group.
    EXPECT_STREQ(UIRES.UIDEF.XML_INIT, L"UIDEF:XML_INIT");
    EXPECT_STREQ(UIRES.UIDEFGLOBAL.global_theme_style, L"UIDEFGLOBAL:global_theme_style");
    EXPECT_STREQ(UIRES.values.string, L"values:string");
    EXPECT_STREQ(UIRES.ICON.ICON_LOGO, L"ICON:ICON_LOGO");
    EXPECT_STREQ(UIRES.lang.en, L"lang:en");
    EXPECT_STREQ(UIRES.LANGGLOBAL.en, L"LANGGLOBAL:en");
    EXPECT_STREQ(UIRES.XML.SYS_XML_MSGBOX, L"XML:SYS_XML_MSGBOX");
}

}  // namespace
