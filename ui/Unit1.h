#pragma once

#include <string>

#include "browser/RBrowser.h"
#include "browser/WebBrowser.h"
#include "platform/ComboBoxEx.h"
#include "platform/Controls.h"
#include "platform/Form.h"
#include "platform/Skin.h"
#include "platform/Timer.h"

namespace sorvane::ui {

// The window is written in the component vocabulary, as its designer wrote it.
using namespace sorvane::platform;
using namespace sorvane::browser;
using namespace sorvane::browser::host;

// The two servers the window talks to, each a host or host:port.
struct SorvaneHosts {
    std::string start;
    std::string search;
};
// The pair built into the program.
SorvaneHosts BuiltinHosts();

// Outer window sizes of the two modes, set in code and never rescaled.
inline constexpr int ProductModeWidth = 989, ProductModeHeight = 685;
inline constexpr int ShopModeWidth = 521, ShopModeHeight = 467;

// Tab colours: the highlight and the normal link colour, as the layout stores them too.
inline constexpr TColor TabHighlightColor = 0x0348DC;
inline constexpr TColor TabNormalColor = 0xFF6500;

// Where the first placement puts the window on the given monitor: centred across, ten pixels
// above the middle, with division truncating toward zero, from the monitor's own top-left corner;
// but where that puts its top or left edge outside the monitor's work area, that edge goes on the
// work area's.
struct WindowPlace {
    int Left, Top;
    bool operator==(const WindowPlace&) const = default;
};
WindowPlace FirstPlacement(const TMonitor& monitor);

// How long, in milliseconds, the window stays unseen waiting for the start page: a page that
// never completes (a challenge, a trickle, a huge page) must not hide the program for good.
inline constexpr unsigned FirstPlacementWait = 10000;
// How long, in milliseconds, the window waits for the rest of the start page once the page's own
// content shows: a picture or a script from an origin that the network drops (an ad, a tracker)
// must not hold the window back until the wait above is over.
inline constexpr unsigned FirstPlacementGrace = 1000;

// The shopping-guide window: product search shows the start page; shop search has the keyword
// box, the two credit pickers and the search button over the result page.
class TForm1 : public TForm {
public:
    // The engine for the two browsers outlives the window. The wait is the program's constant;
    // tests shorten it.
    explicit TForm1(TEngineContext& engine, SorvaneHosts hosts = BuiltinHosts(),
                    unsigned firstPlacementWait = FirstPlacementWait);
    const char* ClassName() const override { return "TForm1"; }

    TSkinData* SkinData1 = nullptr;
    TPanel* Panel1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TPanel* Panel2 = nullptr;
    TRestrictedWebBrowser* m_web = nullptr;
    TImageList* ImageList2 = nullptr;
    TPanel* Panel3 = nullptr;
    TbsSkinStdLabel* bsSkinStdLabel1 = nullptr;
    TEdit* m_key = nullptr;
    TbsSkinStdLabel* bsSkinStdLabel2 = nullptr;
    TComboBoxEx* m_sc = nullptr;
    TbsSkinStdLabel* bsSkinStdLabel3 = nullptr;
    TComboBoxEx* m_ec = nullptr;
    TButton* Button1 = nullptr;
    TWebBrowser* m_web2 = nullptr;
    TTimer* Timer1 = nullptr;
    TTimer* Timer2 = nullptr;

    void FormCreate(TObject* Sender);
    void m_webDocumentComplete(TObject* ASender, WebKitWebView* pDisp, const std::string& URL);
    void Label1MouseLeave(TObject* Sender);
    void Label1MouseEnter(TObject* Sender);
    void Label1Click(TObject* Sender);
    void Label2Click(TObject* Sender);
    void Button1Click(TObject* Sender);
    void FormShortCut(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void m_webDocumentDrawn(TObject* Sender);
    void Timer2Timer(TObject* Sender);
    void m_web2NavigateComplete2(TObject* ASender, WebKitWebView* pDisp, const std::string& URL);

    bool ShopLoaded() const { return m_shopLoaded; }
    const SorvaneHosts& Hosts() const { return m_hosts; }
    std::string StartPageUrl() const;

private:
    SorvaneHosts m_hosts;
    bool m_shopLoaded = false;
};

extern TForm1* Form1;

} // namespace sorvane::ui
