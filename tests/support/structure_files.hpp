// What kevra says its structure files hold (the line of a stop, the note
// after an error), checked against the files themselves.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>  // for directory_iterator
#include <map>         // for map
#include <regex>       // for regex, sregex_iterator, regex_match
#include <string>      // for string, stoll, to_string

#include "testasserts.hpp"  // for read_file

namespace kevra::test {

/// The scoord.N files that `line` names ("scoord.0 is the optimised input,
/// scoord.1 to scoord.7 unoptimised snapshots of the dynamics and ..."), each
/// with the words that follow its name or range: what the line says it holds.
inline std::map<std::string, std::string> files_said(const std::string& line) {
    const std::regex named("(scoord\\.[0-9]+)(?: to scoord\\.([0-9]+))?");
    std::map<std::string, std::string> said;
    auto m = std::sregex_iterator(line.begin(), line.end(), named);
    for (const auto end = std::sregex_iterator(); m != end;) {
        const std::smatch range = *m;
        ++m;
        const auto what_end = m == end ? line.end() : line.begin() + m->position();
        const std::string what(range.suffix().first, what_end);
        if (!range[2].matched) {
            EXPECT_TRUE(said.emplace(range[1], what).second) << range[1] << " named twice: " << line;
            continue;
        }
        const long long first = std::stoll(range[1].str().substr(7));
        const long long last = std::stoll(range[2]);
        EXPECT_LT(first, last) << line;
        for (long long n = first; n <= last; ++n) {
            const std::string name = "scoord." + std::to_string(n);
            EXPECT_TRUE(said.emplace(name, what).second) << name << " named twice: " << line;
        }
    }
    return said;
}

/// Checks what `line` says of the structure files against the working
/// directory: every scoord.N file there is named once and no other file is;
/// each is whole; and each of the run's is written as what it is said to hold:
/// a snapshot of the dynamics ("unoptimised") in the dynamics' layout
/// (fields of 14 columns), the optimised input, an optimised snapshot and a
/// conformer in that of the conformer files (24 columns).
inline void expect_structure_files_as_said(const std::string& line) {
    const std::map<std::string, std::string> said = files_said(line);
    std::map<std::string, std::string> there;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        if (std::regex_match(name, std::regex("scoord\\.[0-9]+"))) {
            there[name] = read_file(name);
        }
    }
    for (const auto& [name, what] : said) {
        EXPECT_TRUE(there.count(name) != 0) << name << " is named but not there: " << line;
    }
    for (const auto& [name, text] : there) {
        const auto s = said.find(name);
        if (s == said.end()) {
            ADD_FAILURE() << name << " is there but not named: " << line;
            continue;
        }
        if (s->second.find("from an earlier run") != std::string::npos) {
            continue;
        }
        ASSERT_EQ(0u, text.rfind("$coord\n", 0)) << name;
        ASSERT_TRUE(text.size() >= 5 && text.compare(text.size() - 5, 5, "$end\n") == 0) << name;
        const std::size_t record = text.find('\n') + 1;
        const std::size_t width = text.find('\n', record) - record;
        const bool of_dynamics = s->second.find("unoptimised") != std::string::npos;
        EXPECT_EQ(of_dynamics ? 42u + 7u : 72u + 7u, width)
            << name << " is said to be " << s->second << " but its atoms are written "
            << text.substr(record, width);
    }
}

}  // namespace kevra::test
