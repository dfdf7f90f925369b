#include "platform/Signals.h"

#include <gtk/gtk.h>

namespace sorvane::platform::signal_types {

namespace {

// The GType of a C type's name, also when its library has not registered it yet: GtkBuilder
// finds the type's get_type function by the name, as for a class named in a UI file.
GType TypeNamed(const std::string& name) {
    if (name.empty())
        return 0;
    if (const GType type = g_type_from_name(name.c_str()))
        return type;
    static GtkBuilder* const builder = gtk_builder_new();
    return gtk_builder_get_type_from_name(builder, name.c_str());
}

// Whether a value of the signal's type can be passed as the parameter's type, or, for an answer,
// the other way round.
bool Fits(GType given, const Param& p, bool answer) {
    given &= ~G_SIGNAL_TYPE_STATIC_SCOPE;
    if (given == G_TYPE_NONE)
        return p.size == 0;
    if (p.size == 0)
        return false;
    const GType fundamental = G_TYPE_FUNDAMENTAL(given);
    const GType named = TypeNamed(p.name);
    if (p.pointer) {
        switch (fundamental) {
        case G_TYPE_POINTER:
            return true;
        case G_TYPE_OBJECT:
        case G_TYPE_INTERFACE:
        case G_TYPE_BOXED:
        case G_TYPE_PARAM:
        case G_TYPE_VARIANT:
        case G_TYPE_STRING:
            // A struct GLib does not know (GdkEventKey for a GdkEvent) passes on its kind.
            return !named || (answer ? g_type_is_a(named, given) : g_type_is_a(given, named));
        default:
            return false;
        }
    }
    if (named && (G_TYPE_IS_ENUM(named) || G_TYPE_IS_FLAGS(named)))
        return g_type_is_a(given, named);
    switch (fundamental) {
    case G_TYPE_BOOLEAN:
    case G_TYPE_INT:
    case G_TYPE_UINT:
    case G_TYPE_ENUM:
    case G_TYPE_FLAGS:
        return !p.floating && p.size == sizeof(gint);
    case G_TYPE_CHAR:
    case G_TYPE_UCHAR:
        return !p.floating && p.size == 1;
    case G_TYPE_LONG:
    case G_TYPE_ULONG:
        return !p.floating && p.size == sizeof(glong);
    case G_TYPE_INT64:
    case G_TYPE_UINT64:
        return !p.floating && p.size == sizeof(gint64);
    case G_TYPE_FLOAT:
        return p.floating && p.size == sizeof(gfloat);
    case G_TYPE_DOUBLE:
        return p.floating && p.size == sizeof(gdouble);
    default:
        return false;
    }
}

std::string Spelled(const Param& p) {
    return p.size == 0 ? "nothing" : p.name + (p.pointer ? "*" : "");
}

} // namespace

void Check(gpointer object, const char* signal, const Param& answer, const Param* params,
           std::size_t count) {
    const GType type = G_OBJECT_TYPE(object);
    guint id = 0;
    GQuark detail = 0;
    if (!g_signal_parse_name(signal, type, &id, &detail, FALSE))
        g_error("%s has no signal \"%s\"", g_type_name(type), signal);
    GSignalQuery query;
    g_signal_query(id, &query);
    const std::string where = std::string(g_type_name(type)) + "::" + query.signal_name;
    if (query.n_params != count)
        g_error("the handler of %s takes %zu arguments after the instance, where the signal "
                "passes %u",
                where.c_str(), count, query.n_params);
    for (std::size_t i = 0; i < count; ++i)
        if (!Fits(query.param_types[i], params[i], false))
            g_error("the handler of %s takes %s as argument %zu, where the signal passes %s",
                    where.c_str(), Spelled(params[i]).c_str(), i + 1,
                    g_type_name(query.param_types[i] & ~G_SIGNAL_TYPE_STATIC_SCOPE));
    if (!Fits(query.return_type, answer, true))
        g_error("the handler of %s answers %s, where the signal wants %s", where.c_str(),
                Spelled(answer).c_str(), g_type_name(query.return_type));
}

} // namespace sorvane::platform::signal_types
