/*
 * Turns a GDK key event into the Windows-style message that stands for it. The key's symbol gives
 * wParam through a lookup, while the event's type and Alt state choose the message and the upper
 * bits of lParam. Nothing is kept between calls, so each message depends on its event alone.
 */
#include "browser/KeyEventMessage.h"

namespace sorvane::browser {

using namespace host;

namespace {

WPARAM VirtualKey(guint keyval) {
    // Letters are folded to upper case first, so a and A both give 'A', whatever Shift or Caps
    // Lock did to the symbol.
    const guint upper = gdk_keyval_to_upper(keyval);
    if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z)
        return 'A' + (upper - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return 0x70 + (keyval - GDK_KEY_F1);
    // Keypad digits have codes apart from the top row's: keypad 5 gives 0x65, the other 5 gives
    // 0x35.
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return 0x60 + (keyval - GDK_KEY_KP_0);
    switch (keyval) {
    case GDK_KEY_BackSpace:
        return 0x08;
    // GDK usually reports Shift+Tab as ISO_Left_Tab; both are the same key here.
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return 0x09;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return 0x0D;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return 0x10;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return 0x11;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
        return 0x12;
    case GDK_KEY_Pause:
        return 0x13;
    case GDK_KEY_Caps_Lock:
        return 0x14;
    case GDK_KEY_Escape:
        return 0x1B;
    case GDK_KEY_space:
        return 0x20;
    case GDK_KEY_Page_Up:
        return 0x21;
    case GDK_KEY_Page_Down:
        return 0x22;
    case GDK_KEY_End:
        return 0x23;
    case GDK_KEY_Home:
        return 0x24;
    case GDK_KEY_Left:
        return 0x25;
    case GDK_KEY_Up:
        return 0x26;
    case GDK_KEY_Right:
        return 0x27;
    case GDK_KEY_Down:
        return 0x28;
    case GDK_KEY_Insert:
        return 0x2D;
    case GDK_KEY_Delete:
        return 0x2E;
    case GDK_KEY_Menu:
        return 0x5D;
    case GDK_KEY_KP_Multiply:
        return 0x6A;
    case GDK_KEY_KP_Add:
        return 0x6B;
    case GDK_KEY_KP_Subtract:
        return 0x6D;
    case GDK_KEY_KP_Decimal:
        return 0x6E;
    case GDK_KEY_KP_Divide:
        return 0x6F;
    // A key without an entry gives 0, and its message is still built, with wParam 0.
    default:
        return 0;
    }
}

} // namespace

MSG KeyEventMessage(const GdkEventKey& event) {
    const bool down = event.type == GDK_KEY_PRESS;
    // X reports the modifiers as they were before the event, so Alt's own press would not count
    // as Alt held; the system forms begin with it.
    const bool alt = (event.state & GDK_MOD1_MASK) != 0 || event.keyval == GDK_KEY_Alt_L ||
                     event.keyval == GDK_KEY_Alt_R;
    // Fields not set below stay zero.
    MSG msg{};
    msg.message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    msg.wParam = VirtualKey(event.keyval);
    // Repeat count 1, the hardware code as scan code, the context and transition bits.
    LPARAM lParam = 1 | (static_cast<LPARAM>(event.hardware_keycode & 0xff) << 16);
    if (alt)
        lParam |= LPARAM(1) << 29;
    // Sets bits 30 and 31 together: the key was down before and is now going up. Releasing
    // hardware code 0x29 without Alt gives 0xC0290001 in the low 32 bits.
    if (!down)
        lParam |= LPARAM(3) << 30;
    msg.lParam = lParam;
    return msg;
}

} // namespace sorvane::browser
