// The stored-layout reader on real components: what it builds, and how it refuses a broken
// layout, naming the group and key, without leaving half of it behind.

#include <gtest/gtest.h>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Form.h"
#include "platform/LayoutClasses.h"
#include "platform/LayoutReader.h"

using namespace sorvane::platform;

namespace {

// The name given to the base constructor and the string from ClassName match the [Form9] group and
// its Class line in Good; the TForm1 case below breaks that match and must be refused.
class TTestForm : public TForm {
public:
    TTestForm() : TForm("Form9") {}
    const char* ClassName() const override { return "TTestForm"; }
};

// The broken cases are cut from this text by exact fragments such as "Left=4" or "Parent=Form9\n",
// so editing a line here can mean editing the cases too.
constexpr const char* Good = R"([Form9]
Class=TTestForm
Caption=Test
ClientWidth=200
ClientHeight=100
OnCreate=Created

[Strip]
Class=TPanel
Parent=Form9
Height=20
Align=alTop

[Tab]
Class=TLabel
Parent=Strip
Left=4
Top=2
Width=40
Height=13
Caption=商品
Font.Color=215260
Font.Style=fsUnderline
OnClick=Clicked
)";

class LayoutReader : public testing::Test {
protected:
    static void SetUpTestSuite() { Application->Initialize(); }

    // Each std::any holds a TNotifyEvent except the last, an int, which is there to be bound to
    // OnClick and refused. The lambdas capture the fixture, so they must not be called after it is
    // gone.
    LayoutHandlers handlers{
        {"Created", std::any(TNotifyEvent([this](TObject*) { ++created; }))},
        {"Clicked", std::any(TNotifyEvent([this](TObject*) { ++clicked; }))},
        {"NotANotify", std::any(42)},
    };
    int created = 0, clicked = 0;
};

TEST_F(LayoutReader, BuildsTheComponentsWithTheirParentsPropertiesAndEvents) {
    TTestForm form;
    LoadLayoutText(form, "good", Good, StandardClasses(), handlers);
    ASSERT_EQ(form.Components().size(), 2u);
    auto strip = dynamic_cast<TPanel*>(form.FindComponent("Strip"));
    auto tab = dynamic_cast<TLabel*>(form.FindComponent("Tab"));
    // A cast gives null when the component is of another class, so this checks the classes too and
    // guards the dereferences below.
    ASSERT_TRUE(strip && tab);
    EXPECT_EQ(strip->Parent(), &form);
    EXPECT_EQ(tab->Parent(), strip);
    EXPECT_EQ(form.Caption(), "Test");
    EXPECT_EQ(form.ClientWidth(), 200);
    // The stored 200 is the inside width; the form's own width adds the frame to it.
    EXPECT_EQ(form.Width(), 200 + TForm::FrameWidth);
    EXPECT_EQ(tab->Caption(), "商品");
    EXPECT_EQ(tab->Font().Color(), 215260);
    EXPECT_EQ(tab->Font().Style(), TFontStyles{fsUnderline});
    ASSERT_TRUE(form.OnCreate && tab->OnClick);
    // Calling each event once tells the two apart: had both been bound to Clicked, created would
    // stay 0 and clicked would reach 2.
    form.OnCreate(&form);
    tab->OnClick(tab);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(clicked, 1);
}

TEST_F(LayoutReader, RefusesABrokenLayoutNamingWhatIsBroken) {
    // Changes the first occurrence only, in a copy. A fragment that is not found gives npos, and
    // std::string::replace then throws std::out_of_range.
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string good = Good;
    // The message need only occur somewhere in the error text, so some entries give just its
    // start.
    const struct {
        std::string layout;
        const char* message;
    } cases[] = {
        {replace(good, "Class=TLabel", "Class=TLable"), "[Tab] Class: unknown class TLable"},
        {replace(good, "Caption=商品", "Capton=商品"), "[Tab] Capton: unknown property of TLabel"},
        {replace(good, "Parent=Strip", "Parent=Strop"), "[Tab] Parent: unknown parent Strop"},
        {replace(good, "OnClick=Clicked", "OnClick=Clack"), "[Tab] OnClick: unknown handler Clack"},
        {replace(good, "OnClick=Clicked", "OnClick=NotANotify"), "[Tab] OnClick: "},
        {replace(good, "OnClick=Clicked", "OnHover=Clicked"), "[Tab] OnHover: unknown event"},
        {replace(good, "Align=alTop", "Align=alBottom"),
         "[Strip] Align: unknown value \"alBottom\""},
        {replace(good, "Left=4", "Left=four"), "[Tab] Left: \"four\" is not a whole number"},
        {replace(good, "Font.Style=fsUnderline", "Font.Style=fsWavy"),
         "[Tab] Font.Style: unknown font style fsWavy"},
        {replace(good, "Class=TTestForm", "Class=TForm1"), "[Form9] Class: the form is of class"},
        {replace(good, "Parent=Form9\n", ""), "[Strip]: a control needs a Parent"},
        {replace(good, "[Tab]", "[Strip]"), "[Strip]"},
        // A stored value the window does not use is still read as what it is, and only where
        // the class has it.
        {replace(good, "Caption=商品", "Caption=商品\nShowHint=perhaps"),
         "[Tab] ShowHint: \"perhaps\" is neither true nor false"},
        {replace(good, "Caption=商品", "Caption=商品\nImeName=pinyin"),
         "[Tab] ImeName: unknown property of TLabel"},
    };
    for (const auto& c : cases) {
        // A new form for each case keeps the leftovers of one failed load out of the next check.
        TTestForm form;
        try {
            LoadLayoutText(form, "broken", c.layout, StandardClasses(), handlers);
            ADD_FAILURE() << "loaded: " << c.message;
        } catch (const LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << e.what() << "\n  expected: " << c.message;
        }
        // Many cases break [Tab], which follows a sound [Strip], so a panel built before the error
        // must be gone both as a component and as a control.
        EXPECT_TRUE(form.Components().empty()) << c.message;
        EXPECT_TRUE(form.Controls().empty()) << c.message;
    }
}

} // namespace
