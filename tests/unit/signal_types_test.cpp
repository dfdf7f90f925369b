// Connecting a member function to a GObject signal: a handler whose types do not fit the signal
// is refused at connect time, before the signal could call it with arguments it reads wrong.
// GIO's objects stand in for the engine's here: no display is needed.

#include <functional>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/Signals.h"

using sorvane::platform::Connect;

namespace {

// The signatures are what is tested, as Connect takes the method as a template argument. Only
// Items and Notified count their calls: the first test triggers just these two.
struct Handlers {
    // GListStore::items-changed (position, removed, added)
    void Items(guint, guint, guint) { ++calls; }
    void ItemsTwo(guint, guint) {}
    void ItemsDouble(guint, guint, double) {}
    // GSocketService::incoming (connection, source object) → handled
    bool Incoming(GSocketConnection*, GObject*) { return true; }
    bool IncomingAsStream(GIOStream*, GObject*) { return true; } // a base class of the argument
    // GSocket is a GObject too, but no ancestor of GSocketConnection, so the handler would read
    // the pointer as the wrong class.
    bool IncomingAsSocket(GSocket*, GObject*) { return true; }
    void IncomingAnswersNothing(GSocketConnection*, GObject*) {}
    // GSimpleAction::activate (parameter), GObject::notify (the property)
    void Activate(GVariant*) {}
    void ActivateAsObject(GObject*) {}
    void Notified(GParamSpec*) { ++calls; }

    int calls = 0;
};

// Holds one reference to each object until destruction; a copy would release them twice, so pass
// it by reference.
struct Objects {
    Objects()
        : store(g_list_store_new(G_TYPE_OBJECT)), service(g_socket_service_new()),
          action(g_simple_action_new("a", G_VARIANT_TYPE_STRING)) {}
    ~Objects() {
        g_object_unref(action);
        g_object_unref(service);
        g_object_unref(store);
    }
    GListStore* store;
    GSocketService* service;
    GSimpleAction* action;
};

TEST(ConnectedHandler, ThatFitsItsSignalIsConnectedAndCalled) {
    Objects o;
    Handlers h;
    // Each row instantiates Connect for another method; std::function gives them one type to loop
    // over.
    const std::function<void()> connects[] = {
        [&] { Connect<&Handlers::Items>(o.store, "items-changed", &h); },
        [&] { Connect<&Handlers::Incoming>(o.service, "incoming", &h); },
        [&] { Connect<&Handlers::IncomingAsStream>(o.service, "incoming", &h); },
        [&] { Connect<&Handlers::Activate>(o.action, "activate", &h); },
        [&] { Connect<&Handlers::Notified>(o.action, "notify::enabled", &h); },
    };
    for (const auto& connect : connects)
        connect();
    GObject* item = G_OBJECT(g_simple_action_new("b", nullptr));
    // Emits items-changed with 0, 0, 1, so calls becomes 1. The store takes its own reference,
    // hence the release of the creator's next.
    g_list_store_append(o.store, item);
    g_object_unref(item);
    // A new action starts enabled, so this is a real change and notifies, taking calls to 2; TRUE
    // would change nothing and notify nobody.
    g_simple_action_set_enabled(o.action, FALSE);
    EXPECT_EQ(h.calls, 2);
}

struct Misfit {
    const char* what;
    std::function<void(Objects&, Handlers&)> connect;
    // A regular expression searched for in the dying process's stderr, hence the escaped asterisks
    // of the pointer types below.
    const char* message;
};

TEST(ConnectedHandler, ThatDoesNotFitItsSignalEndsTheProgramNamingWhy) {
    // Runs the test program afresh for each death check rather than going on from a bare fork, so
    // the child inherits no lock that another thread held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Misfit misfits[] = {
        {"an argument too few",
         [](Objects& o, Handlers& h) {
             Connect<&Handlers::ItemsTwo>(o.store, "items-changed", &h);
         },
         "GListStore::items-changed takes 2 arguments after the instance, where the signal "
         "passes 3"},
        {"a number of another kind",
         [](Objects& o, Handlers& h) {
             Connect<&Handlers::ItemsDouble>(o.store, "items-changed", &h);
         },
         "items-changed takes double as argument 3, where the signal passes guint"},
        {"an object for a boxed value",
         [](Objects& o, Handlers& h) {
             Connect<&Handlers::ActivateAsObject>(o.action, "activate", &h);
         },
         "activate takes GObject\\* as argument 1, where the signal passes GVariant"},
        {"an object of another class",
         [](Objects& o, Handlers& h) {
             Connect<&Handlers::IncomingAsSocket>(o.service, "incoming", &h);
         },
         "incoming takes GSocket\\* as argument 1, where the signal passes GSocketConnection"},
        {"no answer where one is wanted",
         [](Objects& o, Handlers& h) {
             Connect<&Handlers::IncomingAnswersNothing>(o.service, "incoming", &h);
         },
         "incoming answers nothing, where the signal wants gboolean"},
        {"a signal the object lacks",
         [](Objects& o, Handlers& h) { Connect<&Handlers::Activate>(o.store, "activate", &h); },
         "GListStore has no signal \"activate\""},
    };
    for (const Misfit& m : misfits) {
        SCOPED_TRACE(m.what);
        // Objects and handlers are built inside the statement, so they exist in the child process
        // alone and the parent goes on to the next row. A Connect that returned would fail the
        // check, as would a death with another message.
        EXPECT_DEATH(
            {
                Objects o;
                Handlers h;
                m.connect(o, h);
            },
            m.message);
    }
}

} // namespace
