#include "browser/EngineMessages.h"

#include <cctype>
#include <optional>
#include <vector>

#include <libintl.h>

#include "platform/GLibHandles.h"

namespace sorvane::browser {

namespace glib = sorvane::glib;

namespace {

// The catalogues of the engine and of the libraries below it, the engine's own first; each of
// them has its messages in UTF-8.
constexpr const char* EngineDomains[] = {"WebKitGTK-4.1", "libsoup-3.0", "glib-networking",
                                         "glib20"};
// The C library's (strerror, gai_strerror), which come in the locale's character set.
constexpr const char* SystemDomain = "libc";

// GLib's messages that say what failed and then why; the reason is their last %s or, where the
// reason follows, what comes after them.
struct Wrapper {
    const char* format;
    bool reasonFollows;
};
constexpr Wrapper Wrappers[] = {
    {"Could not connect to %s: ", true},
    {"Could not connect: ", true},
    {"Could not connect to proxy server %s: ", true},
    {"Error resolving “%s”: %s", false},
    {"Error receiving data: %s", false},
    {"Error sending data: %s", false},
};

std::optional<std::string> Lookup(const char* domain, const std::string& message) {
    static const bool bound = [] {
        for (const char* d : EngineDomains)
            bind_textdomain_codeset(d, "UTF-8");
        return true;
    }();
    (void)bound;
    const char* said = dgettext(domain, message.c_str());
    if (said == message.c_str())
        return std::nullopt;
    if (domain != SystemDomain || g_get_charset(nullptr))
        return std::string(said);
    const glib::String utf8(g_locale_to_utf8(said, -1, nullptr, nullptr, nullptr));
    return utf8 ? std::optional<std::string>(utf8.get()) : std::nullopt;
}

std::optional<std::string> Translated(const std::string& message) {
    for (const char* domain : EngineDomains)
        if (auto said = Lookup(domain, message))
            return said;
    return Lookup(SystemDomain, message);
}

// The arguments that the format's %s stand for in the message, when the message is the format
// filled in; the last one takes the rest.
std::optional<std::vector<std::string>> Arguments(const std::string& format,
                                                  const std::string& message) {
    std::vector<std::string> pieces;
    for (size_t from = 0;;) {
        const size_t at = format.find("%s", from);
        pieces.push_back(format.substr(from, at - from));
        if (at == std::string::npos)
            break;
        from = at + 2;
    }
    if (message.compare(0, pieces.front().size(), pieces.front()) != 0)
        return std::nullopt;
    const std::string& last = pieces.back();
    if (message.size() < pieces.front().size() + last.size() ||
        message.compare(message.size() - last.size(), last.size(), last) != 0)
        return std::nullopt;
    const size_t end = message.size() - last.size();
    std::vector<std::string> arguments;
    size_t at = pieces.front().size();
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        const size_t next = message.find(pieces[i], at);
        if (next == std::string::npos || next > end)
            return std::nullopt;
        arguments.push_back(message.substr(at, next - at));
        at = next + pieces[i].size();
    }
    if (pieces.size() > 1) {
        if (at > end)
            return std::nullopt;
        arguments.push_back(message.substr(at, end - at));
    }
    return arguments;
}

// The format with its %s filled in, in order, and its %N$s, which a translation may use to put
// them in another order.
std::string Filled(const std::string& format, const std::vector<std::string>& arguments) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        size_t j = i + 1, index = 0;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
            ++j;
        const bool positional = j > i + 1 && j < format.size() && format[j] == '$';
        if (positional)
            index = std::stoul(format.substr(i + 1, j - i - 1)) - 1;
        j = positional ? j + 1 : i + 1;
        if (j >= format.size() || format[j] != 's') {
            out += '%';
            continue;
        }
        if (!positional)
            index = next++;
        if (index < arguments.size())
            out += arguments[index];
        i = j;
    }
    return out;
}

} // namespace

std::string InUserLanguage(const std::string& message) {
    if (message.empty())
        return message;
    if (auto said = Translated(message))
        return *said;
    for (const Wrapper& wrapper : Wrappers) {
        const std::string format = wrapper.format;
        auto arguments = Arguments(wrapper.reasonFollows ? format + "%s" : format, message);
        if (!arguments || arguments->empty())
            continue;
        const std::string reason = InUserLanguage(arguments->back());
        const std::string said = Lookup("glib20", format).value_or(format);
        if (wrapper.reasonFollows) {
            arguments->pop_back();
            return Filled(said, *arguments) + reason;
        }
        arguments->back() = reason;
        return Filled(said, *arguments);
    }
    return message;
}

} // namespace sorvane::browser
