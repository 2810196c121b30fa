#include "cli/gnu_help.h"

#include <sstream>

namespace {

// Where the descriptions of options and commands start, and the column no
// line goes past, as in coreutils' help.
constexpr std::size_t DescriptionColumn = 24, LastColumn = 79;

constexpr const char* ReportLine =
    "Report problems to The Partitor developers\n"
    "<maintainers@users.noreply.c-seed-cda58995.example>.";

// The words of text in lines that start at DescriptionColumn and end by
// LastColumn.
std::string Wrapped(const std::string& text) {
  std::istringstream words(text);
  std::string wrapped, line;
  for (std::string word; words >> word;) {
    if (!line.empty() && DescriptionColumn + line.size() + 1 + word.size() > LastColumn) {
      wrapped += line + "\n" + std::string(DescriptionColumn, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return wrapped + line;
}

std::string CommandPath(const CLI::App* app) {
  std::string path = app->get_name();
  for (const CLI::App* parent = app->get_parent(); parent != nullptr;
       parent = parent->get_parent()) {
    path = parent->get_name() + " " + path;
  }
  return path;
}

std::string UsageLine(const CLI::App* app) {
  std::string usage = "Usage: " + CommandPath(app);
  if (!app->get_subcommands({}).empty()) {
    return usage + " COMMAND [ARGUMENT]...";
  }
  // Help alone is no reason for "[OPTION]...".
  const auto options = app->get_options([app](const CLI::Option* option) {
    return option->nonpositional() && option != app->get_help_ptr();
  });
  if (!options.empty()) {
    usage += " [OPTION]...";
  }
  for (const CLI::Option* positional :
       app->get_options([](const CLI::Option* option) { return option->get_positional(); })) {
    const std::string name = positional->get_name(true);
    usage += " " + (positional->get_required() ? name : "[" + name + "]");
    if (positional->get_items_expected_max() > 1) {
      usage += "...";
    }
  }
  return usage;
}

void PutRow(std::ostringstream& out, std::string left, const std::string& description) {
  left = "  " + left;
  if (left.size() + 2 > DescriptionColumn) {
    out << left << '\n' << std::string(DescriptionColumn, ' ');
  } else {
    out << left << std::string(DescriptionColumn - left.size(), ' ');
  }
  out << Wrapped(description) << '\n';
}

std::string OptionNames(const CLI::Option* option) {
  std::string names;
  for (const std::string& shortName : option->get_snames()) {
    names += "-" + shortName + ", ";
  }
  if (names.empty()) {
    names = "    ";
  }
  for (const std::string& longName : option->get_lnames()) {
    names += "--" + longName;
  }
  if (option->get_items_expected_max() > 0) {
    names += "=" + option->get_type_name();
  }
  return names;
}

}  // namespace

std::string GnuHelp::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  std::ostringstream out;
  out << UsageLine(app) << '\n' << app->get_description() << "\n\n";
  const auto commands = app->get_subcommands({});
  if (!commands.empty()) {
    out << "Commands:\n";
    for (const CLI::App* command : commands) {
      PutRow(out, command->get_name(), command->get_description());
    }
    out << '\n';
  }
  out << "Options:\n";
  for (const CLI::Option* option :
       app->get_options([](const CLI::Option* option) { return option->nonpositional(); })) {
    PutRow(out, OptionNames(option), option->get_description());
  }
  if (!app->get_footer().empty()) {
    out << '\n' << app->get_footer() << '\n';
  }
  out << '\n' << ReportLine << '\n';
  return out.str();
}
