// The demo site as the GUI tests use it: real sockets on loopback, a libsoup client for pages,
// and a plain socket where the exact bytes of the request line matter (libsoup's client
// normalises URLs before sending them).

#include "tools/site/DemoSite.h"

#include "search/ServerPaths.h"
#include "tests/MainLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

namespace {

using loop::Pump;
using loop::PumpUntil;
using sorvane::site::DemoSite;

// The two pages the program asks for.
const std::string StartPath = sorvane::StartPagePath;
const std::string ShopPath = sorvane::ShopSearchPath;

// What a finished request leaves behind. When an answer arrives, whatever its status, the status,
// headers and body are filled and error stays empty; when the transfer itself fails, only error is
// set and status stays 0. So a 404 is an answer here, not an error.
struct Reply {
    bool done = false;
    guint status = 0;
    std::string content_type;
    std::string cache_control;
    std::string body;
    std::string error;
};

// An asynchronous GET through libsoup on the default context; Wait() pumps until it ends.
class Get {
public:
    // The request starts at once, and the callback gets this object's address, so the object must
    // stay where it is until the callback has run. The session and the cancellable have
    // initialisers of their own and exist before this body uses them.
    explicit Get(const std::string& url) : msg_(soup_message_new("GET", url.c_str())) {
        // Without a resolver the session connects directly, so proxy settings of the machine
        // cannot divert the loopback requests.
        soup_session_set_proxy_resolver(session_, nullptr);
        soup_session_send_and_read_async(session_, msg_, G_PRIORITY_DEFAULT, cancel_, &Get::Done,
                                         this);
    }
    // Cancelling does not end the request on the spot: the callback still comes through the main
    // loop, and it reads msg_ and writes reply_. The destructor therefore pumps until the callback
    // has run and only then drops the references. After a finished request the cancel has no
    // effect.
    ~Get() {
        g_cancellable_cancel(cancel_);
        PumpUntil([this] { return reply_.done; });
        g_object_unref(msg_);
        g_object_unref(session_);
        g_object_unref(cancel_);
    }
    // The reference points into this object, so it is good only as long as the Get lives. A second
    // call returns the same reply. If the wait runs out, the test is marked failed and the reply
    // comes back as it stands, with done still false.
    const Reply& Wait() {
        EXPECT_TRUE(PumpUntil([this] { return reply_.done; })) << "no answer";
        return reply_;
    }
    bool Done() const { return reply_.done; }

private:
    // The callback of the asynchronous send, run by the main loop. It shares its name with the
    // public query; the type of the callback parameter selects this overload. The finish call
    // returns either bytes or an error, and each has to be released here.
    static void Done(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Get*>(data);
        GError* error = nullptr;
        GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
        if (bytes) {
            gsize size = 0;
            const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            // GLib may hand out a null pointer for an empty body, so an empty string stands in for
            // it. Passing the size keeps zero bytes inside a binary body such as a JPEG.
            self->reply_.body.assign(p ? p : "", size);
            g_bytes_unref(bytes);
            SoupMessageHeaders* h = soup_message_get_response_headers(self->msg_);
            const char* type = soup_message_headers_get_one(h, "Content-Type");
            const char* cache = soup_message_headers_get_one(h, "Cache-Control");
            // The header strings belong to the message, so they are copied. A header that is
            // absent reads as an empty string.
            self->reply_.content_type = type ? type : "";
            self->reply_.cache_control = cache ? cache : "";
            self->reply_.status = soup_message_get_status(self->msg_);
        } else {
            self->reply_.error = error->message;
            g_error_free(error);
        }
        // Set last, for both outcomes: the waiting loops stop on this flag and then read the other
        // fields.
        self->reply_.done = true;
    }

