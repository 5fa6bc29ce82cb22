#pragma once
// The small grammar of script lines and command-line values: words, quoted
// texts, numbers. Shared by the command interpreter and option parsing.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace common {

std::string trim(const std::string& s);

// Splits off the first word; the rest keeps its inner spaces.
std::pair<std::string, std::string> firstWord(const std::string& s);

// A "quoted" argument with \" and \\ escapes, or nullopt when s is not one.
std::optional<std::string> unquote(const std::string& s);

// A whole finite number, or nullopt.
std::optional<double> parseNumber(const std::string& s);

// A whole number from 1 to 100000, or nullopt.
std::optional<int> parsePositiveInt(const std::string& s);

// "WIDTHxHEIGHT", each a whole number from 1 to 100000.
bool parseSize(const std::string& s, int& width, int& height);

// The UTF-8 code points of a text, each as its own string.
std::vector<std::string> codePoints(const std::string& s);

// A number for a reply: whole values as integers, others to three places.
nlohmann::json jsonNumber(double v);

}  // namespace common
