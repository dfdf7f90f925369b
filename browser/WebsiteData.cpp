#include "browser/WebsiteData.h"

#include <cerrno>
#include <cstdio>

#include <glib.h>

namespace sorvane::browser {

namespace {

// The program's own name, which no version changes.
constexpr const char* KeptFolderName = "sorvane";
// Up to version 9.1 the data was kept under the application title, which carries the version.
constexpr const char* EarlierFolderName = "SorvaneV9.1";

} // namespace

std::string KeepFolder(const std::string& base, const std::string& kept,
                       const std::string& earlier) {
    const std::string to = base + "/" + kept, from = base + "/" + earlier;
    if (!g_file_test(from.c_str(), G_FILE_TEST_IS_DIR))
        return to;
    // Never a copy: a copy starting beside this one could find half of it, and a cookie written
    // meanwhile would be left behind. A rename replaces an empty folder and nothing else.
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return to;
    const int error = errno;
    // Gone meanwhile (another copy moved it), or the kept folder has data of its own.
    if (error == ENOENT || error == ENOTEMPTY || error == EEXIST)
        return to;
    g_warning("Cannot move the website data from %s to %s (%s); it is used where it is",
              from.c_str(), to.c_str(), g_strerror(error));
    return from;
}

WebsiteDataFolders KeptWebsiteData() {
    return {KeepFolder(g_get_user_data_dir(), KeptFolderName, EarlierFolderName),
            KeepFolder(g_get_user_cache_dir(), KeptFolderName, EarlierFolderName)};
}

} // namespace sorvane::browser
