// The manual page, README and docs/ against the program: the options the manual page
// describes are those `telvaro --help` lists, the command examples parse, and every file
// they name or link exists. An option added to the program needs only its lines in the
// manual page's OPTIONS (".It Fl \-name Ar word") for these to pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "support/file_text.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;
using test::fileText;

const fs::path sourceDir = TELVARO_SOURCE_DIR;
const fs::path binaryDir = TELVARO_BINARY_DIR;

// What a command of the test's own (fixed paths, nothing from outside) writes, with its
// standard error.
std::string commandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// mdoc's escapes as the reader sees them: "\-" a minus, "\e" a backslash.
std::string unescaped(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

// Option name to whether it takes an argument.
using Options = std::map<std::string, bool>;

std::string describe(const Options& options) {
  std::string text;
  for (const auto& [name, takesArgument] : options)
    text += " " + name + (takesArgument ? " ARG" : "");
  return text;
}

// The options of --help: a line that starts with blanks and a dash lists one, its forms
// ("-x, --name WORD") before the first two blanks in a row, the argument word in capitals.
// completions/telvaro.bash reads them the same way.
Options helpOptions(const std::string& help) {
  Options options;
  const std::regex form(R"(^(-[-A-Za-z0-9]+)(?:[ =]([A-Z]\S*))?)");
  for (const std::string& line : linesOf(help)) {
    if (!std::regex_search(line, std::regex(R"(^ +-)"))) continue;
    std::string head = line.substr(line.find('-'));
    head = head.substr(0, head.find("  "));
    std::istringstream forms(head);
    for (std::string one; std::getline(forms, one, ',');) {
      one = std::regex_replace(one, std::regex(R"(^ +| +$)"), "");
      std::smatch match;
      if (std::regex_search(one, match, form)) options[match[1]] = match[2].matched;
    }
  }
  return options;
}

// The lines of one section (".Sh NAME") of an mdoc page.
std::vector<std::string> manSection(const std::string& page, const std::string& name) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : linesOf(page)) {
    if (line.starts_with(".Sh "))
      inside = line == ".Sh " + name;
    else if (inside)
      lines.push_back(line);
  }
  return lines;
}

// The options of the page's OPTIONS: each ".It" line with "Fl" in it names them, and one
// with "Ar" after them takes an argument.
Options manOptions(const std::string& page) {
  Options options;
  for (const std::string& line : manSection(page, "OPTIONS")) {
    if (!line.starts_with(".It ")) continue;
    const std::vector<std::string> words = wordsOf(line);
    const bool takesArgument = std::find(words.begin(), words.end(), "Ar") != words.end();
    for (std::size_t i = 1; i + 1 < words.size(); ++i)
      if (words[i] == "Fl") options["-" + unescaped(words[i + 1])] = takesArgument;
  }
  return options;
}

std::string manSource() {
  return fileText(sourceDir / "docs/telvaro.1");
}

TEST(Documentation, ManPageDescribesTheOptionsHelpLists) {
  const std::string help = commandOutput(quoted(binaryDir / "telvaro") + " --help");
  const Options fromHelp = helpOptions(help);
  ASSERT_TRUE(fromHelp.contains("--help") && fromHelp.contains("--version")) << help;
  const Options fromMan = manOptions(manSource());
  EXPECT_EQ(fromMan, fromHelp) << "docs/telvaro.1 OPTIONS:" << describe(fromMan)
                               << "\ntelvaro --help:" << describe(fromHelp);
}

TEST(Documentation, ManPageHasItsSectionsAndFormatsWithoutWarnings) {
  std::vector<std::string> sections;
  for (const std::string& line : linesOf(manSource()))
    if (line.starts_with(".Sh ")) sections.push_back(line.substr(4));
  const std::vector<std::string> wanted = {"NAME",     "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                           "KEYS",     "FILES",    "ENVIRONMENT", "EXIT STATUS",
                                           "EXAMPLES", "SEE ALSO"};
  EXPECT_EQ(sections, wanted);
  const std::string page = manSource();
  for (const char* name : {"telvaro.def", "telvaro.dir", "telvaro.key", "dosdevices/"}) {
    bool named = false;
    for (const std::string& line : manSection(page, "FILES"))
      named = named || (line.starts_with(".It Pa ") && line.find(name) != std::string::npos);
    EXPECT_TRUE(named) << name << " has no entry in FILES";
  }
  // The page the build made, its version filled in.
  const fs::path built = binaryDir / "telvaro.1";
  EXPECT_EQ(fileText(built).find('@'), std::string::npos);
  EXPECT_EQ(commandOutput("groff -mdoc -ww -z -Tutf8 " + quoted(built)), "");
}

