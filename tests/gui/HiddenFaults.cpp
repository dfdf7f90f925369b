/*
 * Turns GLib log lines and web process ends that a test would not notice into failures of the
 * running test. A log writer puts warnings, criticals and errors to AcceptedWarning, which tries a
 * fixed table first and then the texts that live ExpectWarning objects have registered. An
 * emission hook does the like for ended web processes, with a counter that ExpectWebProcessEnds
 * raises for its lifetime. A mutex guards the texts, and the counter is atomic.
 */
#include "tests/gui/HiddenFaults.h"

#include <atomic>
#include <map>
#include <mutex>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace gui {

namespace {

// Printed in this process by code that is not ours, about the machine the tests run on.
struct Outside {
    const char* domain; // null for none
    const char* message;
    const char* why;
};
constexpr Outside OutsideOurs[] = {
    {nullptr, "Couldn't connect to D-Bus system bus",
     "GTK's CUPS print backend looks for printers on the system bus, which a test session has not"},
    {"dconf", "failed to commit changes to dconf",
     "GTK keeps a dialog's settings through GSettings, whose dconf backend needs a session bus"},
    {"dbind", "Couldn't connect to accessibility bus",
     "the accessibility bus belongs to the session's user; a program that a test starts as another "
     "user cannot reach it"},
};

std::mutex expectedLock;
// Made on first use, so the order in which static objects are built does not matter. Callers hold
// expectedLock.
std::map<std::string, int>& Expected() { // text → how many came
    static std::map<std::string, int> expected;
    return expected;
}
std::atomic<int> webProcessEndsExpected{0};

// A null domain fits only a message that came without one. The text is compared as a prefix, so
// details after it may vary.
bool Matches(const Outside& o, std::string_view domain, std::string_view message) {
    return (o.domain ? domain == o.domain : domain.empty()) && message.starts_with(o.message);
}

GLogWriterOutput Writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        std::string_view domain, message;
        for (gsize i = 0; i < count; ++i) {
            const std::string_view key = fields[i].key;
            const auto value = static_cast<const char*>(fields[i].value);
            // A negative length marks a null-terminated string, and only such a message can be
            // read from its bare pointer.
            if (key == "GLIB_DOMAIN" && value)
                domain = value;
            else if (key == "MESSAGE" && value && fields[i].length < 0)
                message = value;
        }
        if (!AcceptedWarning(domain, message))
            ADD_FAILURE() << (level & G_LOG_LEVEL_WARNING ? "a warning" : "a critical") << " from "
                          << (domain.empty() ? "the program" : domain) << ": " << message;
    }
    // Accepted or not, the line still goes to GLib's default writer.
    return g_log_writer_default(level, fields, count, nullptr);
}

gboolean OnWebProcessTerminated(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    const auto reason =
        static_cast<WebKitWebProcessTerminationReason>(g_value_get_enum(&values[1]));
    // One that the program ended itself (a hung page) was asked for.
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && webProcessEndsExpected == 0) {
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(g_value_get_object(&values[0])));
        ADD_FAILURE() << "a web process ended unasked ("
                      << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                                               : "over its memory limit")
                      << ") in a view showing " << (uri ? uri : "nothing");
    }
    // TRUE keeps the hook installed; FALSE would remove it after the first ended process.
    return TRUE;
}

} // namespace

void FailOnHiddenFaults() {
    g_log_set_writer_func(Writer, nullptr, nullptr);
    // The hook sees every view, before the program's own handler reloads the page.
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    // The class reference above registers the signal; without it the lookup would find nothing
    // before the first view is made.
    g_signal_add_emission_hook(g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW), 0,
                               OnWebProcessTerminated, nullptr, nullptr);
}

bool AcceptedWarning(std::string_view domain, std::string_view message) {
    for (const Outside& o : OutsideOurs)
        if (Matches(o, domain, message))
            return true;
    const std::lock_guard lock(expectedLock);
    // Here the text may stand anywhere in the message. One message counts for one text only, the
    // first in key order that it contains.
    for (auto& [text, seen] : Expected())
        if (message.find(text) != std::string_view::npos) {
            ++seen;
            return true;
        }
    return false;
}

ExpectWarning::ExpectWarning(std::string text) : m_text(std::move(text)) {
    const std::lock_guard lock(expectedLock);
    Expected().emplace(m_text, 0);
}

int ExpectWarning::Count() const {
    const std::lock_guard lock(expectedLock);
    return Expected()[m_text];
}

ExpectWarning::~ExpectWarning() {
    int seen = 0;
    {
        // The entry is removed under the lock, which is released before the check reports
        // anything.
        const std::lock_guard lock(expectedLock);
        seen = Expected()[m_text];
        Expected().erase(m_text);
    }
    EXPECT_GT(seen, 0) << "no warning came with \"" << m_text << "\"";
}

ExpectWebProcessEnds::ExpectWebProcessEnds() {
    // A count instead of a flag lets scopes overlap: with two alive it is 2, and ending one leaves
    // 1, which still accepts.
    ++webProcessEndsExpected;
}

ExpectWebProcessEnds::~ExpectWebProcessEnds() {
    --webProcessEndsExpected;
}

} // namespace gui