    SoupSession* session_ = soup_session_new();
    SoupMessage* msg_;
    GCancellable* cancel_ = g_cancellable_new();
    Reply reply_;
};

// Pumps the main loop while it waits, which lets a site in the same process answer. The reply is
// copied out before the Get is destroyed.
Reply Fetch(const std::string& url) {
    Get get(url);
    return get.Wait();
}

// Sends exactly these bytes to address:port and returns all that comes back until the server
// closes, or until what came is enough. The blocking socket runs on a thread while this one
// serves, calling meanwhile.
std::string RawExchange(const std::string& address, guint port, const std::string& bytes,
                        const std::function<bool(const std::string&)>& enough = nullptr,
                        const std::function<void()>& meanwhile = {}) {
    // The client thread sets this flag and the main thread polls it, hence atomic. The answer
    // needs no lock, because the main thread touches it only after the join.
    std::atomic<bool> finished = false;
    std::string answer;
    std::thread client([&] {
        GSocketClient* client = g_socket_client_new();
        // Limits each blocking socket operation to five seconds, so a server that goes silent ends
        // the read loop and the thread can be joined.
        g_socket_client_set_timeout(client, 5);
        GSocketConnection* c =
            g_socket_client_connect_to_host(client, address.c_str(), port, nullptr, nullptr);
        // A failed connection leaves the answer empty, and the caller's checks on its content then
        // fail.
        if (c) {
            GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c));
            GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c));
            if (g_output_stream_write_all(out, bytes.data(), bytes.size(), nullptr, nullptr,
                                          nullptr)) {
                char buffer[4096];
                gssize n;
                // The test for enough sees everything received so far and comes before each read,
                // so no further read blocks once it is satisfied. The read gives 0 when the server
                // closes and -1 on an error or timeout; either ends the loop and keeps what had
                // arrived.
                while ((!enough || !enough(answer)) &&
                       (n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
                    answer.append(buffer, size_t(n));
                }
            }
            // Dropping the last reference closes the connection. When the loop stopped because it
            // had enough, this is how the server learns that the client has gone.
            g_object_unref(c);
        }
        g_object_unref(client);
        finished = true;
    });
    bool ok = PumpUntil(
        [&] {
            // Runs on the main thread inside the wait, possibly many times, so it may call the
            // site directly but must cope with being repeated.
            if (meanwhile) {
                meanwhile();
            }
            return finished.load();
        },
        10000);
    // Joined even when the wait ran out: the thread uses this function's locals, and destroying a
    // thread that is still joinable terminates the program. The join also makes the finished
    // answer visible here.
    client.join();
    EXPECT_TRUE(ok);
    return answer;
}

// Writes the target into the request line unescaped, so the server gets exactly the bytes given.
// The index selects one of the site's addresses, for the connection as well as for the Host
// header. With no test for enough, reading goes on until the server closes.
std::string RawGet(const DemoSite& site, size_t address, const std::string& target,
                   const std::function<void()>& meanwhile = {}) {
    std::string host = site.HostPort(address);
    return RawExchange(host.substr(0, host.find(':')), site.Port(),
                       "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", nullptr,
                       meanwhile);
}