// A command example: the file it was found in (for the message) and its words.
struct Example {
  std::string where;
  std::vector<std::string> words;
};

// Splits a shell line into its simple commands ("a && b; c"), without comments.
void addCommands(const std::string& where, std::string line, std::vector<Example>& examples) {
  line = std::regex_replace(line, std::regex(R"((^|\s)#.*$)"), "");
  line = std::regex_replace(line, std::regex(R"(^\s*\$\s+)"), "");
  std::string rest = line;
  for (std::smatch match; !rest.empty();) {
    std::string command = rest;
    if (std::regex_search(rest, match, std::regex(R"(\s*(&&|\|\||;)\s*)"))) {
      command = match.prefix();
      rest = match.suffix();
    } else {
      rest.clear();
    }
    std::vector<std::string> words = wordsOf(command);
    for (std::string& word : words)
      if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') &&
          word.back() == word.front())
        word = word.substr(1, word.size() - 2);
    if (!words.empty()) examples.push_back({where, words});
  }
}

// The Markdown files whose examples and links are held to the program.
std::vector<fs::path> markdownFiles() {
  std::vector<fs::path> files = {sourceDir / "README.md", sourceDir / "bench/README.md",
                                 sourceDir / "fuzz/README.md"};
  for (const auto& entry : fs::directory_iterator(sourceDir / "docs"))
    if (entry.path().extension() == ".md") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Code of a Markdown file: its indented and fenced blocks a line at a time, and its
// inline code spans.
std::vector<std::string> markdownCode(const std::string& text) {
  std::vector<std::string> code;
  bool fenced = false, previousBlank = true, inBlock = false;
  for (const std::string& line : linesOf(text)) {
    if (line.starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    const bool blank = line.find_first_not_of(' ') == std::string::npos;
    if (fenced) {
      code.push_back(line);
    } else if (line.starts_with("    ") && !blank && (previousBlank || inBlock)) {
      code.push_back(line.substr(4));
      inBlock = true;
    } else if (!blank) {
      inBlock = false;
      const std::regex span("`([^`]+)`");
      for (std::sregex_iterator it(line.begin(), line.end(), span), end; it != end; ++it)
        code.push_back((*it)[1]);
    }
    previousBlank = blank;
  }
  return code;
}

// The literal lines of the manual page's EXAMPLES, a line ending in "\" joined to the next.
std::vector<std::string> manExamples(const std::string& page) {
  std::vector<std::string> lines;
  bool literal = false;
  std::string pending;
  for (const std::string& line : manSection(page, "EXAMPLES")) {
    std::string text;
    if (line.starts_with(".Bd -literal"))
      literal = true;
    else if (line.starts_with(".Ed"))
      literal = false;
    else if (line.starts_with(".Dl "))
      text = line.substr(4);
    else if (literal)
      text = line;
    if (text.empty()) continue;
    text = unescaped(text);
    if (text.ends_with("\\")) {
      pending += text.substr(0, text.size() - 1);
      continue;
    }
    lines.push_back(pending + text);
    pending.clear();
  }
  return lines;
}

std::vector<Example> commandExamples() {
  std::vector<Example> examples;
  for (const fs::path& file : markdownFiles())
    for (const std::string& line : markdownCode(fileText(file)))
      addCommands(fs::relative(file, sourceDir).string(), line, examples);
  for (const std::string& line : manExamples(manSource()))
    addCommands("docs/telvaro.1", line, examples);
  return examples;
}

bool isPlaceholder(const std::string& word) {
  return word.find_first_of("[]|<>*?{}") != std::string::npos ||
         word.find("...") != std::string::npos || word.find("…") != std::string::npos;
}

bool runsTheProgram(const std::string& command) {
  return command == "telvaro" || command == "build/telvaro" || command.ends_with("scripts/run");
}

TEST(Documentation, CommandExamplesParse) {
  const Options options = helpOptions(commandOutput(quoted(binaryDir / "telvaro") + " --help"));
  const std::string demoUsage = commandOutput(quoted(binaryDir / "demo_host"));
  int programExamples = 0;
  for (const Example& example : commandExamples()) {
    const std::string& command = example.words[0];
    std::vector<std::string> arguments(example.words.begin() + 1, example.words.end());
    std::string shown = example.where + ":";
    for (const std::string& word : example.words) shown += " " + word;
    SCOPED_TRACE(shown);
    if (runsTheProgram(command)) {
      ++programExamples;
      if (std::any_of(arguments.begin(), arguments.end(), isPlaceholder)) {
        // A synopsis: its options are the program's.
        for (std::string word : arguments) {
          word = std::regex_replace(word, std::regex(R"([\[\]|]|=.*)"), "");
          if (word.starts_with("-") && word != "--") {
            EXPECT_TRUE(options.contains(word)) << word << " is not an option of telvaro --help";
          }
        }
      } else {
        std::vector<std::string_view> views(arguments.begin(), arguments.end());
        const CommandLine line = parseCommandLine(views);
        EXPECT_TRUE(line.action != CommandLine::Action::Usage) << line.error;
      }
    } else if (command.ends_with("demo-host") || command.ends_with("demo_host")) {
      for (const std::string& word : arguments) {
        if (word.starts_with("--")) {
          EXPECT_NE(demoUsage.find(word), std::string::npos) << word << " is not in: " << demoUsage;
        }
      }
    }
  }
  EXPECT_GT(programExamples, 3) << "no examples of the program found: is the search wrong?";
  EXPECT_GE(manExamples(manSource()).size(), 3u) << "the manual page's EXAMPLES were not found";
}

// Files of the repository or the build that the code of the documents names.
TEST(Documentation, FilesNamedInCodeExist) {
  const std::regex repositoryPath(
      R"(^(\.ci|bench|cmake|completions|docs|fuzz|scripts|src|tests|tools)/.*)");
  int named = 0;
  for (const Example& example : commandExamples()) {
    for (std::string word : example.words) {
      word = std::regex_replace(word, std::regex(R"([,.:;)]+$)"), "");
      if (isPlaceholder(word) || word.find('$') != std::string::npos) continue;
      fs::path path;
      if (std::regex_match(word, repositoryPath))
        path = sourceDir / word;
      else if (word.starts_with("build/") && word.find('.') == std::string::npos)
        path = binaryDir / word.substr(6);  // a program the build makes
      else
        continue;
      ++named;
      // tools/line_proxy names the program built from tools/line_proxy.cpp.
      EXPECT_TRUE(fs::exists(path) || fs::exists(path.string() + ".cpp"))
          << example.where << " names " << word;
    }
  }
  EXPECT_GT(named, 10);
}

TEST(Documentation, LinksLeadToFiles) {
  const std::regex link(R"(\]\(([^)\s]+)\))");
  for (const fs::path& file : markdownFiles()) {
    const std::string text = fileText(file);
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      std::string target = (*it)[1];
      if (target.find("://") != std::string::npos || target.starts_with("mailto:") ||
          target.starts_with("#"))
        continue;
      target = target.substr(0, target.find('#'));
      EXPECT_TRUE(fs::exists(file.parent_path() / target))
          << fs::relative(file, sourceDir).string() << " links to " << target;
    }
  }
}

// Each page of docs/ has its line in README.
TEST(Documentation, ReadmeLinksEveryPage) {
  const std::string readme = fileText(sourceDir / "README.md");
  for (const auto& entry : fs::directory_iterator(sourceDir / "docs")) {
    if (entry.path().extension() == ".md") {
      EXPECT_NE(readme.find("](docs/" + entry.path().filename().string() + ")"), std::string::npos)
          << "README.md has no link to docs/" << entry.path().filename().string();
    }
  }
}

}  // namespace
}  // namespace telvaro
