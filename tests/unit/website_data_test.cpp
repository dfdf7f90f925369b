// The move of the website data that an earlier version kept under its title into the folder
// that every version keeps it in.

#include <filesystem>
#include <fstream>

#include <glib.h>
#include <gtest/gtest.h>

#include "browser/WebsiteData.h"

using sorvane::browser::KeepFolder;
namespace fs = std::filesystem;

namespace {

// What a name in the base folder is: nothing, an empty folder, a folder with one file whose
// content is given, or a plain file.
struct Entry {
    enum Kind { None, EmptyFolder, Folder, File } kind = None;
    std::string content;
    bool operator==(const Entry&) const = default;
};
const Entry Absent{Entry::None, ""};
const Entry Empty{Entry::EmptyFolder, ""};
Entry Kept(const std::string& content) {
    return {Entry::Folder, content};
}
Entry Plain(const std::string& content) {
    return {Entry::File, content};
}

void PrintTo(const Entry& e, std::ostream* out) {
    const char* kinds[] = {"nothing", "an empty folder", "a folder with", "a file with"};
    *out << kinds[e.kind] << (e.content.empty() ? "" : " " + e.content);
}

void Make(const fs::path& path, const Entry& e) {
    if (e.kind == Entry::EmptyFolder || e.kind == Entry::Folder)
        fs::create_directory(path);
    if (e.kind == Entry::Folder)
        std::ofstream(path / "cookies.sqlite") << e.content;
    if (e.kind == Entry::File)
        std::ofstream(path) << e.content;
}

std::string Content(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Entry Read(const fs::path& path) {
    if (!fs::exists(path))
        return Absent;
    if (!fs::is_directory(path))
        return Plain(Content(path));
    if (fs::is_empty(path))
        return Empty;
    return Kept(Content(path / "cookies.sqlite"));
}

class BaseFolder {
public:
    BaseFolder() {
        gchar* path = g_dir_make_tmp("sorvane-data-XXXXXX", nullptr);
        m_path = path ? path : "";
        g_free(path);
    }
    ~BaseFolder() { fs::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(KeepFolder, MovesTheEarlierFolderOnceAndNeverOverData) {
    const struct {
        const char* what;
        Entry earlier, kept;
        bool usesEarlier;
        Entry earlierAfter, keptAfter;
    } cases[] = {
        {"an upgrade", Kept("v9.1"), Absent, false, Absent, Kept("v9.1")},
        {"an upgrade over an empty folder", Kept("v9.1"), Empty, false, Absent, Kept("v9.1")},
        {"a later start, or the move of another copy", Absent, Kept("now"), false, Absent,
         Kept("now")},
        {"a first start", Absent, Absent, false, Absent, Absent},
        // An earlier version run again after the upgrade: what it kept since stays where it is.
        {"both with data", Kept("v9.1"), Kept("now"), false, Kept("v9.1"), Kept("now")},
        {"an earlier name that is no folder", Plain("notes"), Absent, false, Plain("notes"),
         Absent},
        // The move fails: the earlier folder is used as it is rather than a new empty one.
        {"a file in the way", Kept("v9.1"), Plain("notes"), true, Kept("v9.1"), Plain("notes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BaseFolder base;
        const fs::path earlier = fs::path(base.Path()) / "SorvaneV9.1";
        const fs::path kept = fs::path(base.Path()) / "sorvane";
        Make(earlier, c.earlier);
        Make(kept, c.kept);
        const std::string used = KeepFolder(base.Path(), "sorvane", "SorvaneV9.1");
        EXPECT_EQ(used, (c.usesEarlier ? earlier : kept).string());
        EXPECT_EQ(Read(earlier), c.earlierAfter);
        EXPECT_EQ(Read(kept), c.keptAfter);
    }
}

} // namespace
