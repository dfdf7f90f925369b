#include "ui/Unit1.h"

#include <algorithm>

#include "platform/LayoutClasses.h"
#include "platform/LayoutReader.h"
#include "search/CreditLevels.h"
#include "search/ServerPaths.h"
#include "search/ShopSearch.h"

namespace sorvane::ui {

TForm1* Form1 = nullptr;

WindowPlace FirstPlacement(const TMonitor& monitor) {
    // C++ division truncates toward zero, as the centring wants (-189 / 2 is -94, though on a
    // monitor that small the work area decides). It truncates the offset within the monitor, so
    // the window sits alike on a monitor anywhere.
    const int left = monitor.Left + (monitor.Width - ProductModeWidth) / 2;
    const int top = monitor.Top + (monitor.Height - ProductModeHeight) / 2 - 10;
    // On a monitor too small for the window, the centred window's caption and tabs would lie
    // above the screen or under a panel, where some window managers leave them out of reach.
    return {std::max(left, monitor.WorkareaRect.Left), std::max(top, monitor.WorkareaRect.Top)};
}

namespace {

template <typename T> void Bind(TForm& form, T*& field, const char* name) {
    field = dynamic_cast<T*>(form.FindComponent(name));
    if (!field)
        throw LayoutError(std::string("layout: the window needs ") + name + " of its class");
}

} // namespace

TForm1::TForm1(TEngineContext& engine, SorvaneHosts hosts, unsigned firstPlacementWait)
    : TForm("Form1"), m_hosts(std::move(hosts)) {
    auto notify = [this](void (TForm1::*handler)(TObject*)) {
        return std::any(
            TNotifyEvent([this, handler](TObject* sender) { (this->*handler)(sender); }));
    };
    const LayoutHandlers handlers = {
        {"FormCreate", notify(&TForm1::FormCreate)},
        {"m_webDocumentComplete",
         std::any(TWebBrowserDocumentComplete(
             [this](TObject* sender, WebKitWebView* disp, const std::string& url) {
                 m_webDocumentComplete(sender, disp, url);
             }))},
        {"Label1MouseLeave", notify(&TForm1::Label1MouseLeave)},
        {"Label1MouseEnter", notify(&TForm1::Label1MouseEnter)},
        {"Label1Click", notify(&TForm1::Label1Click)},
        {"Label2Click", notify(&TForm1::Label2Click)},
        {"Button1Click", notify(&TForm1::Button1Click)},
        {"FormShortCut", notify(&TForm1::FormShortCut)},
    };
    LayoutClasses classes = StandardClasses();
    classes.Add<TWebBrowser>("TWebBrowser").Add<TRestrictedWebBrowser>("TRestrictedWebBrowser");
    LoadLayout(*this, "/org/sorvane/ui/Unit1.layout", classes, handlers);

    Bind(*this, SkinData1, "SkinData1");
    Bind(*this, Panel1, "Panel1");
    Bind(*this, Label1, "Label1");
    Bind(*this, Label2, "Label2");
    Bind(*this, Panel2, "Panel2");
    Bind(*this, m_web, "m_web");
    Bind(*this, ImageList2, "ImageList2");
    Bind(*this, Panel3, "Panel3");
    Bind(*this, bsSkinStdLabel1, "bsSkinStdLabel1");
    Bind(*this, m_key, "m_key");
    Bind(*this, bsSkinStdLabel2, "bsSkinStdLabel2");
    Bind(*this, m_sc, "m_sc");
    Bind(*this, bsSkinStdLabel3, "bsSkinStdLabel3");
    Bind(*this, m_ec, "m_ec");
    Bind(*this, Button1, "Button1");
    Bind(*this, m_web2, "m_web2");
    m_web->SetEngineContext(engine);
    m_web2->SetEngineContext(engine);

    // For screen readers: the keyword box is known by its caption, a level by its name.
    bsSkinStdLabel1->SetFocusControl(m_key);
    for (TComboBoxEx* picker : {m_sc, m_ec})
        for (int level = 0; level < static_cast<int>(sorvane::CreditLevelCount); ++level)
            picker->SetItemAccessibleName(level, std::string(sorvane::CreditLevelName(level)));

    // The wait for the start page counts from the window's creation.
    auto timer = std::make_unique<TTimer>("Timer1");
    Timer1 = timer.get();
    Adopt(std::move(timer));
    Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
    Timer1->SetInterval(firstPlacementWait);

    // The grace for the rest of the start page, from when its own content shows.
    auto grace = std::make_unique<TTimer>("Timer2");
    Timer2 = grace.get();
    Adopt(std::move(grace));
    Timer2->SetEnabled(false);
    Timer2->OnTimer = [this](TObject* sender) { Timer2Timer(sender); };
    Timer2->SetInterval(FirstPlacementGrace);
    m_web->OnDocumentDrawn = [this](TObject* sender) { m_webDocumentDrawn(sender); };
    m_web2->OnNavigateComplete2 = [this](TObject* sender, WebKitWebView* disp,
                                         const std::string& url) {
        m_web2NavigateComplete2(sender, disp, url);
    };

    DoCreate();
}

std::string TForm1::StartPageUrl() const {
    return "http://" + m_hosts.start + sorvane::StartPagePath;
}

void TForm1::FormCreate(TObject*) {
    m_sc->SetItemIndex(0);
    m_ec->SetItemIndex(static_cast<int>(sorvane::CreditLevelCount) - 1);
    m_web->Navigate(StartPageUrl());
}

void TForm1::m_webDocumentComplete(TObject*, WebKitWebView*, const std::string&) {
    Timer1->SetEnabled(false);
    const TMonitor primary = Screen->PrimaryMonitor();
    if (Top() >= primary.Top)
        return;
    SetWidth(ProductModeWidth);
    SetHeight(ProductModeHeight);
    const WindowPlace place = FirstPlacement(primary);
    SetLeft(place.Left);
    SetTop(place.Top);
    Panel2->SetAlign(alClient);
}

void TForm1::Timer1Timer(TObject*) {
    // No start page has completed in time: the window is placed over the page, which goes on
    // loading in view.
    Timer1->SetEnabled(false);
    m_webDocumentComplete(m_web, nullptr, "");
}

void TForm1::m_webDocumentDrawn(TObject*) {
    // The start page shows its own content and waits only for sub-resources: the window is
    // placed when the page completes or when the grace is over, whichever comes first. Timer1
    // runs until the first placement.
    if (Timer1->Enabled() && !Timer2->Enabled())
        Timer2->SetEnabled(true);
}

void TForm1::Timer2Timer(TObject*) {
    Timer2->SetEnabled(false);
    if (Timer1->Enabled())
        m_webDocumentComplete(m_web, nullptr, "");
}

void TForm1::Label1MouseLeave(TObject* Sender) {
    TLabel* label = As<TLabel>(Sender);
    if (label->HelpContext() != 0)
        return;
    label->Font().SetColor(TabNormalColor);
    label->Font().SetStyle({});
}

void TForm1::Label1MouseEnter(TObject* Sender) {
    TLabel* label = As<TLabel>(Sender);
    label->Font().SetColor(TabHighlightColor);
    label->Font().SetStyle({fsUnderline});
}

void TForm1::Label1Click(TObject*) {
    Panel2->Show();
    Panel3->Hide();
    SetWidth(ProductModeWidth);
    SetHeight(ProductModeHeight);
    Label1->SetHelpContext(1);
    Label2->SetHelpContext(0);
    Label2->Font().SetStyle({});
    Label2->Font().SetColor(TabNormalColor);
}

void TForm1::Label2Click(TObject*) {
    if (!m_shopLoaded) {
        m_shopLoaded = true;
        Button1Click(nullptr);
    }
    Panel3->Show();
    Panel2->Hide();
    SetWidth(ShopModeWidth);
    SetHeight(ShopModeHeight);
    Label1->SetHelpContext(0);
    Label2->SetHelpContext(1);
    Label1->Font().SetStyle({});
    Label1->Font().SetColor(TabNormalColor);
}

// The window's shortcuts (Ctrl+Tab, Ctrl+Page Down, Ctrl+Shift+Tab, Ctrl+Page Up): with two
// modes, each goes to the other one, as a click on its tab does.
void TForm1::FormShortCut(TObject*) {
    TLabel* other = Label1->HelpContext() != 0 ? Label2 : Label1;
    other->Activate();
}

void TForm1::Button1Click(TObject*) {
    // A click on the button has taken the focus and committed it already; a screen reader's
    // press may leave the focus in the box.
    m_key->CommitComposition();
    const std::string keyword = m_key->Text();
    if (m_sc->ItemIndex() > m_ec->ItemIndex()) {
        const int lower = m_sc->ItemIndex(), upper = m_ec->ItemIndex();
        m_sc->SetItemIndex(upper);
        m_ec->SetItemIndex(lower);
    }
    const std::string url =
        sorvane::ShopSearchUrl(m_hosts.search, keyword, sorvane::CreditLevelCode(m_sc->ItemIndex()),
                               sorvane::CreditLevelCode(m_ec->ItemIndex()));
    m_web2->Navigate(url);
    // The search goes on in the background; the pointer says so until its page starts to show.
    Button1->SetCursor(crAppStart);
    m_web2->SetCursor(crAppStart);
}

void TForm1::m_web2NavigateComplete2(TObject*, WebKitWebView*, const std::string&) {
    Button1->SetCursor(crDefault);
    m_web2->SetCursor(crDefault);
}

} // namespace sorvane::ui
