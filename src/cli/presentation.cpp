/*
 * Separates the presentation options from the words meant for a command, then settles the output
 * format from the first source that names one. The words are walked with a shared index, which
 * takeValued moves only when it has taken something.
 */
#include "cli/presentation.h"

#include "cli/cli.h"

namespace velk::cli {

namespace {

// The value of "--name X" or "--name=X" at words[i], advancing i past it;
// nothing when words[i] is another word.
std::optional<std::string> takeValued(const std::vector<std::string>& words, size_t& i, const std::string& name) {
  const std::string& word = words[i];
  if (word.rfind(name + "=", 0) == 0) {
    ++i;
    return word.substr(name.size() + 1);
  }
  if (word != name) return std::nullopt;
  // A following word that starts with "--" counts as the next option, not as the value; such a
  // value can still be given with "=".
  if (i + 1 >= words.size() || words[i + 1].rfind("--", 0) == 0) {
    throw CLIError(name + " needs a value" + (name == "--format" ? ": json, table or csv" : ": the name of a list"));
  }
  // The index has already moved past both words, so the value is the one just behind it.
  i += 2;
  return words[i - 1];
}

Format formatFrom(const std::string& word, const char* source) {
  if (auto f = parseFormat(word)) return *f;
  throw CLIError(std::string("Unknown format in ") + source + ": " + word + " (choose json, table or csv)");
}

}  // namespace

FrontOptions takeFrontOptions(const std::vector<std::string>& words) {
  FrontOptions options;
  size_t i = 0;
  // Each branch must advance i, or the loop would not end. When an option is repeated, its last
  // value wins.
  while (i < words.size()) {
    if (auto v = takeValued(words, i, "--format")) {
      options.format = std::move(v);
    } else if (auto t = takeValued(words, i, "--table")) {
      options.table = std::move(t);
    } else if (words[i] == "--help") {
      options.help = true;
      ++i;
    } else {
      options.rest.push_back(words[i]);
      ++i;
    }
  }
  return options;
}

Presentation choosePresentation(const FrontOptions& options, const std::optional<std::string>& environmentFormat,
                                bool outIsTerminal, size_t columns) {
  Presentation p;
  if (options.format) {
    p.format = formatFrom(*options.format, "--format");
  } else if (environmentFormat && !environmentFormat->empty()) {
    p.format = formatFrom(*environmentFormat, "VELK_FORMAT");
  } else {
    p.format = outIsTerminal ? Format::Table : Format::Json;
  }
  p.table = options.table;
  p.columns = columns;
  return p;
}

}  // namespace velk::cli
