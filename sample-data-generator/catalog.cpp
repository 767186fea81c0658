/*
 * Builds the cast that generated sessions refer to: apps, web addresses with weights, and word
 * lists for typing. buildCatalog takes a prefix of a fixed app table, invents further apps when
 * the table runs out, and splits the result into used apps and a few spare ones. It then expands a
 * table of sites into concrete addresses. Random choices come from the caller's rng, so the order
 * of the draws is part of the result: adding, removing or moving one changes what follows for the
 * same seed.
 */
#include "catalog.h"

#include <cstring>
#include <set>

namespace velk::sampledata {
namespace {

using C = Category;

// One row of the fixed table. buildCatalog takes rows from the top, so a row's place decides both
// its popularity rank and whether a small catalog holds it at all. In the table below, each row
// with media set is an Entertainment app.
struct KnownApp {
  const char* bundleId;
  Category category;
  bool media;
  bool mapped;
};

// Ordered by how much a typical developer's week uses them.
constexpr KnownApp kKnownApps[] = {
    {"com.microsoft.VSCode", C::Development, false, true},
    {"com.google.Chrome", C::Browsing, false, true},
    {"com.tinyspeck.slackmacgap", C::Communication, false, true},
    {"com.apple.Safari", C::Browsing, false, true},
    {"com.apple.Terminal", C::Development, false, true},
    {"com.apple.mail", C::Communication, false, true},
    {"com.apple.Music", C::Entertainment, true, true},
    {"com.apple.finder", C::Utilities, false, true},
    {"com.apple.Notes", C::Productivity, false, true},
    {"com.apple.iCal", C::Productivity, false, true},
    {"com.apple.MobileSMS", C::Communication, false, true},
    {"com.apple.systempreferences", C::Utilities, false, false},
    {"com.apple.Preview", C::Productivity, false, true},
    {"io.tidewater.Ledger", C::Productivity, false, true},
    {"com.apple.TV", C::Entertainment, true, true},
    {"com.apple.dt.Xcode", C::Development, false, true},
    {"com.northwind.Planner", C::Productivity, false, true},
    {"net.brightforge.Sketchpad", C::Productivity, false, true},
    {"com.apple.Podcasts", C::Entertainment, true, true},
    {"org.mozilla.firefox", C::Browsing, false, true},
    {"com.apple.ActivityMonitor", C::Utilities, false, false},
    {"com.apple.FaceTime", C::Communication, false, true},
    {"dev.quillstack.Console", C::Development, false, true},
    {"com.lumenreader.Feeds", C::Entertainment, false, true},
    {"com.apple.Photos", C::Entertainment, false, true},
    {"app.orbitmail.Client", C::Communication, false, true},
    {"com.apple.Maps", C::Utilities, false, false},
    {"io.mosaicboard.Whiteboard", C::Productivity, false, true},
    {"com.apple.iWork.Pages", C::Productivity, false, true},
    {"com.apple.iWork.Numbers", C::Productivity, false, true},
    {"com.harborlight.Podcatcher", C::Entertainment, true, true},
    {"com.apple.iWork.Keynote", C::Productivity, false, true},
    {"org.gitcanopy.Desktop", C::Development, false, true},
    {"com.apple.Console", C::Utilities, false, false},
    {"com.apple.reminders", C::Productivity, false, true},
    {"com.pixelgrove.Arcade", C::Entertainment, false, true},
    {"com.fernwood.Passwords", C::Utilities, false, true},
    {"com.apple.calculator", C::Utilities, false, true},
    {"com.apple.Books", C::Entertainment, false, true},
    {"com.apple.AppStore", C::Utilities, false, false},
    {"io.cobaltdata.TableView", C::Development, false, true},
    {"com.apple.QuickTimePlayerX", C::Entertainment, true, true},
    {"com.apple.Stickies", C::Productivity, false, true},
    {"com.brightleaf.Translate", C::Utilities, false, true},
    {"com.apple.VoiceMemos", C::Productivity, false, true},
    {"com.apple.ScreenSharing", C::Utilities, false, false},
    {"com.marlinapps.Weather", C::Utilities, false, true},
    {"net.sundial.FocusTimer", C::Productivity, false, true},
};

// Made-up identifiers pair one vendor with one product, 10 x 15 = 150 pairs. A large catalog needs
// more than that, so buildCatalog adds a number to repeated pairs.
constexpr const char* kVendors[] = {"acmesoft", "bluepeak", "cinderlabs", "driftwood", "emberline",
                                    "foxglove", "granite",  "hollowtree", "ironbark",  "juniper"};
constexpr const char* kProducts[] = {"Notebook", "Tracker", "Studio", "Viewer",  "Sync",
                                     "Board",    "Deck",    "Radio",  "Clipper", "Sketch",
                                     "Metrics",  "Inbox",   "Reader", "Shell",   "Canvas"};

// A site and its page patterns. weight is the site's pull relative to the other sites, and earlier
// paths get larger weights than later ones.
struct Site {
  const char* base;
  double weight;
  std::vector<const char*> paths;  // {n} is replaced by a number
};

const std::vector<Site>& sites() {
  static const std::vector<Site> list = {
      {"https://github.com",
       10,
       {"/northwind/atlas-core/pull/{n}", "/northwind/atlas-core/issues/{n}",
        "/northwind/atlas-core/blob/main/src/engine.cpp", "/northwind/infra/actions/runs/{n}",
        "/notifications", "/pulls"}},
      {"https://stackoverflow.com", 6, {"/questions/{n}", "/questions/tagged/c%2B%2B"}},
      {"https://en.wikipedia.org",
       4,
       {"/wiki/Unix_time", "/wiki/Zipf%27s_law", "/wiki/SQLite", "/wiki/Special:Random"}},
      {"https://www.youtube.com", 5, {"/watch?v=vid{n}", "/feed/subscriptions", "/"}},
      {"https://news.brightwire.net", 4, {"/", "/item?id={n}", "/newest"}},
      {"https://docs.cpp-reference.dev",
       4,
       {"/w/cpp/container/vector", "/w/cpp/chrono", "/w/cpp/algorithm/sort",
        "/w/cpp/string/basic_string"}},
      {"https://mail.orbitmail.app", 3, {"/inbox", "/thread/{n}"}},
      {"https://calendar.northwind.io", 2, {"/week", "/event/{n}"}},
      {"https://app.kanbanly.io", 3, {"/board/atlas", "/card/{n}"}},
      {"https://www.reddit.com", 3, {"/r/cpp/", "/r/programming/comments/{n}/", "/"}},
      {"https://maps.example.org", 1, {"/place/{n}", "/directions"}},
      {"https://shop.example.com", 1, {"/cart", "/item/{n}", "/orders"}},
      {"https://weather.example.net", 1, {"/forecast/berlin"}},
      {"https://translate.example.org", 1, {"/?sl=de&tl=en"}},
  };
  return list;
}

}  // namespace

const char* categoryName(Category category) {
  switch (category) {
    case C::Development:
      return "Development";
    case C::Communication:
      return "Communication";
    case C::Entertainment:
      return "Entertainment";
    case C::Productivity:
      return "Productivity";
    case C::Browsing:
      return "Browsing";
    case C::Utilities:
      return "Utilities";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
  // warn when a new category has no name here.
  return "Utilities";
}

// Collects appCount + 3 apps in popularity order, cuts the list after appCount, then adds the
// addresses. appCount must not be negative, because it serves as an iterator offset below. For 5,
// the first five rows of the table are used, and Mail, Music and Finder become the unused ones.
Catalog buildCatalog(int appCount, Rng& rng) {
  Catalog catalog;
  constexpr int kUnused = 3;
  std::set<std::string> seen;
  std::vector<App> all;
  const int wanted = appCount + kUnused;
  for (const KnownApp& known : kKnownApps) {
    if (static_cast<int>(all.size()) == wanted) break;
    all.push_back({known.bundleId, known.category, known.media, known.mapped});
    seen.insert(known.bundleId);
  }
  // Runs only when the table is too short: its 48 rows cover up to 45 requested apps, and a
  // request for 100 leaves 55 to invent.
  while (static_cast<int>(all.size()) < wanted) {
    const char* vendor = kVendors[rng.below(std::size(kVendors))];
    const char* product = kProducts[rng.below(std::size(kProducts))];
    std::string id = std::string("com.") + vendor + "." + product;
    // A repeated pair gets the current list size as a suffix, such as com.granite.Deck60 for the
    // 61st app. Products end in letters and the size grows with each added app, so a suffixed
    // identifier is new as well.
    if (seen.count(id)) id += std::to_string(all.size());
    if (!seen.insert(id).second) continue;
    // The cast relies on Category starting at 0 without gaps and on kCategoryCount matching it.
    const auto category = static_cast<Category>(rng.below(kCategoryCount));
    // Braces evaluate their items from left to right, and the media draw happens only for
    // Entertainment, so the number of draws depends on the category.
    all.push_back(
        {id, category, category == C::Entertainment && rng.chance(0.3), !rng.chance(0.12)});
  }
  catalog.apps.assign(all.begin(), all.begin() + appCount);
  catalog.unusedMapped.assign(all.begin() + appCount, all.end());
  for (App& app : catalog.unusedMapped) app.mapped = true;

  // Most apps but never all of them get a category.
  bool anyUnmapped = false;
  for (const App& app : catalog.apps) anyUnmapped = anyUnmapped || !app.mapped;
  // The table's first unmapped row is the twelfth, so catalogs of 4 to 11 apps reach this line and
  // their last app loses its category. Smaller ones keep all of theirs.
  if (!anyUnmapped && catalog.apps.size() >= 4) catalog.apps.back().mapped = false;

  // A fixed pool of addresses per site, so pages recur across days.
  for (const Site& site : sites()) {
    const auto pathWeights = zipfWeights(site.paths.size(), 1.0);
    for (size_t p = 0; p < site.paths.size(); ++p) {
      const std::string path = site.paths[p];
      const auto marker = path.find("{n}");
      const int variants = marker == std::string::npos ? 1 : 6;
      for (int v = 0; v < variants; ++v) {
        std::string url = std::string(site.base) + path;
        if (marker != std::string::npos) {
          // marker counts from the start of the path, so the base's length is added: 18 + 27 = 45
          // for the pull request pattern on github.com. The three characters of {n} give way to a
          // number from 1000 to 90999.
          url.replace(std::strlen(site.base) + marker, 3, std::to_string(1000 + rng.below(90000)));
        }
        catalog.urls.push_back(url);
        // Dividing by variants keeps a numbered path from gaining weight through its number of
        // addresses, and the last divisor makes later variants rarer: 1.0 for the first, 1.7 for
        // the second, 4.5 for the sixth. urlWeights must stay parallel to urls.
        catalog.urlWeights.push_back(site.weight * pathWeights[p] / variants / (1.0 + v * 0.7));
      }
    }
  }
  return catalog;
}

// Position is the only frequency information, as the Typist in input.cpp weighs words by rank. The
// entries are non-empty lower-case ASCII: proseChunk capitalises word[0], and push looks
// characters up in a 128-entry table.
const std::vector<const char*>& proseWords() {
  static const std::vector<const char*> words = {
      "the",    "to",     "and",     "a",       "i",        "it",      "is",      "that",
      "you",    "of",     "for",     "on",      "we",       "this",    "in",      "be",
      "can",    "with",   "have",    "not",     "just",     "so",      "but",     "will",
      "are",    "if",     "at",      "do",      "me",       "what",    "think",   "now",
      "ok",     "thanks", "yes",     "no",      "was",      "there",   "get",     "out",
      "about",  "up",     "one",     "all",     "my",       "your",    "they",    "time",
      "like",   "know",   "see",     "good",    "when",     "from",    "could",   "how",
      "make",   "some",   "need",    "build",   "test",     "tests",   "fix",     "merge",
      "review", "branch", "release", "meeting", "tomorrow", "today",   "later",   "sounds",
      "great",  "sure",   "look",    "check",   "issue",    "change",  "data",    "query",
      "report", "week",   "morning", "lunch",   "done",     "still",   "working", "update",
      "should", "would",  "maybe",   "then",    "also",     "please",  "send",    "call",
      "chat",   "email",  "file",    "folder",  "number",   "because", "again",   "first",
      "last",   "next",   "team",    "plan",    "idea",     "problem", "error",   "works",
      "broken", "deploy", "server",  "client",  "user",     "users",   "page",    "link",
  };
  return words;
}

// Kept to letters, so that WordTally can count an entry as one word; codeChunk supplies the
// punctuation. Order gives the rank here too.
const std::vector<const char*>& codeWords() {
  static const std::vector<const char*> words = {
      "const", "auto",   "return", "if",      "std",    "string", "int",     "for",    "value",
      "size",  "result", "void",   "include", "vector", "row",    "count",   "name",   "else",
      "query", "db",     "error",  "path",    "true",   "false",  "nullptr", "while",  "index",
      "bind",  "step",   "text",   "double",  "static", "struct", "class",   "public", "private",
      "test",  "expect", "eq",     "assert",  "begin",  "end",    "push",    "back",   "map",
      "key",   "ts",     "start",  "time",    "day",    "hour",   "bucket",  "app",    "session",
      "usage", "sql",    "select", "from",    "where",  "group",  "by",      "order",  "limit",
      "git",   "commit", "make",   "cmake",   "build",  "ctest",  "grep",    "cd",     "ls",
  };
  return words;
}

}  // namespace velk::sampledata
