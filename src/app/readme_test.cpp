// What the README says that the program can check: every flag it names is
// one the program takes (as -help lists them), and every figure it quotes
// names, beside it, the benchmark row of scripts/bench.sh it comes from.
// (The table of hot keys is checked against the key map in app/keymap.)
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/flags.h"
#include "testsupport/source_dir.h"

namespace ambrel::app {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Readme() {
  const std::string text = ReadFile(std::filesystem::path(AMBREL_SOURCE_DIR) / "README.md");
  EXPECT_FALSE(text.empty()) << "README.md is read from the source root";
  return text;
}

// The paragraphs (and code blocks, and tables) of the text.
std::vector<std::string> Paragraphs(const std::string& text) {
  std::vector<std::string> out(1);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(' ') == std::string::npos) {
      if (!out.back().empty()) out.emplace_back();
      continue;
    }
    out.back() += line + "\n";
  }
  return out;
}

TEST(Readme, EveryFlagItNamesIsTheProgramsOwn) {
  const std::string usage = Usage();
  // A flag in a code span or a code line: one dash, then a lower-case name
  // (the scripts' own options take two dashes).
  const std::regex flag(R"((^|[`\s(])-([a-z][a-z0-9-]*[a-zA-Z0-9]|[a-z]))");
  std::set<std::string> named;
  for (const std::string& p : Paragraphs(Readme())) {
    std::istringstream in(p);
    for (std::string line; std::getline(in, line);) {
      // Only what is written as code: code spans and indented code lines.
      std::string code;
      if (line.rfind("    ", 0) == 0) {
        code = line;
      } else {
        bool inSpan = false;
        for (char c : line) {
          if (c == '`') {
            inSpan = !inSpan;
            code += ' ';
          } else if (inSpan) {
            code += c;
          }
        }
      }
      for (std::sregex_iterator it(code.begin(), code.end(), flag), end; it != end; ++it)
        named.insert((*it)[2].str());
    }
  }
  // The options of other programs the README shows (sox's, curl's), and
  // -help, which prints the list itself.
  const std::set<std::string> others{"t", "r", "e", "b", "c", "s", "help"};
  ASSERT_FALSE(named.empty());
  for (const std::string& n : named) {
    if (others.count(n)) continue;
    // -share-N and -sport-N stand for -share-0 to -share-9.
    const std::string shown = n.size() > 2 && n.substr(n.size() - 2) == "-N" ? n.substr(0, n.size() - 1) + "0" : n;
    const bool listed = usage.find("\n  -" + shown + " ") != std::string::npos ||
                        usage.find("\n  -" + shown + "\n") != std::string::npos;
    EXPECT_TRUE(listed) << "README.md names -" << n << ", which -help does not list";
  }
}

// Benchmark rows registered in bench/ (BENCHMARK(BM_Name)).
std::set<std::string> BenchmarkRows() {
  std::set<std::string> rows;
  const std::regex row(R"(BENCHMARK\((BM_\w+)\))");
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(AMBREL_SOURCE_DIR) / "bench")) {
    if (e.path().extension() != ".cpp") continue;
    const std::string text = ReadFile(e.path());
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) rows.insert((*it)[1].str());
  }
  return rows;
}

// Each figure is followed, in its own clause (before the next figure, ";"
// or the end of the sentence), by the row it comes from, in backticks.
TEST(Readme, EveryFigureNamesTheBenchmarkRowItComesFrom) {
  const std::set<std::string> rows = BenchmarkRows();
  ASSERT_FALSE(rows.empty());
  // A speed figure: a number of times the real machine, or of MHz.
  const std::regex figure(R"(\d[\d,.]*\s+(times|emulated\s+MHz|MHz)|\d+\s*×)");
  const std::regex named(R"(`(BM_\w+)`)");
  int figures = 0;
  for (std::string p : Paragraphs(Readme())) {
    for (char& c : p)
      if (c == '\n') c = ' ';
    for (std::sregex_iterator it(p.begin(), p.end(), named), end; it != end; ++it)
      EXPECT_TRUE(rows.count((*it)[1].str())) << (*it)[1].str() << " is no row of bench/";
    std::vector<std::size_t> at;
    for (std::sregex_iterator it(p.begin(), p.end(), figure), end; it != end; ++it)
      at.push_back(static_cast<std::size_t>(it->position()));
    for (std::size_t k = 0; k < at.size(); ++k) {
      ++figures;
      const std::size_t stop = std::min({k + 1 < at.size() ? at[k + 1] : p.size(), p.find(';', at[k]),
                                         p.find(". ", at[k]), p.size()});
      const std::string clause = p.substr(at[k], stop - at[k]);
      EXPECT_TRUE(std::regex_search(clause, named))
          << "a figure without its benchmark row beside it: " << clause;
    }
  }
  EXPECT_GT(figures, 0);
}

}  // namespace
}  // namespace ambrel::app
