/*
 * Builds the page as one string of roff source, appended section by section from top to bottom.
 * The usage text is first cut into sections of terms and descriptions, and the tool catalog is
 * walked group by group. Plain text turns into roff in a fixed order: roffText escapes it, then
 * paragraph splits it into sentences and sourceLines wraps those, or macroArgument replaces its
 * double quotes. Escaping comes first and happens once, since a second round would escape the
 * backslashes of the first.
 */
#include "cli/manual.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cli/help.h"
#include "platform/text.h"
#include "tools/catalog.h"

namespace velk::cli {

namespace {

// One entry of a usage-text section: "  TERM    DESCRIPTION", with the
// description continued on more deeply indented lines.
struct Item {
  std::string term;
  std::string description;
};

// A section with an empty heading stands for the text after closing prose: items found there are
// collected, but no lookup by name reaches them.
struct Section {
  std::string heading;  // without the colon
  std::vector<Item> items;
};

// An empty line in the middle stays as an empty string, while a final newline adds nothing: three
// newline-ended lines give three strings, and empty text gives none.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The usage text's sections ("Usage:", "Examples:", "Options:") as the help
// shows them, so that the page and `velk-mcp help` cannot disagree.
std::vector<Section> usageSections(std::string_view usage) {
  std::vector<Section> sections;
  for (const std::string& line : splitLines(usage)) {
    if (line.empty()) continue;
    // Text without indentation is either a heading, known by its final colon, or prose. Prose
    // directly under a heading, before its first item, is passed over and leaves the section open.
    if (line[0] != ' ') {
      if (line.back() == ':') {
        sections.push_back(Section{line.substr(0, line.size() - 1), {}});
      } else if (!sections.empty() && !sections.back().items.empty()) {
        // Prose after the last section closes it.
        sections.push_back(Section{});
      }
      continue;
    }
    // Indented lines ahead of the first heading belong to no section, and back() below needs one.
    if (sections.empty()) continue;
    const size_t first = line.find_first_not_of(' ');
    // Exactly two blanks of indentation start an item; any other indentation continues the
    // description of the item before it.
    if (first == 2) {
      // Two blanks in a row end the term, so single blanks may stand inside it: "  --limit N
      // Rows" gives the term "--limit N" and the description "Rows". Without such a gap the whole
      // line is the term, and the description comes from the lines below.
      const size_t gap = line.find("  ", first);
      Item item;
      item.term = line.substr(first, gap == std::string::npos ? std::string::npos : gap - first);
      if (gap != std::string::npos) item.description = platform::trimWhitespace(line.substr(gap));
      sections.back().items.push_back(std::move(item));
    } else if (!sections.back().items.empty()) {
      std::string& d = sections.back().items.back().description;
      if (!d.empty()) d += ' ';
      d += platform::trimWhitespace(line);
    }
  }
  return sections;
}

// Matches the heading exactly, case included, and returns null when there is none. The result
// points into the caller's vector, so it holds only while that vector lives unchanged.
const Section* findSection(const std::vector<Section>& sections, std::string_view heading) {
  for (const Section& s : sections) {
    if (s.heading == heading) return &s;
  }
  return nullptr;
}

std::string valueText(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Boolean: return v.asBool() ? "true" : "false";
    case json::Value::Kind::Integer: return std::to_string(v.asInteger());
    case json::Value::Kind::Real: return platform::formatNumber(v.asReal());
    case json::Value::Kind::String: return v.asString();
    default: return "none";
  }
}

// "Default: 25. Limits: 1 to 500. Example: --limit 10." as the tool's help
// states it.
std::string argumentFacts(const tools::Prop& prop) {
  // Only facts that are present add a part, so an argument without facts gives an empty string.
  // Parts start with a capital and end with a full stop, which lets paragraph put them on separate
  // source lines.
  std::vector<std::string> parts;
  const tools::PropFacts& f = prop.facts;
  if (f.defaultValue) parts.push_back("Default: " + valueText(*f.defaultValue) + ".");
  // Both bounds are tested together first; otherwise a range of 1 to 500 would print just its
  // lower end.
  if (f.minimum && f.maximum) {
    parts.push_back("Limits: " + platform::formatNumber(*f.minimum) + " to " + platform::formatNumber(*f.maximum) + ".");
  } else if (f.minimum) {
    parts.push_back("Limits: at least " + platform::formatNumber(*f.minimum) + ".");
  } else if (f.maximum) {
    parts.push_back("Limits: at most " + platform::formatNumber(*f.maximum) + ".");
  }
  if (!f.example.empty()) parts.push_back("Example: " + optionName(prop.name) + " " + shellQuote(f.example) + ".");
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

bool isRequired(const tools::ToolSpec& spec, const std::string& argument) {
  return std::find(spec.required.begin(), spec.required.end(), argument) != spec.required.end();
}

// Counts bytes of roff source, escapes included, not columns of the printed page, whose lines roff
// fills itself.
constexpr size_t kSourceWidth = 80;

// One output line of a paragraph, broken at blanks into source lines of at
// most kSourceWidth bytes (a longer word keeps a line of its own).
std::string sourceLines(const std::string& line) {
  std::string out;
  std::string current;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    // The last word has no blank after it: end becomes the size and start one more than that,
    // which ends the loop.
    if (end == std::string::npos) end = line.size();
    const std::string word = line.substr(start, end - start);
    start = end + 1;
    // Runs of blanks yield empty words; dropping them leaves one blank between words.
    if (word.empty()) continue;
    // The 1 is the joining blank: after 74 bytes a word of 5 still fits, making 80, and a word of
    // 6 starts a new line.
    if (!current.empty() && current.size() + 1 + word.size() > kSourceWidth) {
      out += current + "\n";
      current.clear();
    }
    // roffText guards only the start of the text and of its own lines, while wrapping here creates
    // new line starts. A word already guarded begins with a backslash, so it is not guarded twice.
    if (current.empty()) {
      // A line starting with a dot or quote would be read as a request.
      if (word[0] == '.' || word[0] == '\'') current = "\\&";
      current += word;
    } else {
      current += ' ' + word;
    }
  }
  if (!current.empty()) out += current + "\n";
  return out;
}

// A paragraph: roff joins and fills the text itself. A sentence ending in
// the middle of a line would lose its double space, so each sentence starts
// a line of its own, as roff's authors advise.
std::string paragraph(std::string_view text) {
  std::string out;
  std::string line;
  const std::string escaped = roffText(text);
  for (size_t i = 0; i < escaped.size(); ++i) {
    line += escaped[i];
    // A sentence ends at a mark followed by a blank and a capital from A to Z: "Done. Next" is
    // split, "1.5" and "page. velk" are not. The last sentence has nothing after its mark and is
    // written after the loop.
    const bool sentenceEnd = (escaped[i] == '.' || escaped[i] == '?' || escaped[i] == '!') && i + 2 < escaped.size() &&
                             escaped[i + 1] == ' ' && escaped[i + 2] >= 'A' && escaped[i + 2] <= 'Z';
    if (sentenceEnd) {
      out += sourceLines(line);
      line.clear();
      ++i;  // the blank
    }
  }
  if (!line.empty()) out += sourceLines(line);
  return out;
}

// A macro's argument: a double quote there would start or end a quoted one.
std::string macroArgument(std::string_view text) {
  std::string out;
  // Quotes are replaced after roffText has run; the other way round it would escape the backslash
  // of the quote's own escape, and the escape's letters would be printed.
  for (char c : roffText(text)) {
    if (c == '"') {
      out += "\\(dq";
    } else {
      out += c;
    }
  }
  return out;
}

// Environment variables and what they do; the settings and limits readers
// are the ones that document the values they accept.
const Item kEnvironment[] = {
    {"VELK_DATA_DIR",
     "The data folder: the tracker's databases and its current-session file. A leading ~ is expanded. When unset, "
     "the first of ~/Library/Application Support/velk, the working folder and /data that holds dazizezere.db."},
    {"DAZIZEZERE_DB_PATH",
     "The main database file itself; without VELK_DATA_DIR its folder is the data folder. It names the main file "
     "even when VELK_DATA_DIR is set."},
    {"VELK_FORMAT", "The default output format of the command line: json, table or csv."},
    {"VELK_MCP_SETTINGS_PATH", "The settings file the server reads instead of the tracker's own."},
    {"VELK_MCP_ENABLED",
     "Whether the server offers its tools (1/0, true/false, yes/no, on/off) where the settings file says nothing."},
    {"VELK_DISABLED_TOOLS", "Comma-separated tool names the server leaves out where the settings file says nothing."},
    {"VELK_QUERY_TIMEOUT_SECONDS", "A statement still running after this many seconds is stopped with an error (60)."},
    {"VELK_MAX_RESULT_MB",
     "A result whose rows take more memory than this many megabytes is refused with an error (1024)."},
    {"VELK_REPORT_CONNECTIONS",
     "How many database connections report reads with at once, each on its own thread: a positive integer "
     "(default one per core, at most 4; 1 for one call after another)."},
    {"COLUMNS", "The width tables are fitted to when the terminal does not say."},
};

// Entries are plain text: appendItems does the escaping, so they must not contain roff escapes
// themselves.
const Item kFiles[] = {
    {"~/Library/Application Support/velk/dazizezere.db", "The tracker's sessions (table usage)."},
    {"~/Library/Application Support/velk/category-mappings.db", "App categories, attached as cat; optional."},
    {"~/Library/Application Support/velk/input-tracking.db",
     "Keyboard and mouse counts, attached as inp; optional, needed by the input tools."},
    {"~/Library/Application Support/velk/current_session.json", "The session in progress."},
    {"~/Library/Application Support/velk/mcp-settings.json",
     "The tracker's settings for the server: enabled and disabledTools."},
};

// .TP takes the next source line as its tag and sets what follows indented below it, so a term has
// to come out as one line. A bold term is never wrapped; a plain one goes through sourceLines and
// must fit into kSourceWidth bytes once escaped.
void appendItems(std::string& out, const std::vector<Item>& items, bool boldTerms) {
  for (const Item& item : items) {
    out += ".TP\n";
    out += boldTerms ? ".B " + macroArgument(item.term) + "\n" : sourceLines(roffText(item.term));
    out += paragraph(item.description);
  }
}

}  // namespace

