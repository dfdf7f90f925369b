// The engine's network messages, written in the C locale, said again in the user's language.

#include <clocale>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "browser/EngineMessages.h"

using sorvane::browser::InUserLanguage;

namespace {

// This process in another locale for a while, as a user's desktop would start it.
class InLocale {
public:
    explicit InLocale(const char* name) : m_before(std::setlocale(LC_ALL, nullptr)) {
        if (const char* language = g_getenv("LANGUAGE"))
            m_language = language;
        g_unsetenv("LANGUAGE");
        m_set = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~InLocale() {
        std::setlocale(LC_ALL, m_before.c_str());
        if (!m_language.empty())
            g_setenv("LANGUAGE", m_language.c_str(), TRUE);
    }
    bool Set() const { return m_set; }

private:
    std::string m_before, m_language;
    bool m_set = false;
};

TEST(EngineMessages, AreSaidInTheUsersLanguageWithTheirOwnCatalogues) {
    const InLocale chinese("zh_CN.UTF-8");
    ASSERT_TRUE(chinese.Set()) << "the locale zh_CN.UTF-8 is not there: run scripts/install-deps";
    const struct {
        const char* engine;
        const char* user;
    } cases[] = {
        // GLib's wrapper around the C library's reason, with the host as it was.
        {"Could not connect to 127.0.0.2: Connection refused", "无法连接到 127.0.0.2：拒绝连接"},
        {"Could not connect: Network is unreachable", "无法连接：网络不可达"},
        {"Error resolving “shop.example”: Name or service not known",
         "解析“shop.example”时出错：未知的名称或服务"},
        {"Error receiving data: Connection reset by peer", "接收数据时出错：连接被对方重设"},
        // Whole messages of the network library, the engine and GLib.
        {"Connection terminated unexpectedly", "连接异常终止"},
        {"Load request cancelled", "加载请求已取消"},
        {"Socket I/O timed out", "套接字 I/O 超时"},
        // A reason that no catalogue knows keeps its words; the wrapper is still translated.
        {"Could not connect to h: a reason of its own", "无法连接到 h：a reason of its own"},
        // Anything else stays as it is.
        {"Could not connect to 127.0.0.2", "Could not connect to 127.0.0.2"},
        {"服务器没有应答", "服务器没有应答"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InUserLanguage(c.engine), c.user) << c.engine;
}

TEST(EngineMessages, StayAsTheyAreInTheCLocale) {
    const InLocale c("C");
    ASSERT_TRUE(c.Set());
    for (const char* message : {"Could not connect to 127.0.0.2: Connection refused",
                                "Connection terminated unexpectedly"})
        EXPECT_EQ(InUserLanguage(message), message);
}

} // namespace
