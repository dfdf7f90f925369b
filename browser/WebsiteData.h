#pragma once

#include <string>

namespace sorvane::browser {

// Where the engine keeps what it keeps of the web between runs (cookies, local storage, its
// cache): a folder of the program's under the user's data folder and one under the user's cache
// folder, named for the program and not for its version, so that a new version finds the user
// still signed in.
struct WebsiteDataFolders {
    std::string data, cache;
};

// The two folders, once what the versions that kept their data under the application title left
// behind has been moved into them.
WebsiteDataFolders KeptWebsiteData();

// The folder `kept` in `base`, after the folder `earlier` in `base` has been moved there with one
// rename when the kept one was not there yet or empty. A copy of the program starting at the same
// time finds the folder either where it was or where it went, never half moved. When the kept
// folder holds data already it wins and the earlier one is left as it is; when the move fails
// otherwise, the earlier folder is the one to use, so that nothing kept in it is lost.
std::string KeepFolder(const std::string& base, const std::string& kept,
                       const std::string& earlier);

} // namespace sorvane::browser
