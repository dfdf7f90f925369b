#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include <glib-object.h>

#include "platform/Application.h"

namespace sorvane::platform {

namespace signal_types {

// What a type in a handler's signature stands for, to be held against a signal's GTypes.
struct Param {
    std::string name;     // the C name of the type, or of what it points to
    bool pointer = false; // passed by address
    bool floating = false;
    std::size_t size = 0; // of the value itself; 0 for nothing
};

// GCC and Clang spell the type out in the function's own signature ("[with T = _JSCValue; ...]"),
// a struct by its tag, which GObject's naming rule makes its GType's name after the underscore.
template <class T> std::string NameOf() {
    std::string_view name = __PRETTY_FUNCTION__;
    const auto at = name.find("T = ");
    if (at == std::string_view::npos)
        return {};
    name = name.substr(at + 4);
    name = name.substr(0, name.find_first_of(";]"));
    if (name.starts_with("_"))
        name.remove_prefix(1);
    return std::string(name);
}

template <class T> Param Of() {
    if constexpr (std::is_void_v<T>)
        return {};
    else if constexpr (std::is_pointer_v<T>)
        return {NameOf<std::remove_cv_t<std::remove_pointer_t<T>>>(), true, false, sizeof(T)};
    else
        return {NameOf<T>(), false, std::is_floating_point_v<T>, sizeof(T)};
}

// Ends the program, naming the signal and the handler's parameter, where the handler cannot take
// what the signal passes or answer what it wants. A type that GLib does not know by its C name is
// held against the signal's by kind and size only.
void Check(gpointer object, const char* signal, const Param& answer, const Param* params,
           std::size_t count);

} // namespace signal_types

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

    static void CheckAgainst(gpointer object, const char* signal) {
        const signal_types::Param params[] = {signal_types::Of<Args>()..., {}};
        signal_types::Check(object, signal, signal_types::Of<Answer>(), params, sizeof...(Args));
    }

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
// download, "finished", this); G_CONNECT_AFTER runs it after the class's own handler. A handler
// whose types do not fit the signal's is a mistake of ours: it ends the program at connect time,
// before a call could read its arguments wrong.
template <auto Handler>
gulong Connect(gpointer object, const char* signal, typename SignalTrampoline<Handler>::Class* self,
               GConnectFlags flags = GConnectFlags(0)) {
    SignalTrampoline<Handler>::CheckAgainst(object, signal);
    return g_signal_connect_data(object, signal, G_CALLBACK(SignalTrampoline<Handler>::Call), self,
                                 nullptr, flags);
}

} // namespace sorvane::platform