// Everything after the first blank line, or an empty string when the headers never ended. Chunked
// coding is not undone, so this suits answers sent with a plain length.
std::string BodyOf(const std::string& response) {
    size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

TEST(DemoSite, ListensOnBothAddressesAtOnePortAndServesThePages) {
    DemoSite site;
    ASSERT_NE(site.Port(), 0u);
    std::string port = std::to_string(site.Port());
    EXPECT_EQ(site.HostPort(0), "127.0.0.1:" + port);
    EXPECT_EQ(site.HostPort(1), "127.0.0.2:" + port);
    std::vector<DemoSite::Request> seen;
    site.OnRequest([&](const DemoSite::Request& r) { seen.push_back(r); });

    for (size_t i = 0; i < 2; ++i) {
        Reply start = Fetch(site.Url(i, StartPath));
        EXPECT_EQ(start.status, 200u);
        EXPECT_EQ(start.content_type, "text/html; charset=utf-8");
        EXPECT_EQ(start.cache_control, "no-store");
        for (const char* part :
             {"<meta charset=\"utf-8\">", "<input id=\"q\"", "<p id=\"host\">",
              "<input id=\"note\"", "href=\"/item?id=1\"", "target=\"_blank\""}) {
            EXPECT_NE(start.body.find(part), std::string::npos) << part;
        }
        EXPECT_TRUE(g_utf8_validate(start.body.data(), gssize(start.body.size()), nullptr));
    }
    // Both addresses feed one log in order of arrival, so entry 1 is the request of the second
    // pass, made to the second address.
    ASSERT_EQ(site.CountFor(StartPath), 2u);
    EXPECT_EQ(site.RequestsFor(StartPath)[1].host, site.HostPort(1));
    // Checked before the fetches below, which the observer would see as well.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].host, site.HostPort(0));

    // Every picture the start page shows is there and is well-formed XML.
    std::string page = Fetch(site.Url(0, StartPath)).body;
    std::regex img("src=\"(/img/[^\"]+)\"");
    int pictures = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), img);
         it != std::sregex_iterator(); ++it, ++pictures) {
        Reply svg = Fetch(site.Url(0, (*it)[1].str()));
        EXPECT_EQ(svg.status, 200u) << (*it)[1];
        EXPECT_EQ(svg.content_type, "image/svg+xml; charset=utf-8");
        // A parser without callbacks keeps nothing and only reports markup errors. Ending the
        // parse is a check of its own: it finds elements that were left open.
        GMarkupParser parser = {};
        GMarkupParseContext* xml =
            g_markup_parse_context_new(&parser, GMarkupParseFlags(0), nullptr, nullptr);
        GError* error = nullptr;
        EXPECT_TRUE(
            g_markup_parse_context_parse(xml, svg.body.data(), gssize(svg.body.size()), &error) &&
            g_markup_parse_context_end_parse(xml, &error))
            << (*it)[1] << ": " << (error ? error->message : "");
        g_clear_error(&error);
        g_markup_parse_context_free(xml);
    }
    // Without this a page in which the pattern matches nothing would pass, as the loop would not
    // run at all.
    EXPECT_GE(pictures, 8);

    struct Case {
        const char* target;
        guint status;
        const char* contains;
    };
    // Item 12 is found and item 13 is not, which pins the end of the range. An id that is missing
    // or is no number gives 404 as well, with the same no-store header as the good pages.
    for (const Case& c : std::vector<Case>{{"/item?id=3", 200, "笔记本电脑"},
                                           {"/item?id=12", 200, "id=\"back\""},
                                           {"/item?id=13", 404, "404"},
                                           {"/item?id=x", 404, "404"},
                                           {"/item", 404, "404"},
                                           {"/index2.htm", 404, "404"},
                                           {"/img/p99.svg", 404, "404"}}) {
        Reply r = Fetch(site.Url(1, c.target));
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.cache_control, "no-store") << c.target;
        EXPECT_NE(r.body.find(c.contains), std::string::npos) << c.target;
    }
}

TEST(DemoSite, RecordsRequestTargetsByteForByte) {
    DemoSite site;
    // has_query separates "/x?" from "/x": the query is empty in both, and only the flag tells
    // whether a question mark was sent.
    struct Case {
        std::string target, path, query;
        bool has_query;
    };
    // The target is split at its first question mark and otherwise left alone: "/x?a?b=%7e+1"
    // gives the path "/x" and the query "a?b=%7e+1". Escapes keep their case, and dot segments,
    // doubled slashes and raw UTF-8 bytes stay as they were.
    const std::vector<Case> cases = {
        {"/a%41b?x=%41&&y=%e6%89%8b", "/a%41b", "x=%41&&y=%e6%89%8b", true},
        {ShopPath + "?k=%E6%89%8B%E6%9C%BA&&sc=3diamond&ec=2crown", ShopPath,
         "k=%E6%89%8B%E6%9C%BA&&sc=3diamond&ec=2crown", true},
        {ShopPath + "?cid=0&&sc=1heart&ec=5goldencrown", ShopPath,
         "cid=0&&sc=1heart&ec=5goldencrown", true},
        {"/x?", "/x", "", true},
        {"/x", "/x", "", false},
        {"/x?a?b=%7e+1", "/x", "a?b=%7e+1", true},
        {"/a/../b/./c", "/a/../b/./c", "", false},
        {"//two//slashes%2F", "//two//slashes%2F", "", false},
        {"/u\xE6\x89\x8B?k=\xE6\x89\x8B", "/u\xE6\x89\x8B", "k=\xE6\x89\x8B", true},
        // libsoup answers 400 by itself; still recorded.
        {"/p%zz?q=%zz", "/p%zz", "q=%zz", true},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that exactly one entry must follow.
        site.ClearRequests();
        std::string response = RawGet(site, 1, c.target);
        // The status is left open, since several of these targets name no page; what counts is
        // that an answer came and the request was logged.
        EXPECT_EQ(response.rfind("HTTP/1.1 ", 0), 0u) << c.target << ": " << response;
        std::vector<DemoSite::Request> got = site.Requests();
        ASSERT_EQ(got.size(), 1u) << c.target;
        EXPECT_EQ(got[0].method, "GET");
        EXPECT_EQ(got[0].host, site.HostPort(1));
        EXPECT_EQ(got[0].path, c.path) << c.target;
        EXPECT_EQ(got[0].query, c.query) << c.target;
        EXPECT_EQ(got[0].has_query, c.has_query) << c.target;
        // The path, the flag and the query put together again must give the target that was sent.
        EXPECT_EQ(got[0].Target(), c.target);
        EXPECT_GT(got[0].monotonic_us, 0);
    }
}

