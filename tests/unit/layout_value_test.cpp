// The rules by which a stored layout's values are read, without a display: what each kind of
// value accepts, and that a value it refuses is reported with its group and key.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/GLibHandles.h"
#include "platform/LayoutValue.h"

using namespace sorvane::platform;

namespace {

// One key of one group, stored as a layout file would store it.
class StoredKey {
public:
    // Builds a whole key file in memory, such as "[Panel1]", then "Width=515". The text goes in
    // unescaped, so a test case has to write it exactly as it would stand in a file.
    StoredKey(std::string group, std::string key, const std::string& text)
        : m_group(std::move(group)), m_key(std::move(key)) {
        // Uses the members because the group and key parameters have already been moved from.
        const std::string data = "[" + m_group + "]\n" + m_key + "=" + text + "\n";
        GError* error = nullptr;
        g_key_file_load_from_data(m_file.get(), data.data(), data.size(), G_KEY_FILE_NONE, &error);
        sorvane::glib::ThrowIf(error, "test layout: ");
    }
    LayoutValue Value() const { return ValueOf(m_group, m_key); }
    // Another key of the same file, which may not be there.
    LayoutValue ValueOf(const std::string& group, const std::string& key) const {
        // The value is given a plain pointer to the key file, which this object owns. The tests
        // therefore finish reading while the StoredKey is alive, mostly within the one expression
        // that creates it.
        return LayoutValue(m_file.get(), group, key);
    }

private:
    // Initialised before the constructor's body runs, which loads the text into it.
    sorvane::glib::KeyFile m_file{g_key_file_new()};
    std::string m_group;
    std::string m_key;
};

// Covers both ends of the int range; one more, 2147483648, is among the refusals below. The lowest
// value is written as -2147483647 - 1 because C++ reads 2147483648 as a literal of its own, too
// large for int, before applying the minus.
TEST(LayoutValue, ReadsWholeNumbersInDecimal) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},
        {"515", 515},
        {"-11", -11},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredKey("Panel1", "Width", c.text).Value().Int(), c.value) << c.text;
}

// The match is exact: "True", "1" and "yes" are refused further down.
TEST(LayoutValue, ReadsTrueAndFalseOnly) {
    EXPECT_TRUE(StoredKey("Panel1", "Visible", "true").Value().Bool());
    EXPECT_FALSE(StoredKey("Panel1", "Visible", "false").Value().Bool());
}

// The caller passes the accepted identifiers with their values, and the value paired with the
// stored name comes back. An identifier outside that list is refused even if it is valid for some
// other key.
TEST(LayoutValue, ReadsAnIdentifierOutOfItsSet) {
    enum Align { alNone, alTop, alClient };
    const struct {
        const char* text;
        Align value;
    } cases[] = {{"alNone", alNone}, {"alTop", alTop}, {"alClient", alClient}};
    for (const auto& c : cases)
        EXPECT_EQ(StoredKey("Panel1", "Align", c.text)
                      .Value()
                      .Ident<Align>({{"alNone", alNone}, {"alTop", alTop}, {"alClient", alClient}}),
                  c.value)
            << c.text;
}

// Text that is not a known system colour name is treated as a decimal number, which is why "clRed"
// is refused below as not being a whole number.
TEST(LayoutValue, ReadsColoursAsNumbersOrSystemColourNames) {
    const struct {
        const char* text;
        TColor value;
    } cases[] = {
        {"215260", 215260},
        {"0", 0},
        {"clWindowText", clWindowText},
        {"clBtnFace", clBtnFace},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredKey("Label1", "Font.Color", c.text).Value().Color(), c.value) << c.text;
}

