#pragma once

#include <type_traits>

#include <glib-object.h>

#include "platform/Application.h"

namespace sorvane::platform {

// A GObject signal handled by a member function of the object that connects it, which passes
// itself as the user data and disconnects with g_signal_handlers_disconnect_by_data(object, this).
//
// The member takes the signal's arguments after the emitting instance, as the signal's C handler
// would, and answers what the signal asks: nothing, a bool where the signal wants a gboolean
// (whether the event is handled), or the value itself. An error that escapes it goes to the
// application's error box as for any handler, and the signal then gets the answer of a handler
// that did nothing: FALSE, or null.
template <auto Handler> struct SignalTrampoline;

template <class C, class R, class... Args, R (C::*Handler)(Args...)>
struct SignalTrampoline<Handler> {
    using Class = C;
    using Answer = std::conditional_t<std::is_same_v<R, bool>, gboolean, R>;

    static Answer Call(gpointer /*instance*/, Args... args, gpointer self) {
        if constexpr (std::is_void_v<R>) {
            RunGuarded([&] { (static_cast<C*>(self)->*Handler)(args...); });
        } else {
            Answer answer{};
            RunGuarded([&] { answer = (static_cast<C*>(self)->*Handler)(args...); });
            return answer;
        }
    }
};

// Connects Handler of self to the object's signal, as Connect<&TDownload::HandleFinished>(
// download, "finished", this); G_CONNECT_AFTER runs it after the class's own handler.
template <auto Handler>
gulong Connect(gpointer object, const char* signal, typename SignalTrampoline<Handler>::Class* self,
               GConnectFlags flags = GConnectFlags(0)) {
    return g_signal_connect_data(object, signal, G_CALLBACK(SignalTrampoline<Handler>::Call), self,
                                 nullptr, flags);
}

} // namespace sorvane::platform