TEST(DemoSite, ShopSearchListsDecodedParametersAndShopsInTheLevelRange) {
    DemoSite site;
    struct Case {
        std::string query;                                       // empty: no '?' at all
        std::vector<std::pair<std::string, std::string>> params; // as written in the page
        std::vector<std::string> levels;                         // of the shops listed
        bool error;
    };
    // In ascending order, which is also the order in which the page must list its shops.
    const std::vector<std::string> all = {
        "1heart",       "2heart",       "3heart",       "4heart",       "5heart",
        "1diamond",     "2diamond",     "3diamond",     "4diamond",     "5diamond",
        "1crown",       "2crown",       "3crown",       "4crown",       "5crown",
        "1goldencrown", "2goldencrown", "3goldencrown", "4goldencrown", "5goldencrown"};
    // Both ends of the range are included: 3diamond is level 7 and 2crown level 11, so five shops
    // are listed. A plus decodes to a blank and %26 to an ampersand, which the page then escapes.
    // Each of the three invalid bytes in "%FF%E6%89" becomes a replacement character. Of two sc
    // values both are shown and the later one counts. An unknown level, a start above the end or a
    // missing bound lists no shops and shows the errors.
    const std::vector<Case> cases = {
        {"cid=0&&sc=1heart&ec=5goldencrown",
         {{"cid", "0"}, {"sc", "1heart"}, {"ec", "5goldencrown"}},
         all,
         false},
        {"k=%E6%89%8B%E6%9C%BA&&sc=3diamond&ec=2crown",
         {{"k", "手机"}, {"sc", "3diamond"}, {"ec", "2crown"}},
         {"3diamond", "4diamond", "5diamond", "1crown", "2crown"},
         false},
        {"k=a+b%26c%3D&sc=2crown&ec=2crown",
         {{"k", "a b&amp;c="}, {"sc", "2crown"}, {"ec", "2crown"}},
         {"2crown"},
         false},
        {"k=<i>\"&sc=1heart&ec=1heart",
         {{"k", "&lt;i&gt;&quot;"}, {"sc", "1heart"}, {"ec", "1heart"}},
         {"1heart"},
         false},
        {"k=%FF%E6%89&sc=1heart&ec=2heart",
         {{"k", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, {"sc", "1heart"}, {"ec", "2heart"}},
         {"1heart", "2heart"},
         false},
        {"sc=1heart&sc=4heart&ec=4heart",
         {{"sc", "1heart"}, {"sc", "4heart"}, {"ec", "4heart"}},
         {"4heart"},
         false},
        {"sc=9heart&ec=1crown", {{"sc", "9heart"}, {"ec", "1crown"}}, {}, true},
        {"sc=5crown&ec=1heart", {{"sc", "5crown"}, {"ec", "1heart"}}, {}, true},
        {"k=x", {{"k", "x"}}, {}, true},
        {"", {}, {}, true},
    };
    // The groups are the row's number, the name and the value. The name and value match lazily, so
    // each stops at its own closing cell and does not run on into the next row.
    std::regex row("<tr id=\"param-(\\d+)\"><td>\\d+</td><td class=\"name\">(.*?)</td>"
                   "<td class=\"value\">(.*?)</td>");
    std::regex shop("<li class=\"shop\" data-level=\"([^\"]+)\"");
    for (const Case& c : cases) {
        std::string target = ShopPath + (c.query.empty() ? "" : "?" + c.query);
        std::string response = RawGet(site, 1, target);
        // Bad parameters are reported within the page, so the status is 200 for the error cases
        // too.
        EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << target;
        std::string body = BodyOf(response);
        EXPECT_TRUE(g_utf8_validate(body.data(), gssize(body.size()), nullptr)) << target;

        std::vector<std::pair<std::string, std::string>> params;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), row);
             it != std::sregex_iterator(); ++it) {
            // The rows are numbered from 0 without gaps; the doubled ampersand in some queries
            // must not add an empty row.
            EXPECT_EQ((*it)[1].str(), std::to_string(params.size()));
            params.emplace_back((*it)[2].str(), (*it)[3].str());
        }
        EXPECT_EQ(params, c.params) << target;
        std::vector<std::string> levels;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), shop);
             it != std::sregex_iterator(); ++it) {
            levels.push_back((*it)[1].str());
        }
        EXPECT_EQ(levels, c.levels) << target;
        EXPECT_EQ(body.find("id=\"errors\"") != std::string::npos, c.error) << target;
    }
    // The raw query is shown escaped.
    std::string body = BodyOf(RawGet(site, 0, ShopPath + "?k=<i>&&sc=1heart"));
    // Both ampersands must survive: the raw text is escaped for HTML but not tidied.
    EXPECT_NE(body.find("<code id=\"raw\">k=&lt;i&gt;&amp;&amp;sc=1heart</code>"),
              std::string::npos);
}