std::string roffText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // Plain char may be signed; bytes from 0x80 up would then be negative and pass the ASCII test.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\\') {
        out += "\\e";
      } else if (c == '-') {
        // A bare hyphen may be set as a typographic one, which breaks searching for an option or
        // copying it; the escaped form stays a minus sign.
        out += "\\-";
      } else if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) {
        // This escape prints nothing, but the dot or quote is then no longer first on its line,
        // where roff looks for requests.
        out += "\\&";
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // UTF-8: decode one code point; a malformed byte stands for itself.
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The mask keeps the lead byte's payload bits, and each continuation byte adds six more. The
    // bytes C3 A9 give 3, then 3 * 64 + 0x29 = 0xE9, written as \[u00E9].
    uint32_t code = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : length == 2 ? c & 0x1F : c;
    size_t used = 1;
    while (used < length && i + used < text.size() && (static_cast<unsigned char>(text[i + used]) & 0xC0) == 0x80) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + used]) & 0x3F);
      ++used;
    }
    // A sequence cut short becomes one replacement character. Only the bytes used are skipped, so
    // the byte that broke it is read afresh.
    if (used != length) code = 0xFFFD;
    static const char* const kHex = "0123456789ABCDEF";
    std::string hex;
    // Digits come out lowest first, hence the insertion at the front. The size test pads to four
    // digits: 0xE9 gives 00E9, while 0x1F600 keeps its five.
    for (uint32_t v = code; v != 0 || hex.size() < 4; v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
    out += "\\[u" + hex + "]";
    i += used;
  }
  return out;
}