// Being a set, the result depends on neither order nor repetition: "fsBold;fsBold" equals
// {fsBold}. A trailing semicolon adds no item, and empty text gives the empty set.
TEST(LayoutValue, ReadsFontStylesAsASet) {
    const struct {
        const char* text;
        TFontStyles value;
    } cases[] = {
        {"", {}},
        {"fsUnderline", {fsUnderline}},
        {"fsBold;fsItalic", {fsBold, fsItalic}},
        {"fsStrikeOut;fsBold;", {fsBold, fsStrikeOut}},
        {"fsBold;fsBold", {fsBold}},
        {"fsBold;fsItalic;fsUnderline;fsStrikeOut", {fsBold, fsItalic, fsUnderline, fsStrikeOut}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredKey("Label1", "Font.Style", c.text).Value().FontStyles(), c.value)
            << c.text;
}

TEST(LayoutValue, ReadsTextAndListsWithTheKeyFilesEscapes) {
    EXPECT_EQ(StoredKey("Form1", "Caption", "商品搜索").Value().String(), "商品搜索");
    // The file holds \sa\tb. A key file drops plain blanks after the equals sign, so a leading
    // blank survives only when written as \s.
    EXPECT_EQ(StoredKey("Form1", "Caption", "\\sa\\tb").Value().String(), " a\tb");

    // An escaped semicolon belongs to its item, so a\;b;c gives two items, "a;b" and "c". A
    // closing semicolon ends the last item without starting an empty one.
    const struct {
        const char* text;
        std::vector<std::string> items;
    } strings[] = {
        {"", {}},
        {"one", {"one"}},
        {"one;two;", {"one", "two"}},
        {"a\\;b;c", {"a;b", "c"}},
        {"心;钻", {"心", "钻"}},
    };
    for (const auto& c : strings)
        EXPECT_EQ(StoredKey("m_sc", "ItemsEx.Texts", c.text).Value().StringList(), c.items)
            << c.text;

    // Number lists follow the same separator rules: "-1;0;1;" gives three numbers and empty text
    // gives none.
    const struct {
        const char* text;
        std::vector<int> items;
    } numbers[] = {
        {"", {}},
        {"13626;9260", {13626, 9260}},
        {"-1;0;1;", {-1, 0, 1}},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(StoredKey("m_web", "ControlData.Extent", c.text).Value().IntList(), c.items)
            << c.text;
}

// Every refusal names the group and key in front of what is wrong with the value.
TEST(LayoutValue, RefusesAValueNamingItsGroupAndKey) {
    using Read = std::function<void(const LayoutValue&)>;
    // The readers drop their results, since only the exception matters. They are named objects
    // because the table below holds references to them and must not outlive them.
    const Read asInt = [](const LayoutValue& v) { v.Int(); };
    const Read asBool = [](const LayoutValue& v) { v.Bool(); };
    // Accepts a single identifier, so "podesigned" shows that upper and lower case are told apart.
    const Read asIdent = [](const LayoutValue& v) { v.Ident<int>({{"poDesigned", 0}}); };
    const Read asColor = [](const LayoutValue& v) { v.Color(); };
    const Read asStyles = [](const LayoutValue& v) { v.FontStyles(); };
    const Read asInts = [](const LayoutValue& v) { v.IntList(); };
    const struct {
        const char* group;
        const char* key;
        const char* text;
        const Read& read;
        const char* what; // after "layout [group] key: "
    } cases[] = {
        {"Tab", "Left", "four", asInt, "\"four\" is not a whole number"},
        {"Tab", "Left", "12px", asInt, "\"12px\" is not a whole number"},
        {"Tab", "Left", "1.5", asInt, "\"1.5\" is not a whole number"},
        {"Tab", "Left", "", asInt, "\"\" is not a whole number"},
        {"Tab", "Left", "2147483648", asInt, "\"2147483648\" is not a whole number"},
        {"Tab", "Left", "0x10", asInt, "\"0x10\" is not a whole number"},
        {"Strip", "Visible", "True", asBool, "\"True\" is neither true nor false"},
        {"Strip", "Visible", "1", asBool, "\"1\" is neither true nor false"},
        {"Strip", "Visible", "yes", asBool, "\"yes\" is neither true nor false"},
        {"Form1", "Position", "poScreenCenter", asIdent, "unknown value \"poScreenCenter\""},
        {"Form1", "Position", "podesigned", asIdent, "unknown value \"podesigned\""},
        {"Label1", "Font.Color", "clRed", asColor, "\"clRed\" is not a whole number"},
        {"Label1", "Font.Color", "$00FF00", asColor, "\"$00FF00\" is not a whole number"},
        {"Label1", "Font.Style", "fsWavy", asStyles, "unknown font style fsWavy"},
        {"Label1", "Font.Style", "fsBold;bold", asStyles, "unknown font style bold"},
        {"m_web", "ControlData.Extent", "13626;x", asInts, "\"x\" is not a whole number"},
        {"m_web", "ControlData.Extent", "1;;2", asInts, "\"\" is not a whole number"},
        {"m_web", "ControlData.Extent", "13626;9260px", asInts, "\"9260px\" is not a whole number"},
    };
    // The whole message is compared, for example: layout [Tab] Left: "four" is not a whole number.
    // For lists it quotes the offending item and not the full text, so "13626;x" complains about
    // "x" and "1;;2" about the empty item in the middle.
    for (const auto& c : cases) {
        const std::string prefix = std::string("layout [") + c.group + "] " + c.key + ": ";
        try {
            c.read(StoredKey(c.group, c.key, c.text).Value());
            // Reached only when the read did not throw. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << "accepted: " << prefix << c.text;
        } catch (const LayoutError& e) {
            EXPECT_EQ(e.what(), prefix + c.what) << c.text;
        }
    }
}

// A key or group that is not there: GLib's own message, behind the group and key, whatever the
// value was to be read as.
TEST(LayoutValue, RefusesAMissingKeyNamingItsGroupAndKey) {
    // The one key that exists. The two lookups below each miss it in a different way: a known
    // group without the key, and an unknown group with a key name that exists elsewhere.
    const StoredKey stored("Panel1", "Width", "515");
    const struct {
        const char* as;
        std::function<void(const LayoutValue&)> read;
    } reads[] = {
        {"text", [](const LayoutValue& v) { v.String(); }},
        {"number", [](const LayoutValue& v) { v.Int(); }},
        {"boolean", [](const LayoutValue& v) { v.Bool(); }},
        {"colour", [](const LayoutValue& v) { v.Color(); }},
        {"list", [](const LayoutValue& v) { v.StringList(); }},
        {"number list", [](const LayoutValue& v) { v.IntList(); }},
        {"font styles", [](const LayoutValue& v) { v.FontStyles(); }},
    };
    const struct {
        const char* group;
        const char* key;
    } missing[] = {{"Panel1", "Height"}, {"Panel9", "Width"}};
    // Tries each missing key with each reader, because the readers may fetch their text by
    // different routes and all have to report its absence alike.
    for (const auto& m : missing)
        for (const auto& r : reads) {
            const std::string prefix = std::string("layout [") + m.group + "] " + m.key + ": ";
            try {
                r.read(stored.ValueOf(m.group, m.key));
                ADD_FAILURE() << "read a missing value as " << r.as << ": " << prefix;
            } catch (const LayoutError& e) {
                const std::string what = e.what();
                // The reason comes from GLib and its wording may vary, so only the prefix is
                // compared exactly; the next check asks that some reason follows it.
                EXPECT_TRUE(what.starts_with(prefix)) << r.as << ": " << what;
                EXPECT_GT(what.size(), prefix.size()) << r.as << ", no reason given: " << what;
            }
        }
}

} // namespace
