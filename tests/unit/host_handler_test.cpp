// The start view's answers to the engine's host questions, and the window messages that key
// events become, without a display.

#include <functional>

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "browser/RBrowser.h"

using namespace sorvane::browser;
using namespace sorvane::browser::host;

namespace {

// The published values, written out so that a wrong constant in our declaration shows.
constexpr HRESULT Ok = 0, False = 1, NotImpl = static_cast<HRESULT>(0x80004001u);

// Stand-ins for the engine's objects: the host only passes them on or ignores them.
template <typename T> T* Fake(std::uintptr_t address) {
    return reinterpret_cast<T*>(address);
}

class HostAnswers : public testing::Test {
protected:
    static void SetUpTestSuite() { Gtk::Main::init_gtkmm_internals(); }

    TRestrictedWebBrowser browser{"m_web"};
    IDocHostUIHandler& host = browser;
};

// A call with its arguments; out is the out pointer to hand over (null for none), ignored by
// the methods that have none.
struct AnswerCase {
    const char* method;
    std::function<HRESULT(IDocHostUIHandler&, void** out)> call;
    HRESULT result;
    bool hasOut;
};

const AnswerCase Answers[] = {
    {"ShowContextMenu",
     [](IDocHostUIHandler& h, void**) {
         POINT where{120, 340};
         return h.ShowContextMenu(5, &where, Fake<IUnknown>(0x10), Fake<IDispatch>(0x20));
     },
     Ok, false},
    {"ShowUI",
     [](IDocHostUIHandler& h, void**) {
         return h.ShowUI(1, Fake<IOleInPlaceActiveObject>(0x10), Fake<IOleCommandTarget>(0x20),
                         Fake<IOleInPlaceFrame>(0x30), Fake<IOleInPlaceUIWindow>(0x40));
     },
     Ok, false},
    {"HideUI", [](IDocHostUIHandler& h, void**) { return h.HideUI(); }, Ok, false},
    {"UpdateUI", [](IDocHostUIHandler& h, void**) { return h.UpdateUI(); }, Ok, false},
    {"EnableModeless(false)", [](IDocHostUIHandler& h, void**) { return h.EnableModeless(false); },
     Ok, false},
    {"EnableModeless(true)", [](IDocHostUIHandler& h, void**) { return h.EnableModeless(true); },
     Ok, false},
    {"OnDocWindowActivate",
     [](IDocHostUIHandler& h, void**) { return h.OnDocWindowActivate(true); }, Ok, false},
    {"OnFrameWindowActivate",
     [](IDocHostUIHandler& h, void**) { return h.OnFrameWindowActivate(false); }, Ok, false},
    {"ResizeBorder",
     [](IDocHostUIHandler& h, void**) {
         const RECT border{0, 0, 983, 633};
         return h.ResizeBorder(&border, Fake<IOleInPlaceUIWindow>(0x10), true);
     },
     Ok, false},
    {"GetOptionKeyPath",
     [](IDocHostUIHandler& h, void** out) {
         return h.GetOptionKeyPath(reinterpret_cast<OLECHAR**>(out), 0);
     },
     False, true},
    {"GetDropTarget",
     [](IDocHostUIHandler& h, void** out) {
         return h.GetDropTarget(Fake<IDropTarget>(0x10), reinterpret_cast<IDropTarget**>(out));
     },
     NotImpl, true},
    {"GetExternal",
     [](IDocHostUIHandler& h, void** out) {
         return h.GetExternal(reinterpret_cast<IDispatch**>(out));
     },
     False, true},
    {"TranslateUrl",
     [](IDocHostUIHandler& h, void** out) {
         return h.TranslateUrl(0, u"http://127.0.0.1/index2.html",
                               reinterpret_cast<OLECHAR**>(out));
     },
     False, true},
    {"FilterDataObject",
     [](IDocHostUIHandler& h, void** out) {
         return h.FilterDataObject(Fake<IDataObject>(0x10), reinterpret_cast<IDataObject**>(out));
     },
     False, true},
    // GetHostInfo and TranslateAccelerator look at their arguments; they have tests of their own.
};

TEST_F(HostAnswers, EveryAnswerIsConstantAndNullsOnlyTheOutPointersGiven) {
    void* const marker = Fake<void>(0xA5A5A5A5);
    for (const AnswerCase& c : Answers) {
        SCOPED_TRACE(c.method);
        // Twice with a filled out pointer: the answer does not depend on an earlier call.
        for (int round = 0; round < 2; ++round) {
            void* out = marker;
            EXPECT_EQ(c.call(host, &out), c.result);
            EXPECT_EQ(out, c.hasOut ? nullptr : marker);
        }
        EXPECT_EQ(c.call(host, nullptr), c.result);
    }
}

TEST_F(HostAnswers, ContextMenuOfEveryKindIsTheHostsOwn) {
    for (DWORD kind : {0u, 1u, 2u, 3u, 4u, 5u, 0x1000u}) {
        POINT where{-5, 99999};
        EXPECT_EQ(host.ShowContextMenu(kind, &where, nullptr, nullptr), Ok) << kind;
        EXPECT_EQ(host.ShowContextMenu(kind, nullptr, nullptr, nullptr), Ok) << kind;
        EXPECT_EQ(where.x, -5);
        EXPECT_EQ(where.y, 99999);
    }
}

TEST_F(HostAnswers, HostInfoWritesTheFirstThreeFieldsOnly) {
    OLECHAR css[] = u"body{}";
    OLECHAR ns[] = u"ns";
    for (std::uint32_t size : {0u, 12u, std::uint32_t(sizeof(DOCHOSTUIINFO)), 0xFFFFFFFFu}) {
        DOCHOSTUIINFO info{size, 0xFFFFFFFF, 0xDDDDDDDD, css, ns};
        EXPECT_EQ(host.GetHostInfo(&info), Ok);
        EXPECT_EQ(info.cbSize, 12u) << "was " << size;
        // No 3-D border, no scroll bars, themed controls, and nothing else.
        EXPECT_EQ(info.dwFlags, 0x4000Cu);
        EXPECT_EQ(info.dwDoubleClick, 0u);
        EXPECT_EQ(info.pchHostCss, css);
        EXPECT_EQ(info.pchHostNS, ns);
    }
    // The flag names say the same.
    EXPECT_EQ(DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME, 0x4000Cu);
    EXPECT_EQ(DOCHOSTUIDBLCLK_DEFAULT, 0u);
}

// Only the kind and the key code count: not the key's other bits, nor the command group or id.
TEST_F(HostAnswers, AcceleratorTakesOnlyTheF5KeyDown) {
    const struct {
        MSG msg;
        HRESULT result;
    } cases[] = {
        {{0x100, 0x74, 0x003F0001}, Ok},    // F5 down
        {{0x100, 0x74, 0x403F0001}, Ok},    // F5 held, repeating
        {{0x100, 0x74, 0}, Ok},             // whatever the key's other bits
        {{0x101, 0x74, 0xC03F0001}, False}, // F5 up
        {{0x104, 0x74, 0x203F0001}, False}, // Alt+F5
        {{0x105, 0x74, 0xE03F0001}, False}, // Alt+F5 up
        {{0x102, 0x74, 0x00140001}, False}, // the character 't', whose code is F5's
        {{0x100, 0x73, 0x003E0001}, False}, // F4
        {{0x100, 0x75, 0x00400001}, False}, // F6
        {{0x100, 0x0D, 0x001C0001}, False}, // Return
        {{0x100, 0x41, 0x001E0001}, False}, // A
        {{0x200, 0x74, 0}, False},          // a mouse move
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.msg.message << " " << c.msg.wParam);
        EXPECT_EQ(host.TranslateAccelerator(&c.msg, nullptr, 0), c.result);
        EXPECT_EQ(host.TranslateAccelerator(&c.msg, Fake<GUID>(0x10), 0x8001), c.result);
    }
}