std::string manualPage(std::string_view usage, std::string_view version, std::string_view date) {
  const std::vector<Section> sections = usageSections(usage);
  std::string out;
  out += ".\\\" Generated from the command line's usage text and the tool catalog; edits here are lost.\n";
  // The version stands between double quotes, which roffText leaves alone, so it must contain
  // none; the date goes in as it is.
  out += ".TH VELK\\-MCP 1 " + std::string(date) + " \"velk\\-mcp " + roffText(version) + "\" \"User Commands\"\n";
  // Names, paths and options must not be hyphenated or spread out.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\n";
  out += "velk\\-mcp \\- answers questions about recorded computer use,\nas an MCP server or a command line\n";
  out += ".SH SYNOPSIS\n";
  // .RB and .RI alternate two fonts and join their arguments without blanks, so "[ mcp ]" prints
  // as [mcp] with only the word in bold.
  out += ".B velk\\-mcp\n.RB [ mcp ]\n.br\n";
  out += ".B velk\\-mcp\n.I command\n.RI [ options ]\n.br\n";
  out += ".B velk\\-mcp\n.I tool\n[\\fB\\-\\-argument\\fR \\fIvalue\\fR ...]\n";

  out += ".SH DESCRIPTION\n";
  out += paragraph(
      "velk-mcp reads the databases the velk tracker writes, read-only, and answers questions about them. Without "
      "arguments, or with mcp, it is a Model Context Protocol server speaking JSON-RPC over standard input and "
      "output, one message per line, for an AI assistant; it logs to standard error. With a command or a tool's "
      "name it runs that one command and prints the answer: a table at a terminal, JSON elsewhere.");
  out += ".PP\n";
  out += paragraph("A tool is named by its command name (top-apps), its exact name (get_top_apps) or with call. Each "
                   "argument is an option: --app-name Slack sets app_name.");

  // Heading and items are written together, so a usage text without this section leaves no empty
  // heading on the page.
  if (const Section* s = findSection(sections, "Usage")) {
    out += ".SH COMMANDS\n";
    appendItems(out, s->items, true);
  }
  if (const Section* s = findSection(sections, "Options")) {
    out += ".SH OPTIONS\n";
    appendItems(out, s->items, true);
  }

  out += ".SH TOOLS\n";
  out += paragraph("Every tool, by what it answers. Each takes its arguments as options and --format, --table and "
                   "--help; velk-mcp help TOOL prints the same description.");
  // Collects each group that has a tool once, then sorts by the group values. The catalog itself
  // need not be grouped: it is walked again for each group, and tools keep their catalog order
  // within it.
  std::vector<tools::ToolGroup> groups;
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    if (std::find(groups.begin(), groups.end(), spec.group) == groups.end()) groups.push_back(spec.group);
  }
  std::sort(groups.begin(), groups.end());
  for (tools::ToolGroup group : groups) {
    out += ".SS " + roffText(tools::groupHeading(group)) + "\n";
    for (const tools::ToolSpec& spec : tools::toolSpecs()) {
      if (spec.group != group) continue;
      out += ".TP\n";
      out += ".B " + roffText(commandName(spec.name)) + "\n";
      // The tag shows the command word, so the text opens with the exact name: under top-apps it
      // starts with "(get_top_apps", then the title if there is one.
      std::string lead = "(" + spec.name;
      if (!spec.title.empty()) lead += ": " + spec.title;
      out += paragraph(lead + ") " + spec.description);
      if (spec.properties.empty()) {
        // Leaving before .RS keeps .RS and .RE paired; an unclosed .RS would indent all that
        // follows. .IP without a tag stays at the entry's indentation.
        out += ".IP\nNo arguments.\n";
        continue;
      }
      out += ".RS\n";
      for (const tools::Prop& p : spec.properties) {
        out += ".TP\n";
        // .BI joins its arguments without a blank, so the one before the kind is part of the
        // quoted second argument; without it option and kind would run together.
        out += ".BI " + roffText(optionName(p.name)) + " \" " + roffText(platform::toUpper(kindName(p.kind))) + "\"\n";
        out += paragraph((isRequired(spec, p.name) ? "Required. " : "") + p.description);
        if (const std::string facts = argumentFacts(p); !facts.empty()) out += paragraph(facts);
      }
      out += ".RE\n";
    }
  }

  out += ".SH ENVIRONMENT\n";
  appendItems(out, std::vector<Item>(std::begin(kEnvironment), std::end(kEnvironment)), true);
  out += ".SH FILES\n";
  appendItems(out, std::vector<Item>(std::begin(kFiles), std::end(kFiles)), false);
  out += ".PP\n";
  out += paragraph("The databases are opened read-only; the program never writes the tracker's files.");

  out += ".SH EXIT STATUS\n";
  appendItems(out,
              {{"0", "The command succeeded; the server read its input to the end."},
               {"1", "The command failed (the error is on standard error, nothing on standard output), or the "
                     "server's standard output was closed."}},
              false);

  if (const Section* s = findSection(sections, "Examples")) {
    out += ".SH EXAMPLES\n";
    for (const Item& item : s->items) {
      // Comparing addresses finds the first item, which works because the loop goes by reference;
      // the break goes between examples, not before them.
      if (&item != &s->items.front()) out += ".PP\n";
      // Text between .EX and .EE is not filled, so the command is escaped but not wrapped. Only
      // the term is printed, not a description.
      out += ".EX\n" + roffText(item.term) + "\n.EE\n";
    }
  }
  out += ".SH SEE ALSO\n";
  out += paragraph("velk-mcp help TOOL; velk-mcp completion bash|zsh|fish; the README in share/doc/velk-mcp below "
                   "the installation prefix (/usr for the package).");
  return out;
}

}  // namespace velk::cli
