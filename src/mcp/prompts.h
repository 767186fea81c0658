// Prompts: ready conversations a person picks from a menu, each one short
// message that names the tools to call.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velk::mcp {

// Where completions for an argument come from.
enum class Completion { None, Choices, AppNames };

struct PromptArgumentSpec {
  std::string name;
  std::string title;
  std::string description;
  bool required = false;
  std::string defaultValue;          // used when the argument is absent or empty
  Completion completion = Completion::None;
  std::vector<std::string> choices;  // for Completion::Choices, in the order offered
  // The choices are the only values the message makes sense with (not mere
  // suggestions): any other value is refused.
  bool onlyChoices = false;
};

struct PromptSpec {
  std::string name;
  std::string title;
  std::string description;
  std::vector<PromptArgumentSpec> arguments;
  // Every tool the message names: the prompt is offered only while all are.
  std::vector<std::string> tools;
  // The message, with {argument} standing for each argument's value.
  std::string message;
};

// The prompts, in menu order.
const std::vector<PromptSpec>& promptSpecs();

const PromptSpec* findPrompt(const std::string& name);
const PromptArgumentSpec* findArgument(const PromptSpec& prompt, const std::string& name);

// The message with every {argument} replaced by its value (or default).
std::string renderPrompt(const PromptSpec& prompt, const std::map<std::string, std::string>& arguments);

// Checks the given values against arguments with a fixed set of values and
// spells accepted ones as the choice (case is ignored). Returns what is wrong
// ("period: \"fortnight\" is not one of week, month, year"), or nothing.
std::optional<std::string> checkArguments(const PromptSpec& prompt, std::map<std::string, std::string>& arguments);

// The choices that begin with `typed`, ignoring case, in their order.
std::vector<std::string> matchingChoices(const PromptArgumentSpec& argument, const std::string& typed);

}  // namespace velk::mcp
