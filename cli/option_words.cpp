#include "cli/option_words.h"

#include <algorithm>

namespace {

// The option with this long name, or whose long names this begins
// uniquely; exact names win. Sets problem when there is none.
const CLI::Option* LongOption(const CLI::App& app, const std::string& typed,
                              std::optional<std::string>& problem) {
  std::vector<std::pair<const CLI::Option*, std::string>> matches;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      if (name == typed) {
        return option;
      }
      if (name.starts_with(typed)) {
        matches.emplace_back(option, name);
      }
    }
  }
  if (matches.size() == 1) {
    return matches.front().first;
  }
  if (matches.empty()) {
    problem = "unrecognized option '--" + typed + "'";
  } else {
    std::string names;
    for (const auto& [option, name] : matches) {
      names += " '--" + name + "'";
    }
    problem = "option '--" + typed + "' is ambiguous; possibilities:" + names;
  }
  return nullptr;
}

const CLI::Option* ShortOption(const CLI::App& app, char letter) {
  for (const CLI::Option* option : app.get_options()) {
    const auto names = option->get_snames();
    if (std::find(names.begin(), names.end(), std::string(1, letter)) != names.end()) {
      return option;
    }
  }
  return nullptr;
}

bool TakesValue(const CLI::Option* option) {
  return option->get_items_expected_max() > 0;
}

std::string LongName(const CLI::Option* option) {
  return "--" + option->get_lnames().front();
}

// Reads one option argument at arguments[at], and its value; returns the
// index of the last argument it took.
std::size_t ReadOption(const CLI::App& app, const std::vector<std::string>& arguments,
                       std::size_t at, OptionWords& words) {
  const std::string& argument = arguments[at];
  // Puts the option and its value as the parser takes them: "--name=value"
  // keeps a value that begins with "-" a value.
  const auto put = [&](const CLI::Option* option, const std::string& value) {
    words.Arguments.push_back(value.empty() ? LongName(option) : LongName(option) + "=" + value);
    if (value.empty()) {
      words.Arguments.emplace_back();
    }
  };
  if (argument.starts_with("--")) {
    const auto equals = argument.find('=');
    const std::string typed = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
    const CLI::Option* option = LongOption(app, typed, words.Problem);
    if (option == nullptr) {
      return at;
    }
    if (!TakesValue(option)) {
      if (equals != std::string::npos) {
        words.Problem = "option '" + LongName(option) + "' doesn't allow an argument";
      }
      words.Arguments.push_back(LongName(option));
      return at;
    }
    if (equals != std::string::npos) {
      put(option, argument.substr(equals + 1));
      return at;
    }
    if (at + 1 == arguments.size()) {
      words.Problem = "option '" + LongName(option) + "' requires an argument";
      return at;
    }
    put(option, arguments[at + 1]);
    return at + 1;
  }
  for (std::size_t letter = 1; letter < argument.size(); ++letter) {
    const CLI::Option* option = ShortOption(app, argument[letter]);
    if (option == nullptr) {
      words.Problem = "invalid option -- '" + std::string(1, argument[letter]) + "'";
      return at;
    }
    if (!TakesValue(option)) {
      words.Arguments.push_back(LongName(option));
      continue;
    }
    if (letter + 1 < argument.size()) {
      put(option, argument.substr(letter + 1));
      return at;
    }
    if (at + 1 == arguments.size()) {
      words.Problem = "option requires an argument -- '" + std::string(1, argument[letter]) + "'";
      return at;
    }
    put(option, arguments[at + 1]);
    return at + 1;
  }
  return at;
}

}  // namespace

OptionWords ReadOptionWords(const CLI::App& app, const std::vector<std::string>& arguments) {
  OptionWords words;
  const CLI::App* options = &app;
  for (std::size_t at = 0; at < arguments.size() && !words.Problem; ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--") {
      words.Arguments.insert(words.Arguments.end(), arguments.begin() + static_cast<long>(at),
                             arguments.end());
      break;
    }
    if (argument.size() > 1 && argument.starts_with('-')) {
      at = ReadOption(*options, arguments, at, words);
      continue;
    }
    // The first operand names the command, whose options come after it.
    if (options == &app) {
      const auto commands = app.get_subcommands({});
      const auto named = std::find_if(commands.begin(), commands.end(),
                                      [&](const CLI::App* c) { return c->get_name() == argument; });
      if (named == commands.end()) {
        // No command: the rest is not read, and the parser says so.
        words.Arguments.insert(words.Arguments.end(), arguments.begin() + static_cast<long>(at),
                               arguments.end());
        break;
      }
      options = *named;
      words.Command = argument;
    }
    words.Arguments.push_back(argument);
  }
  return words;
}