TEST(DemoSite, OverridesPagesAndStatuses) {
    DemoSite site;
    site.SetPage(StartPath, "text/plain; charset=utf-8", "replaced");
    site.SetPage("/extra.html", "text/html; charset=utf-8", "<p>extra</p>");
    site.SetStatus(ShopPath, 500);

    Reply replaced = Fetch(site.Url(0, StartPath));
    EXPECT_EQ(replaced.status, 200u);
    EXPECT_EQ(replaced.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(replaced.body, "replaced");
    EXPECT_EQ(replaced.cache_control, "no-store");
    EXPECT_EQ(Fetch(site.Url(0, "/extra.html")).body, "<p>extra</p>");
    // The status was set for the bare path and applies whatever the query is.
    EXPECT_EQ(Fetch(site.Url(1, ShopPath + "?sc=1heart&ec=1heart")).status, 500u);

    // Taking the replacement away brings the built-in page back, and a status of 0 lifts the
    // override.
    site.RemovePage(StartPath);
    site.SetStatus(ShopPath, 0);
    EXPECT_NE(Fetch(site.Url(0, StartPath)).body.find("id=\"q\""), std::string::npos);
    EXPECT_EQ(Fetch(site.Url(1, ShopPath + "?sc=1heart&ec=1heart")).status, 200u);
    // The request answered with 500 is logged like the one answered with 200.
    EXPECT_EQ(site.CountFor(ShopPath), 2u);
}

TEST(DemoSite, ShopAnswersListThumbnailsThatNoEarlierAnswerHad) {
    DemoSite site;
    const std::string search = ShopPath + "?sc=1heart&ec=5goldencrown";
    const std::regex thumbnail("<img src=\"(/thumb/[0-9]+-[0-9]+\\.jpg)\" width=\"160\"");
    const auto listed = [&] {
        const std::string page = Fetch(site.Url(1, search)).body;
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(page.begin(), page.end(), thumbnail);
             it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1].str());
        // The paths in page order. Each call makes a new shop search, so two calls compare two
        // separate answers.
        return found;
    };
    // A site lists no thumbnails until it is told how many.
    EXPECT_TRUE(listed().empty());

    site.SetThumbnails(3);
    // The declarators are evaluated from left to right, so the first list comes from the earlier
    // answer.
    const std::vector<std::string> first = listed(), second = listed();
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    for (const std::string& t : first)
        EXPECT_EQ(std::count(second.begin(), second.end(), t), 0) << t;
    // Each a JPEG of its own.
    const Reply a = Fetch(site.Url(1, first[0])), b = Fetch(site.Url(1, second[0]));
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.content_type, "image/jpeg");
    // A JPEG file begins with these three bytes.
    EXPECT_EQ(a.body.substr(0, 3), "\xff\xd8\xff");
    EXPECT_NE(a.body, b.body);
    for (const char* bad : {"/thumb/1-2.png", "/thumb/-1-2.jpg", "/thumb/1-2.jpg.x", "/thumb/x"})
        EXPECT_EQ(Fetch(site.Url(1, bad)).status, 404u) << bad;
}

