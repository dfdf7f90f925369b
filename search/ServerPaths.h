#pragma once

namespace sorvane {

// The two addresses the program asks for, below its two hosts: the start page on the start
// host and the shop search on the search host. The servers know them as they are; the demo
// site serves them at the same paths.
inline constexpr char StartPagePath[] = "/index2.html";
inline constexpr char ShopSearchPath[] = "/soft/pelund/shop.php";

} // namespace sorvane
