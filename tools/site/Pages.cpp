/*
 * Builds the pages of a small demonstration shopping site as complete HTML strings and picks the
 * response for a request path. Serve is the entry: it sends the path to a page builder, an image
 * lookup or a 404 page. Page builders join a shared head, top bar and footer with their own CSS
 * and body, reading constant tables of products and shops. Query text passes through ParseQuery,
 * which splits, decodes and repairs it, and HtmlEscape must be applied when that text is put into
 * markup. Nothing here changes between requests, so a response depends on the arguments and on
 * what the picture and thumbnail lookups return.
 */
#include "tools/site/Pages.h"

#include "search/CreditLevels.h"
#include "search/ServerPaths.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace sorvane::site::pages {

namespace {

// The literals here are UTF-8 and HtmlEscape emits valid UTF-8, so the charset has to stay utf-8
// or the Chinese text would be garbled.
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kSvg = "image/svg+xml; charset=utf-8";

struct Product {
    // Equals the position in kProducts plus one. ItemPage relies on this when it reads
    // kProducts[id - 1], so rows must stay in id order without gaps.
    int id;
    const char* name;
    // Digits only; the pages put the ¥ sign in front, in a smaller size.
    const char* price;
    const char* sold;
    // May be empty, in which case the tile gets no badge, but it must not be null because
    // IndexPage reads its first character.
    const char* tag;
    const char* blurb;
};

// Tiles 3, 6, 9 and 12 open in a new window (target="_blank"); the others in the same one.
constexpr std::array<Product, 12> kProducts = {{
    {1, "轻薄智能手机 X9 全网通 8+256G", "1999", "月销 2.1万", "包邮",
     "6.5 英寸护眼屏，5000 毫安大电池，一天一充。"},
    {2, "头戴式无线降噪耳机 长续航", "699", "月销 8600", "新品",
     "主动降噪，40 小时续航，折叠收纳不占地方。"},
    {3, "14 英寸轻薄笔记本电脑 16G 内存", "4599", "月销 3200", "包邮",
     "1.3 千克机身，全金属外壳，出差办公都合适。"},
    {4, "运动智能手表 心率血氧监测", "899", "月销 1.2万", "热卖",
     "百余种运动模式，50 米防水，两周续航。"},
    {5, "复古微单相机 2400 万像素", "3299", "月销 980", "",
     "复古外观，翻转屏，旅行随手拍出好照片。"},
    {6, "缓震透气跑步鞋 男女同款", "459", "月销 1.8万", "包邮",
     "轻量中底，网面透气，日常慢跑通勤皆宜。"},
    {7, "手绘陶瓷马克杯 带盖 380ml", "39", "月销 5.6万", "特价",
     "高温釉下彩，可进微波炉和洗碗机。"},
    {8, "城市通勤双肩包 防泼水", "199", "月销 9400", "", "可放 15.6 英寸电脑，隐藏防盗口袋。"},
    {9, "护眼 LED 台灯 三档调光", "129", "月销 2.3万", "热卖",
     "无频闪，色温可调，学习工作不累眼。"},
    {10, "白瓷茶壶套装 一壶四杯", "168", "月销 4100", "", "景德镇白瓷，送礼自用两相宜。"},
    {11, "便携蓝牙音箱 防水低音炮", "259", "月销 7700", "新品",
     "IPX7 防水，双单元低音，户外派对好伙伴。"},
    {12, "复古手账笔记本 A5 送笔", "25", "月销 3.4万", "特价",
     "100 克道林纸，不洇墨，附赠中性笔。"},
}};

// IndexPage asks this twice per tile, for the target attribute and for the visible badge, so one
// rule keeps the two in step. For example 6 % 3 is 0, a new window, while 7 % 3 is 1, the same
// window.
bool OpensInNewWindow(int id) {
    return id % 3 == 0;
}

// Made-up shops, one at each credit level, lowest first.
constexpr std::array<std::pair<const char*, const char*>, CreditLevelCount> kShops = {{
    {"阿青手作小铺", "手工饰品"},   {"晨光文具坊", "文具"},         {"西街杂货铺", "日用百货"},
    {"南山茶园", "茶叶"},           {"木子家居", "家居收纳"},       {"青柠数码", "手机配件"},
    {"云朵母婴", "母婴用品"},       {"拾光服饰", "女装"},           {"北港海味", "海产干货"},
    {"悠然户外", "户外装备"},       {"星河电器", "小家电"},         {"锦绣家纺", "床上用品"},
    {"田园生鲜", "水果蔬菜"},       {"极客外设", "键盘鼠标"},       {"百味零食铺", "零食"},
    {"优品数码旗舰店", "手机电脑"}, {"鹿角运动专营店", "运动鞋服"}, {"书香阁图书", "图书"},
    {"瓷韵家居馆", "陶瓷餐具"},     {"四季美妆旗舰店", "美妆护肤"},
}};

// Shared look: white page, orange accent.
constexpr const char* kBaseCss = R"CSS(
* { box-sizing: border-box; }
html, body { margin: 0; background: #fff; color: #333; }
body { font: 14px/1.5 "WenQuanYi Micro Hei", "Noto Sans CJK SC", "PingFang SC", sans-serif; }
a { color: inherit; text-decoration: none; }
.wrap { width: 940px; max-width: 100%; margin: 0 auto; padding: 0 12px; }
.topbar { background: #f5f5f5; color: #888; font-size: 12px; border-bottom: 1px solid #eee; }
.topbar .wrap { display: flex; justify-content: space-between; height: 28px; align-items: center; }
.topbar p { margin: 0; }
.header .wrap { display: flex; align-items: center; gap: 28px; padding-top: 16px;
  padding-bottom: 12px; }
.logo { display: flex; align-items: center; gap: 8px; font-size: 24px; font-weight: bold;
  color: #ff5000; white-space: nowrap; }
.logo small { color: #555; font-weight: normal; font-size: 13px; border-left: 1px solid #ddd;
  padding-left: 8px; }
.price { color: #ff2d2d; font-weight: bold; }
.price small { font-size: 12px; margin-right: 1px; }
.btn { background: linear-gradient(90deg, #ff8a00, #ff5000); color: #fff; border: 0;
  border-radius: 18px; font-size: 15px; padding: 0 22px; height: 36px; cursor: pointer; }
.footer { margin-top: 28px; padding: 18px 0 24px; background: #fafafa; border-top: 1px solid #eee;
  color: #999; font-size: 12px; text-align: center; }
)CSS";

// Inlined into the page rather than linked, so showing the logo costs no further request. It is
// markup and must be added without escaping.
constexpr const char* kLogo =
    R"(<svg width="30" height="30" viewBox="0 0 30 30" aria-hidden="true">)"
    R"(<path d="M5 10h20l-2 16H7z" fill="#ff5000"/>)"
    R"(<path d="M10 11V8a5 5 0 0 1 10 0v3" fill="none" stroke="#ff5000" stroke-width="2.4"/>)"
    R"(<path d="M11 16a4 4 0 0 0 8 0" fill="none" stroke="#fff" stroke-width="2.2" )"
    R"(stroke-linecap="round"/></svg>)";

// Returns everything up to and including the closing head tag; the caller opens the body. The
// title is escaped here, so callers pass plain text, and escaping it beforehand would show
// entities twice. The css is inserted as it is and must come from constants.
std::string Head(std::string_view title, std::string_view css) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // An empty icon, so browsers do not ask for /favicon.ico and add to the request counts.
    out += "<link rel=\"icon\" href=\"data:,\">\n<title>" + HtmlEscape(title) + "</title>\n";
    // The page's own rules follow the shared ones, so between rules of equal specificity the
    // page's rule wins.
    out += "<style>" + std::string(kBaseCss) + std::string(css) + "</style>\n</head>\n";
    return out;
}

// The argument is markup for the right-hand side and is not escaped, so a caller that puts
// variable text in it has to escape that text first. An empty string leaves the right side blank.
std::string TopBar(std::string_view right) {
    return "<div class=\"topbar\"><div class=\"wrap\"><span>欢迎来到优选好物！"
           "<a href=\"/index2.html\">请登录</a> · 免费注册</span>" +
           std::string(right) + "</div></div>\n";
}

constexpr const char* kFooter =
    "<footer class=\"footer\">优选好物 · 演示站点，商品与店铺均为虚构 · 价格仅供演示</footer>\n";

// Gives the const char* fields of the tables a short way into HtmlEscape. The pointer must not be
// null, since a string_view is built from it.
std::string Escaped(const char* text) {
    return HtmlEscape(text);
}

// Percent-encodes text for use as a query value. With FALSE as the last argument GLib also encodes
// non-ASCII bytes, so 手机 becomes %E6%89%8B%E6%9C%BA and the link is plain ASCII.
std::string QueryValue(std::string_view text) {
    // The view is copied into a string first because GLib needs a terminated one; the temporary
    // lives until the call returns. The result belongs to the caller and is released with g_free
    // once copied.
    gchar* escaped = g_uri_escape_string(std::string(text).c_str(), nullptr, FALSE);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

// ---- the start page ----

constexpr const char* kIndexCss = R"CSS(
.search { flex: 1; }
.search form { display: flex; border: 2px solid #ff5000; border-radius: 20px; overflow: hidden;
  height: 40px; }
.search input { flex: 1; border: 0; outline: 0; padding: 0 16px; font-size: 14px; min-width: 0; }
.search .btn { border-radius: 0 18px 18px 0; height: auto; }
.hot { margin-top: 6px; font-size: 12px; color: #999; }
.hot a { margin-right: 12px; }
.hot a:hover, .nav a:hover { color: #ff5000; }
.nav { border-bottom: 2px solid #ff5000; }
.nav .wrap { display: flex; gap: 30px; font-size: 15px; height: 38px; align-items: center; }
.nav a.on { color: #ff5000; font-weight: bold; }
.banner { margin: 16px 0; height: 120px; border-radius: 12px; color: #fff; padding: 22px 30px;
  background: linear-gradient(110deg, #ff8a00 0%, #ff5000 55%, #ff2d55 100%); position: relative;
  overflow: hidden; }
.banner h2 { margin: 0; font-size: 28px; letter-spacing: 2px; }
.banner p { margin: 6px 0 0; opacity: .9; }
.banner i { position: absolute; border-radius: 50%; background: rgba(255,255,255,.15); }
.section-title { display: flex; align-items: baseline; gap: 10px; margin: 8px 0 12px; }
.section-title h3 { margin: 0; font-size: 20px; }
.section-title span, #result { color: #999; font-size: 13px; }
.grid { display: grid; grid-template-columns: repeat(4, 1fr); gap: 14px; }
.tile { display: block; border: 1px solid #eee; border-radius: 10px; padding: 10px 10px 12px;
  background: #fff;
  transition: box-shadow .15s, border-color .15s; position: relative; }
.tile:hover { border-color: #ffb380; box-shadow: 0 4px 14px rgba(255,80,0,.15); }
.tile img { display: block; width: 100%; height: auto; aspect-ratio: 1; border-radius: 8px; }
.tile .name { display: block; margin-top: 8px; height: 42px; overflow: hidden; line-height: 21px; }
.tile .meta { display: flex; justify-content: space-between; align-items: baseline;
  margin-top: 4px; }
.tile .price { font-size: 18px; }
.tile .sold { color: #999; font-size: 12px; }
.tag { position: absolute; top: 14px; left: 14px; background: #ff2d2d; color: #fff;
  font-size: 12px; border-radius: 3px; padding: 0 5px; }
.newwin { position: absolute; top: 14px; right: 14px; background: rgba(0,0,0,.45); color: #fff;
  font-size: 12px; border-radius: 3px; padding: 0 5px; }
.note { margin-top: 24px; border: 1px solid #eee; border-radius: 10px; padding: 16px 18px;
  display: flex; align-items: center; gap: 12px; }
.note label { white-space: nowrap; font-weight: bold; }
.note input { flex: 1; height: 36px; border: 1px solid #ddd; border-radius: 18px; padding: 0 14px;
  font-size: 14px; outline: 0; }
.note input:focus { border-color: #ff5000; }
)CSS";

// Runs as soon as it is parsed, so it has to come after the elements it looks up. The search
// happens here and not on the server: tiles whose data-name lacks q as an exact, case-sensitive
// substring are hidden and the rest counted. For q=耳机 only tile 2 stays, and the count is 1. The
// query is written through value and textContent, so markup in it is shown as text.
constexpr const char* kIndexScript = R"JS(
(function () {
  // Whether the page can see an object that its host put into the page.
  var host = document.getElementById('host');
  var found = [];
  try {
    if (typeof window.external === 'object' && window.external !== null)
      found.push('window.external');
  } catch (e) {}
  try {
    if (window.webkit && window.webkit.messageHandlers) found.push('window.webkit.messageHandlers');
  } catch (e) {}
  host.textContent = 'host: ' + (found.length ? 'present' : 'none');
  host.setAttribute('data-found', found.join(' '));

  var q = new URLSearchParams(location.search).get('q');
  if (q) {
    document.getElementById('q').value = q;
    var shown = 0;
    document.querySelectorAll('.tile').forEach(function (tile) {
      var hit = tile.getAttribute('data-name').indexOf(q) >= 0;
      tile.style.display = hit ? '' : 'none';
      if (hit) shown++;
    });
    document.getElementById('result').textContent = '“' + q + '”的搜索结果：' + shown + ' 件';
  }
})();
)JS";

// Takes no arguments because the page is the same for each request; a q in the address is handled
// by the script in the browser. The ids host, q, result and the tile class with data-name are what
// that script looks for, so renaming one means changing kIndexScript too.
std::string IndexPage() {
    std::string out = Head("优选好物 - 发现品质好货", kIndexCss);
    out += "<body>\n";
    // The text stays "host: unknown" until the script replaces it with present or none, so seeing
    // it in a loaded page means the script did not run.
    out += TopBar("<p id=\"host\">host: unknown</p>");
    out += "<header class=\"header\"><div class=\"wrap\">";
    out += "<a class=\"logo\" href=\"/index2.html\">" + std::string(kLogo) +
           "优选好物<small>发现品质好货</small></a>";
    out += "<div class=\"search\"><form id=\"search\" action=\"/index2.html\" method=\"get\">"
           "<input id=\"q\" name=\"q\" type=\"text\" placeholder=\"搜索商品，例如：手机\" "
           "autocomplete=\"off\">"
           "<button id=\"go\" class=\"btn\" type=\"submit\">搜索</button></form>";
    out += "<div class=\"hot\">热门：";
    // Each word is part of exactly one product name, so each link leaves one tile visible, for
    // instance 台灯 leaves tile 9. Changing a product name can turn a link into an empty result.
    for (const char* word : {"手机", "耳机", "台灯", "马克杯", "跑步鞋"}) {
        out += "<a href=\"/index2.html?q=" + QueryValue(word) + "\">" + Escaped(word) + "</a>";
    }
    out += "</div></div></div></header>\n";
    // The links other than the first go straight to product pages, so their ids must exist in
    // kProducts or they lead to a 404.
    out += "<nav class=\"nav\"><div class=\"wrap\"><a class=\"on\" href=\"/index2.html\">首页</a>"
           "<a href=\"/item?id=1\">数码</a><a href=\"/item?id=10\">家居</a>"
           "<a href=\"/item?id=6\">运动</a><a href=\"/item?id=12\">文具</a>"
           "<a href=\"/item?id=7\">今日特价</a></div></nav>\n";
    out += "<main class=\"wrap\">\n";
    out +=
        "<div class=\"banner\"><i style=\"width:220px;height:220px;right:-40px;top:-90px\"></i>"
        "<i style=\"width:120px;height:120px;right:160px;top:50px\"></i>"
        "<h2>冬季好物节 · 满 199 减 30</h2><p>数码、家居、运动精选好货，限时包邮到家</p></div>\n";
    out += "<div class=\"section-title\"><h3>猜你喜欢</h3><span>根据热门搜索为你推荐</span>"
           "<span id=\"result\"></span></div>\n";
    out += "<div class=\"grid\" id=\"grid\">\n";
    for (const Product& p : kProducts) {
        std::string id = std::to_string(p.id);
        out += "<a class=\"tile\" id=\"tile-" + id + "\" href=\"/item?id=" + id + "\"";
        if (OpensInNewWindow(p.id)) {
            out += " target=\"_blank\"";
        }
        // The search script matches against this attribute. The browser undoes the escaping when
        // it parses the page, so the script compares with the plain name.
        out += " data-name=\"" + Escaped(p.name) + "\">";
        // The image path is answered by the /img/ branch of Serve, which hands "p1.svg" and the
        // like to Picture.
        out += "<img src=\"/img/p" + id + ".svg\" alt=\"" + Escaped(p.name) +
               "\" width=\"200\" height=\"200\">";
        if (*p.tag) {
            out += "<span class=\"tag\">" + Escaped(p.tag) + "</span>";
        }
        if (OpensInNewWindow(p.id)) {
            out += "<span class=\"newwin\">新窗口</span>";
        }
        out += "<span class=\"name\">" + Escaped(p.name) + "</span><span class=\"meta\">";
        out += "<span class=\"price\"><small>¥</small>" + Escaped(p.price) + "</span>";
        out += "<span class=\"sold\">" + Escaped(p.sold) + "</span></span></a>\n";
    }
    out += "</div>\n";
    out += "<div class=\"note\"><label for=\"note\">给我们留言</label>"
           "<input id=\"note\" name=\"note\" type=\"text\" placeholder=\"想要什么好物？告诉我们\">"
           "<button class=\"btn\" type=\"button\">提交</button></div>\n";
    out += "</main>\n" + std::string(kFooter);
    // Placed at the end of the body so that the grid, the search box and the host line already
    // exist when the script runs.
    out += "<script>" + std::string(kIndexScript) + "</script>\n</body>\n</html>\n";
    return out;
}

// ---- product pages ----

constexpr const char* kItemCss = R"CSS(
.item { display: flex; gap: 32px; margin-top: 18px; }
.item img { width: 360px; height: 360px; border: 1px solid #eee; border-radius: 12px; }
.item h1 { font-size: 22px; margin: 4px 0 12px; }
.item .pricebox { background: #fff4ee; border-radius: 8px; padding: 12px 16px; }
.item .price { font-size: 30px; }
.item .blurb { color: #666; margin: 16px 0; }
.item .buy { display: flex; gap: 12px; align-items: center; margin-top: 20px; }
.item .buy input { width: 70px; height: 36px; border: 1px solid #ddd; border-radius: 6px;
  padding: 0 8px; font-size: 15px; }
.back { display: inline-block; margin-top: 16px; color: #ff5000; }
)CSS";

// Returns the number in the last id parameter, or nothing if there is none or the last one is
// malformed. A bad later value cancels a good earlier one: "id=5&id=x" gives nothing, while
// "id=x&id=5" gives 5. The range is left for ItemPage to check.
std::optional<int> ItemId(std::string_view query) {
    std::optional<int> id;
    for (const Param& param : ParseQuery(query)) {
        if (param.name != "id") {
            continue;
        }
        const std::string& v = param.value;
        // Three digits at most keeps std::stoi from overflowing, and the digit test keeps it from
        // throwing and rules out signs and spaces. Leading zeros pass, so "007" is read as 7.
        bool digits = !v.empty() && v.size() <= 3 &&
                      std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
        id = digits ? std::optional<int>(std::stoi(v)) : std::nullopt;
    }
    return id;
}

// An absent, malformed or out-of-range id gives a 404 page; otherwise the product's page is
// returned with 200. The query itself is never echoed, only table data is shown.
Response ItemPage(std::string_view query) {
    std::optional<int> id = ItemId(query);
    // Ids start at 1, so 0 and 13 are both refused with twelve products. This check must come
    // before the table lookup, which does no bounds check of its own.
    if (!id || *id < 1 || *id > static_cast<int>(kProducts.size())) {
        return {404, kHtml, StatusPage(404, "没有这件商品。")};
    }
    const Product& p = kProducts[static_cast<size_t>(*id - 1)];
    std::string n = std::to_string(p.id);
    // The name goes in unescaped here because Head escapes its title; the other uses below are
    // written into markup directly and go through Escaped.
    std::string out = Head(std::string(p.name) + " - 优选好物", kItemCss);
    out += "<body>\n" + TopBar("<span>商品编号 " + n + "</span>");
    out += "<header class=\"header\"><div class=\"wrap\"><a class=\"logo\" href=\"/index2.html\">" +
           std::string(kLogo) + "优选好物<small>商品详情</small></a></div></header>\n";
    out += "<main class=\"wrap\"><div class=\"item\" id=\"item\" data-id=\"" + n + "\">";
    out += "<img src=\"/img/p" + n + ".svg\" alt=\"" + Escaped(p.name) + "\">";
    out += "<div><h1 id=\"name\">" + Escaped(p.name) + "</h1>";
    out += "<div class=\"pricebox\">价格 <span class=\"price\" id=\"price\"><small>¥</small>" +
           Escaped(p.price) + "</span> · " + Escaped(p.sold) + "</div>";
    out += "<p class=\"blurb\">" + Escaped(p.blurb) + "</p>";
    out += "<div class=\"buy\">数量 <input id=\"qty\" type=\"number\" min=\"1\" value=\"1\">"
           "<button id=\"buy\" class=\"btn\" type=\"button\">加入购物车</button></div>";
    out +=
        "<a class=\"back\" id=\"back\" href=\"/index2.html\">← 返回首页</a></div></div></main>\n";
    out += std::string(kFooter) + "</body>\n</html>\n";
    return {200, kHtml, out};
}

// ---- the shop search ----

constexpr const char* kShopCss = R"CSS(
main { padding-bottom: 12px; }
h1 { font-size: 22px; margin: 18px 0 12px; }
h2 { font-size: 15px; margin: 0 0 8px; color: #666; }
.box { border: 1px solid #eee; border-radius: 10px; padding: 12px 16px; margin-bottom: 14px; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 5px 8px; border-bottom: 1px solid #f0f0f0; vertical-align: top;
  }
th { color: #999; font-weight: normal; font-size: 12px; }
td.value { white-space: pre-wrap; word-break: break-all; color: #ff5000; }
td.value:empty::after { content: "（空）"; color: #bbb; }
code { font: 13px/1.4 monospace; background: #f7f7f7; border-radius: 4px; padding: 1px 5px;
  word-break: break-all; }
#errors { border: 1px solid #ffc9c0; background: #fff3f0; color: #d4380d; border-radius: 10px;
  padding: 10px 14px 10px 34px; }
#notes { color: #999; font-size: 12px; }
#summary { font-size: 15px; }
#shops { list-style: none; padding: 0; margin: 0; display: grid; grid-template-columns: 1fr 1fr;
  gap: 10px; }
.shop { border: 1px solid #eee; border-radius: 10px; padding: 10px 14px; display: flex;
  justify-content: space-between; align-items: center; }
.shop .shop-name { font-weight: bold; font-size: 15px; }
.shop .goods { color: #999; font-size: 12px; }
.shop > div:last-child { text-align: right; }
.shop .level { font: 12px monospace; color: #999; }
.shop .level-words { color: #ff5000; margin-left: 6px; }
.icons svg { width: 16px; height: 16px; vertical-align: -2px; }
)CSS";

// Defines each icon once so that the shop list can repeat it with a short use element. The symbol
// ids are "i-" plus a kind from LevelOf, and the two must match or the icon stays blank. The
// holder has no size and is positioned absolutely, so it takes no room on the page.
constexpr const char* kLevelSymbols =
    R"(<svg width="0" height="0" style="position:absolute" aria-hidden="true">)"
    R"(<symbol id="i-heart" viewBox="0 0 16 16"><path d="M8 14S1.5 9.6 1.5 5.6A3.3 3.3 0 0 1 8 4 )"
    R"(3.3 3.3 0 0 1 14.5 5.6C14.5 9.6 8 14 8 14z" fill="#ff2d55"/></symbol>)"
    R"(<symbol id="i-diamond" viewBox="0 0 16 16"><path d="M4 2h8l3 4-7 8-7-8z" fill="#3a8dff"/>)"
    R"(<path d="M1 6h14M6 2 5 6l3 8 3-8-1-4" fill="none" stroke="#fff" stroke-width=".8"/>)"
    R"(</symbol><symbol id="i-crown" viewBox="0 0 16 16"><path d="M1.5 5l3.5 3 3-5 3 5 3.5-3-1.5 )"
    R"(8h-10z" fill="#ff9f1a"/></symbol><symbol id="i-goldencrown" viewBox="0 0 16 16">)"
    R"(<path d="M1.5 5l3.5 3 3-5 3 5 3.5-3-1.5 8h-10z" fill="#e6b800" stroke="#b38600" )"
    R"(stroke-width=".8"/><circle cx="8" cy="10" r="1.3" fill="#fff"/></symbol></svg>)";

struct Level {
    int count;        // 1..5
    const char* kind; // heart, diamond, crown, goldencrown
};

// Splits a level's position into icon kind and icon count, five levels to a kind. Index 0 is one
// heart, index 7 gives 7 % 5 + 1 = 3 and 7 / 5 = 1, so three diamonds, and index 19 is five golden
// crowns. The index must be below 20, or kinds is read past its end.
Level LevelOf(size_t index) {
    static constexpr std::array<const char*, 4> kinds = {"heart", "diamond", "crown",
                                                         "goldencrown"};
    return {static_cast<int>(index % 5) + 1, kinds[index / 5]};
}

// Turns a code from the query into its position in CreditLevelCodes, which is what gives levels
// their order here. The match is exact, including case and spaces, and an unknown or empty-handed
// lookup returns nothing.
std::optional<size_t> LevelIndex(std::string_view code) {
    auto it = std::find(CreditLevelCodes.begin(), CreditLevelCodes.end(), code);
    if (it == CreditLevelCodes.end()) {
        return std::nullopt;
    }
    return static_cast<size_t>(it - CreditLevelCodes.begin());
}

// Shows what was received, then lists the shops between the levels sc and ec. Problems are
// collected first, in errors and notes: an error empties the shop list, a note only informs. The
// status is 200 either way, so a client must look at the errors list or at data-count to tell a
// refused query from a good one.
Response ShopPage(std::string_view query, bool has_query, const Listing& listing) {
    std::vector<Param> params = ParseQuery(query);
    // Groups values by decoded name to find repeats, while params keeps the order of arrival for
    // the table of received parameters.
    std::map<std::string, std::vector<std::string>> by_name;
    for (const Param& p : params) {
        by_name[p.name].push_back(p.value);
    }
    // The last of repeated parameters counts, as with the usual server-side scripts.
    auto last = [&](const std::string& name) -> const std::string* {
        auto it = by_name.find(name);
        return it == by_name.end() ? nullptr : &it->second.back();
    };

    std::vector<std::string> errors;
    std::vector<std::string> notes;
    // A query such as "&&" also ends here, since empty pieces yield no parameters. The loop below
    // then adds its own two errors for the missing sc and ec.
    if (!has_query || params.empty()) {
        errors.push_back("没有收到任何查询参数。");
    }
    // Positions of the start and end level, in the same order as ends below. An entry stays empty
    // if its parameter is missing or unknown, and each such case also adds an error.
    std::array<std::optional<size_t>, 2> range;
    const std::array<std::pair<const char*, const char*>, 2> ends = {
        {{"sc", "起始信用等级"}, {"ec", "结束信用等级"}}};
    for (size_t i = 0; i < ends.size(); ++i) {
        const std::string* value = last(ends[i].first);
        if (!value) {
            errors.push_back(std::string("缺少参数 ") + ends[i].first + "（" + ends[i].second +
                             "）。");
            continue;
        }
        range[i] = LevelIndex(*value);
        if (!range[i]) {
            errors.push_back(std::string("参数 ") + ends[i].first + " 的值“" + *value +
                             "”不是已知的信用等级代码。");
        }
    }
    // Compares positions, not code text. Equal ends are allowed and give one shop; a reversed
    // range is an error and is not swapped.
    if (range[0] && range[1] && *range[0] > *range[1]) {
        errors.push_back("起始等级 " + std::string(CreditLevelCodes[*range[0]]) + " 高于结束等级 " +
                         std::string(CreditLevelCodes[*range[1]]) + "。");
    }
    // The map is sorted by name, so these notes come in name order, whereas the notes on bad
    // encoding below follow the order in the query.
    for (const auto& [name, values] : by_name) {
        if (values.size() > 1) {
            notes.push_back("参数“" + name + "”出现了 " + std::to_string(values.size()) +
                            " 次，以最后一次为准。");
        }
    }
    // One parameter can produce both notes: "k=%FF%" has a byte that is not UTF-8 and a percent
    // sign without digits.
    for (const Param& p : params) {
        if (p.bad_escape) {
            notes.push_back("“" + p.raw + "”里有不完整的百分号编码，按原样显示。");
        }
        if (p.bad_utf8) {
            notes.push_back("“" + p.raw + "”解码后不是有效的 UTF-8，无效字节显示为 �。");
        }
    }

    const std::string* keyword = last("k");
    const std::string* cid = last("cid");
    // A keyword takes precedence over a category, and with neither the title speaks of all shops.
    // An empty keyword still counts as sent and shows as a pair of quotes.
    std::string what = keyword ? "“" + *keyword + "”" : cid ? "分类 " + *cid : "全部店铺";
    std::string title = "店铺搜索：" + what;
    // Needs only two known codes, so a reversed range still appears in the title next to its
    // error.
    if (range[0] && range[1]) {
        title += "（" + std::string(CreditLevelCodes[*range[0]]) + " 至 " +
                 std::string(CreditLevelCodes[*range[1]]) + "）";
    }

    std::string out = Head(title, kShopCss);
    out += "<body>\n" + std::string(kLevelSymbols) + TopBar("<span>店铺搜索</span>");
    out += "<main class=\"wrap\"><h1 id=\"heading\">" + HtmlEscape(title) + "</h1>\n";
    out += "<section class=\"box\"><h2>收到的参数（按顺序，已解码）</h2>\n<table id=\"params\">"
           "<thead><tr><th>#</th><th>名称</th><th>值</th><th>原文</th></tr></thead><tbody>\n";
    // Rows are numbered from 0 in order of arrival, and repeats each get a row, including those
    // that a later value overrides.
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        std::string n = std::to_string(i);
        // The value cell must hold nothing but the value: the CSS keeps white space visible and
        // marks a cell as empty only when it has no content at all, so padding added here would
        // show.
        out += "<tr id=\"param-" + n + "\"><td>" + n + "</td><td class=\"name\">" +
               HtmlEscape(p.name) + "</td><td class=\"value\">" + HtmlEscape(p.value) +
               "</td><td class=\"raw\"><code>" + HtmlEscape(p.raw) + "</code></td></tr>\n";
    }
    // The query as it arrived, before splitting and decoding, so stray separators that ParseQuery
    // drops can still be seen.
    out += "</tbody></table>\n<p>原始查询：<code id=\"raw\">" + HtmlEscape(query) +
           "</code></p></section>\n";
    if (!errors.empty()) {
        out += "<ul id=\"errors\">";
        for (const std::string& e : errors) {
            out += "<li class=\"error\">" + HtmlEscape(e) + "</li>";
        }
        out += "</ul>\n";
    }
    if (!notes.empty()) {
        out += "<ul id=\"notes\">";
        for (const std::string& n : notes) {
            out += "<li>" + HtmlEscape(n) + "</li>";
        }
        out += "</ul>\n";
    }

    // An empty errors list guarantees that both ends are set and in order, which is why they are
    // dereferenced without a test here and in the summary. Both ends are included: positions 3 to
    // 7 give five shops.
    std::vector<size_t> shops;
    if (errors.empty()) {
        for (size_t i = *range[0]; i <= *range[1]; ++i) {
            shops.push_back(i);
        }
    }
    // The count is also given as an attribute, so it can be read without parsing the Chinese
    // sentence. It is 0 when there were errors.
    out += "<p id=\"summary\" data-count=\"" + std::to_string(shops.size()) + "\">";
    if (errors.empty()) {
        out += "信用 " + HtmlEscape(CreditLevelNames[*range[0]]) + " 至 " +
               HtmlEscape(CreditLevelNames[*range[1]]) + "，找到 " + std::to_string(shops.size()) +
               " 家店铺";
        // The category is only repeated in the text; it does not narrow the list, which depends on
        // the levels alone.
        if (cid) {
            out += "（分类 " + HtmlEscape(*cid) + "）";
        }
    } else {
        out += "参数有误，没有列出店铺。";
    }
    out += "</p>\n<ol id=\"shops\">\n";
    // Each position serves as index into the codes, the names and kShops alike, so the three
    // tables must keep the same order, lowest level first.
    for (size_t i : shops) {
        Level level = LevelOf(i);
        std::string code(CreditLevelCodes[i]);
        out += "<li class=\"shop\" data-level=\"" + code + "\"><div><div class=\"shop-name\">" +
               HtmlEscape(kShops[i].first) + "</div><div class=\"goods\">主营：" +
               HtmlEscape(kShops[i].second) + "</div></div><div><span class=\"icons\">";
        for (int k = 0; k < level.count; ++k) {
            out += std::string("<svg><use href=\"#i-") + level.kind + "\"/></svg>";
        }
        out += "</span><span class=\"level-words\">" + HtmlEscape(CreditLevelNames[i]) +
               "</span><br><span class=\"level\">" + code + "</span></div></li>\n";
    }
    out += "</ol>\n";
    // Independent of the parameters, so the images appear even beside errors. With serial 7 and
    // two thumbnails the sources are /thumb/7-0.jpg and /thumb/7-1.jpg, which come back to Serve
    // as separate requests.
    if (listing.thumbnails) {
        out += "<section id=\"thumbnails\" data-serial=\"" + std::to_string(listing.serial) + "\">";
        for (size_t i = 0; i < listing.thumbnails; ++i) {
            out += "<img src=\"/thumb/" + std::to_string(listing.serial) + "-" + std::to_string(i) +
                   ".jpg\" width=\"160\" height=\"160\" alt=\"\">";
        }
        out += "</section>\n";
    }
    out += "</main>\n" + std::string(kFooter) + "</body>\n</html>\n";
    return {200, kHtml, out};
}

// Undoes form encoding in one pass: "+" becomes a space and %XX one byte, so "a%2Bb+c" gives "a+b
// c" and "%2541" gives "%41", not "A". The result can be any bytes, so callers pass it through
// ValidUtf8. The flag is only ever raised, never cleared, so that one flag can cover both the name
// and the value.
std::string Decode(std::string_view text, bool& bad_escape) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) &&
                   g_ascii_isxdigit(text[i + 2])) {
            out.push_back(static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 +
                                            g_ascii_xdigit_value(text[i + 2])));
            // Steps over the two digits; the loop's own increment then passes the last of them.
            i += 2;
        } else {
            bad_escape = bad_escape || c == '%';
            out.push_back(c);
        }
    }
    return out;
}

// The bytes with each byte that is not part of valid UTF-8 replaced by U+FFFD. GLib's checks stop
// at a NUL, which is valid UTF-8, so NULs are stepped over here and escaped when written out.
std::string ValidUtf8(std::string_view bytes, bool* bad) {
    std::string out;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        const gchar* stop = nullptr;
        if (g_utf8_validate_len(p, static_cast<gsize>(end - p), &stop)) {
            out.append(p, end);
            break;
        }
        // Keeps the valid stretch before the byte that stopped the check. The stop lies before end
        // whenever validation fails, so reading it below stays in bounds.
        out.append(p, stop);
        if (*stop == '\0') {
            out.push_back('\0');
        } else {
            // The three UTF-8 bytes of U+FFFD.
            out += "\xEF\xBF\xBD";
            if (bad) {
                *bad = true;
            }
        }
        p = stop + 1;
    }
    return out;
}

} // namespace

// Makes text fit for element content and for quoted attributes, since both kinds of quote are
// replaced. Invalid bytes are repaired first, so raw request text can be passed directly. It must
// be applied once only: a second pass turns "&lt;" into "&amp;lt;".
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : ValidUtf8(text, nullptr)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        // HTML does not allow a NUL character, so "%00" in a query, which ParseQuery keeps as a
        // real NUL, is shown as the replacement character.
        case '\0':
            out += "&#xFFFD;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Splits at "&" before decoding, so an encoded separator stays inside its value: "k=a%26b&sc=x"
// gives k as "a&b" and then sc. Order and repeats are kept, empty pieces are dropped, and an empty
// query gives an empty list.
std::vector<Param> ParseQuery(std::string_view query) {
    std::vector<Param> params;
    size_t start = 0;
    // When the last piece is done, end is the query's size and start becomes one more, which ends
    // the loop. The test uses <= so that a trailing "&" is treated as one more, empty, piece.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        std::string_view piece = query.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        Param p;
        p.raw = std::string(piece);
        // Only the first "=" separates, so "a=b=c" has the value "b=c". Without one, equals is
        // npos, substr takes the whole piece as the name and the value is left alone; has_equals
        // tells "k" from "k=".
        size_t equals = piece.find('=');
        p.has_equals = equals != std::string_view::npos;
        p.name = ValidUtf8(Decode(piece.substr(0, equals), p.bad_escape), &p.bad_utf8);
        if (p.has_equals) {
            p.value = ValidUtf8(Decode(piece.substr(equals + 1), p.bad_escape), &p.bad_utf8);
        }
        params.push_back(std::move(p));
    }
    return params;
}

// Builds only the body, so the caller must put the same number into its Response. The title
// combines the code with libsoup's phrase, as in "404 Not Found". The detail is plain text and is
// escaped here, which lets Serve include the requested path.
std::string StatusPage(guint status, std::string_view detail) {
    const char* reason = soup_status_get_phrase(status);
    std::string code = std::to_string(status);
    std::string out = Head(code + " " + reason, R"CSS(
main { text-align: center; padding: 60px 0; }
main b { display: block; font-size: 64px; color: #ff5000; }
)CSS");
    out += "<body>\n" + TopBar("") + "<main class=\"wrap\" id=\"status\" data-status=\"" + code +
           "\"><b>" + code + "</b><p>" + HtmlEscape(reason) + "</p><p>" + HtmlEscape(detail) +
           "</p><p><a href=\"/index2.html\" style=\"color:#ff5000\">返回首页</a></p></main>\n";
    out += std::string(kFooter) + "</body>\n</html>\n";
    return out;
}

// Fixed paths must match exactly, so "/item/" is not the product page. Only the product and shop
// pages look at the query, and only the shop page uses has_query and listing. A path that no
// branch answers ends at the 404 page.
Response Serve(std::string_view path, std::string_view query, bool has_query,
               const Listing& listing) {
    if (path == StartPagePath) {
        return {200, kHtml, IndexPage()};
    }
    if (path == "/item") {
        return ItemPage(query);
    }
    if (path == ShopSearchPath) {
        return ShopPage(query, has_query, listing);
    }
    constexpr std::string_view kThumb = "/thumb/";
    // For a path shorter than the prefix substr returns what there is, so the comparison is false
    // and nothing throws.
    if (path.substr(0, kThumb.size()) == kThumb) {
        // If there is no such thumbnail, control falls through to the 404 page at the end; the
        // picture branch below works the same way with a null pointer.
        if (std::optional<std::string> jpeg = Thumbnail(path.substr(kThumb.size()))) {
            return {200, "image/jpeg", std::move(*jpeg)};
        }
    }
    constexpr std::string_view kImg = "/img/";
    if (path.substr(0, kImg.size()) == kImg) {
        if (const char* svg = Picture(path.substr(kImg.size()))) {
            return {200, kSvg, svg};
        }
    }
    return {404, kHtml, StatusPage(404, "没有这个页面：" + std::string(path))};
}

} // namespace sorvane::site::pages
