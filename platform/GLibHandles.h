#pragma once

// Owning handles for GLib's C objects, and the one way a GError becomes an exception. Display-free:
// GLib and GObject only.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace sorvane::glib {

// Frees with the C library's own function; a null handle frees nothing.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};

using String = std::unique_ptr<gchar, Deleter<g_free>>;
using Strv = std::unique_ptr<gchar*, Deleter<g_strfreev>>;
using Error = std::unique_ptr<GError, Deleter<g_error_free>>;
using KeyFile = std::unique_ptr<GKeyFile, Deleter<g_key_file_free>>;
// A GObject that we hold one reference to.
template <class T>
using Object = std::unique_ptr<T, Deleter<g_object_unref>>;

// A string that GLib gave us to free, as a std::string; null is empty.
inline std::string Take(gchar* text) {
    const String held(text);
    return held ? std::string(held.get()) : std::string();
}

// Throws Exception(prefix + the error's message) when there is an error, and frees it.
template <class Exception = std::runtime_error>
void ThrowIf(GError* error, const std::string& prefix = {}) {
    const Error held(error);
    if (held)
        throw Exception(prefix + held->message);
}

} // namespace sorvane::glib