// A GDK key event as the view receives it, built by hand.
GdkEventKey KeyEvent(GdkEventType type, guint keyval, guint state, guint16 hardware = 71) {
    GdkEventKey event{};
    event.type = type;
    event.keyval = keyval;
    event.state = state;
    event.hardware_keycode = hardware;
    event.time = 1234;
    return event;
}

// Each key event becomes a window message, and the start view's host answers that message.
TEST_F(HostAnswers, KeyEventsBecomeWindowMessagesAndOnlyF5PressesAreTaken) {
    constexpr GdkEventType Press = GDK_KEY_PRESS, Release = GDK_KEY_RELEASE;
    const struct {
        const char* what;
        GdkEventType type;
        guint keyval, state;
        UINT message;
        WPARAM wParam;
        HRESULT answer;
    } cases[] = {
        {"F5", Press, GDK_KEY_F5, 0, 0x100, 0x74, Ok},
        {"F5 up", Release, GDK_KEY_F5, 0, 0x101, 0x74, False},
        {"Ctrl+F5", Press, GDK_KEY_F5, GDK_CONTROL_MASK, 0x100, 0x74, Ok},
        {"Shift+F5", Press, GDK_KEY_F5, GDK_SHIFT_MASK, 0x100, 0x74, Ok},
        {"Ctrl+Shift+F5", Press, GDK_KEY_F5, GDK_CONTROL_MASK | GDK_SHIFT_MASK, 0x100, 0x74, Ok},
        {"F5 with Num Lock", Press, GDK_KEY_F5, GDK_MOD2_MASK, 0x100, 0x74, Ok},
        {"Alt+F5", Press, GDK_KEY_F5, GDK_MOD1_MASK, 0x104, 0x74, False},
        {"Alt+F5 up", Release, GDK_KEY_F5, GDK_MOD1_MASK, 0x105, 0x74, False},
        {"Ctrl+Alt+F5", Press, GDK_KEY_F5, GDK_CONTROL_MASK | GDK_MOD1_MASK, 0x104, 0x74, False},
        {"Alt itself", Press, GDK_KEY_Alt_L, 0, 0x104, 0x12, False},
        {"Alt itself up", Release, GDK_KEY_Alt_L, GDK_MOD1_MASK, 0x105, 0x12, False},
        {"F1", Press, GDK_KEY_F1, 0, 0x100, 0x70, False},
        {"F4", Press, GDK_KEY_F4, 0, 0x100, 0x73, False},
        {"F6", Press, GDK_KEY_F6, 0, 0x100, 0x75, False},
        {"F12", Press, GDK_KEY_F12, 0, 0x100, 0x7B, False},
        {"a", Press, GDK_KEY_a, 0, 0x100, 'A', False},
        {"A", Press, GDK_KEY_A, GDK_SHIFT_MASK, 0x100, 'A', False},
        {"z up", Release, GDK_KEY_z, 0, 0x101, 'Z', False},
        {"Ctrl+r", Press, GDK_KEY_r, GDK_CONTROL_MASK, 0x100, 'R', False},
        {"Alt+d", Press, GDK_KEY_d, GDK_MOD1_MASK, 0x104, 'D', False},
        {"t", Press, GDK_KEY_t, 0, 0x100, 'T', False}, // not 0x74, which is F5
        {"0", Press, GDK_KEY_0, 0, 0x100, '0', False},
        {"9", Press, GDK_KEY_9, 0, 0x100, '9', False},
        {"keypad 5", Press, GDK_KEY_KP_5, GDK_MOD2_MASK, 0x100, 0x65, False},
        {"Return", Press, GDK_KEY_Return, 0, 0x100, 0x0D, False},
        {"keypad Enter", Press, GDK_KEY_KP_Enter, 0, 0x100, 0x0D, False},
        {"Back Space", Press, GDK_KEY_BackSpace, 0, 0x100, 0x08, False},
        {"Tab", Press, GDK_KEY_Tab, 0, 0x100, 0x09, False},
        {"Shift+Tab", Press, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, 0x100, 0x09, False},
        {"Escape", Press, GDK_KEY_Escape, 0, 0x100, 0x1B, False},
        {"space", Press, GDK_KEY_space, 0, 0x100, 0x20, False},
        {"Left", Press, GDK_KEY_Left, 0, 0x100, 0x25, False},
        {"Delete", Press, GDK_KEY_Delete, 0, 0x100, 0x2E, False},
        {"Menu", Press, GDK_KEY_Menu, 0, 0x100, 0x5D, False},
        {"Shift+F10", Press, GDK_KEY_F10, GDK_SHIFT_MASK, 0x100, 0x79, False},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GdkEventKey event = KeyEvent(c.type, c.keyval, c.state);
        const MSG msg = KeyEventMessage(event);
        EXPECT_EQ(msg.message, c.message);
        EXPECT_EQ(msg.wParam, c.wParam);
        EXPECT_EQ(host.TranslateAccelerator(&msg, nullptr, 0), c.answer);
    }
}

} // namespace