TEST(DemoSite, AddsHeadersAndBreaksAnAnswerOffMidBody) {
    DemoSite site;
    const std::string whole(100000, 'x');
    site.SetPage("/file.bin", "application/octet-stream", whole);
    site.AddHeader("/file.bin", "Content-Disposition", "attachment; filename=\"a.bin\"");
    site.AddHeader(StartPath, "X-Extra", "1");

    // The same file is first fetched whole, to show that the added header leaves the body intact
    // and that the shortened body further down comes from the cut alone.
    const std::string full = RawGet(site, 0, "/file.bin");
    EXPECT_NE(full.find("\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n"),
              std::string::npos)
        << full.substr(0, 300);
    EXPECT_EQ(BodyOf(full), whole);
    EXPECT_NE(RawGet(site, 0, StartPath).find("\r\nX-Extra: 1\r\n"), std::string::npos);

    // Held after its first bytes until told, then closed short of the length it announced.
    site.SetCutOff("/file.bin", 4000);
    bool held = false;
    const std::string cut = RawGet(site, 0, "/file.bin", [&] {
        // The count is 1 while the answer is held back. Cutting it off lowers the count, so later
        // rounds of the wait skip this branch.
        if (site.CutOffCount() == 1) {
            held = true;
            // Keeps the loop turning for a while with the answer still held, so that the cut comes
            // after the first bytes have had time to go out.
            Pump(100);
            site.CutOff();
        }
    });
    EXPECT_TRUE(held);
    // The header announces 100000 bytes and only 4000 follow, which is how a client can tell that
    // the answer was broken off.
    EXPECT_NE(cut.find("\r\nContent-Length: 100000\r\n"), std::string::npos) << cut.substr(0, 300);
    EXPECT_EQ(BodyOf(cut), std::string(4000, 'x'));
    EXPECT_EQ(site.CutOffCount(), 0u);
}

TEST(DemoSite, HangHoldsTheRequestOpenUntilReleasedOrDestroyed) {
    // Held by pointer so that the test can destroy the site while requests are still open.
    auto site = std::make_unique<DemoSite>();
    site->SetHang(ShopPath, true);

    // Held while other pages are still served, then answered on release.
    {
        Get held(site->Url(1, ShopPath + "?k=a"));
        // Waits until the request has reached the server; a release before that would find nothing
        // to answer.
        ASSERT_TRUE(PumpUntil([&] { return site->HungCount() == 1; }));
        EXPECT_EQ(Fetch(site->Url(0, StartPath)).status, 200u);
        Pump(200);
        EXPECT_FALSE(held.Done());
        site->ReleaseHung(503);
        EXPECT_EQ(held.Wait().status, 503u);
        EXPECT_EQ(site->HungCount(), 0u);
    }

    // Destroying the site with requests held ends them instead of leaving the client waiting.
    Get first(site->Url(1, ShopPath + "?k=b"));
    Get second(site->Url(0, ShopPath + "?k=c"));
    ASSERT_TRUE(PumpUntil([&] { return site->HungCount() == 2; }));
    // One request from the block above and these two: a held request is logged when it arrives,
    // not when it is answered.
    EXPECT_EQ(site->CountFor(ShopPath), 3u);
    site.reset();
    // The client may see the connection break or get a server error, depending on how the site
    // ends the request; either is accepted. What must not happen is a wait that runs out.
    EXPECT_TRUE(first.Wait().error.size() > 0 || first.Wait().status >= 500);
    EXPECT_TRUE(second.Wait().done);
    Pump(50);
}

TEST(DemoSite, AddsHeadersAndRecordsTheCookieSent) {
    DemoSite site;
    site.AddHeader(StartPath, "Set-Cookie", "a=1; Max-Age=60");
    site.AddHeader(StartPath, "WWW-Authenticate", "Basic realm=\"demo\"");
    site.SetStatus(StartPath, 401);
    // Written out by hand because RawGet sends no Cookie header.
    const std::string answer =
        RawExchange("127.0.0.1", site.Port(),
                    "GET " + StartPath + " HTTP/1.1\r\nHost: " + site.HostPort(0) +
                        "\r\nCookie: b=2; c=3\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nSet-Cookie: a=1; Max-Age=60\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nWWW-Authenticate: Basic realm=\"demo\"\r\n"), std::string::npos)
        << answer;
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_EQ(site.Requests()[0].cookie, "b=2; c=3");
    // Other paths are untouched.
    EXPECT_EQ(RawGet(site, 0, "/item?id=1").find("Set-Cookie"), std::string::npos);
    // A request without the header is logged with an empty cookie.
    EXPECT_EQ(site.Requests()[1].cookie, "");
}

TEST(DemoSite, TrickleSendsThePageThenAByteASecondAndNeverEnds) {
    DemoSite site;
    site.SetPage("/slow", "text/html; charset=utf-8", "<p>start");
    site.SetTrickle("/slow", true);
    // The client goes after two bytes; the server would go on.
    const std::string answer = RawExchange(
        "127.0.0.1", site.Port(), "GET /slow HTTP/1.1\r\nHost: " + site.HostPort(0) + "\r\n\r\n",
        [](const std::string& sofar) {
            // In chunked coding each single dot travels as its size line "1", the dot and a line
            // end. This matches the end of one such chunk followed by a complete second one, so
            // the client leaves after two dots.
            return sofar.find("\r\n.\r\n1\r\n.\r\n") != std::string::npos;
        });
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Transfer-Encoding: chunked"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<p>start"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\n1\r\n.\r\n1\r\n.\r\n"), std::string::npos) << answer;
    // A chunk of size zero would mark the end of the body, and a page that trickles must not send
    // one.
    EXPECT_EQ(answer.find("\r\n0\r\n\r\n"), std::string::npos) << "a last chunk: " << answer;
    // The client's going ends the answer at the next byte.
    EXPECT_TRUE(PumpUntil([&] { return site.TrickleCount() == 0; }, 5000));

    // Undone, the page is served whole.
    site.SetTrickle("/slow", false);
    // Fetch returns only when the body is complete, so this would fail if the trickle were still
    // on.
    EXPECT_EQ(Fetch(site.Url(0, "/slow")).body, "<p>start");
}

TEST(DemoSite, RefusesWhatItMustNotListenOn) {
    using Addresses = std::vector<std::string>;
    // What is accepted is a list of one or more different IPv4 loopback addresses, written as
    // numbers and without a port. One bad entry refuses the whole list, even after a good one.
    for (const Addresses& bad : std::vector<Addresses>{{"0.0.0.0"},
                                                       {"192.168.1.10"},
                                                       {"8.8.8.8"},
                                                       {"::1"},
                                                       {"localhost"},
                                                       {""},
                                                       {"127.0.0.1:80"},
                                                       {"127.0.0.1", "10.0.0.1"},
                                                       {"127.0.0.1", "127.0.0.1"},
                                                       {}}) {
        // The object needs a name: DemoSite(bad) standing alone as a statement would declare a new
        // variable called bad and not pass the list.
        EXPECT_THROW(DemoSite site(bad), std::invalid_argument)
            << (bad.empty() ? "(none)" : bad.back());
    }
    // Above 65535, the highest port number.
    EXPECT_THROW(DemoSite(Addresses{"127.0.0.1"}, 70000), std::invalid_argument);

    // A port taken on one address; the same port on another loopback address is fine.
    DemoSite first(Addresses{"127.0.0.1"});
    try {
        // The first address is free and the second is taken, so the constructor fails halfway, and
        // its message has to name the address that failed.
        DemoSite clash(Addresses{"127.0.0.3", "127.0.0.1"}, first.Port());
        ADD_FAILURE() << "listened on a port in use";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(first.Port())),
                  std::string::npos)
            << e.what();
    }
    DemoSite beside(Addresses{"127.0.0.3"}, first.Port());
    EXPECT_EQ(beside.Port(), first.Port());
    EXPECT_EQ(Fetch(beside.Url(0, StartPath)).status, 200u);
}

} // namespace
