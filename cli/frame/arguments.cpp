#include "frame/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace cli {

std::string ParsedArguments::Get(const std::string& name, const std::string& fallback) const {
    const auto found = m_values.find(name);
    return found == m_values.end() ? fallback : found->second.back();
}

std::vector<std::string> ParsedArguments::All(const std::string& name) const {
    const auto found = m_values.find(name);
    return found == m_values.end() ? std::vector<std::string>() : found->second;
}

std::vector<std::pair<std::string, std::string>> ParsedArguments::InOrder(
    const std::vector<std::string>& names) const {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& given : m_order) {
        if (std::find(names.begin(), names.end(), given.first) != names.end()) values.push_back(given);
    }
    return values;
}

namespace {

const OptionSpec* FindOption(const std::vector<OptionSpec>& options, const std::string& name) {
    for (const OptionSpec& option : options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// Whether an argument names one of the options, with or without a value.
bool IsOption(const std::vector<OptionSpec>& options, const std::string& argument) {
    if (argument == "-h") return true;
    if (argument.compare(0, 2, "--") != 0) return false;
    const std::string name = argument.substr(
        2, argument.find('=') == std::string::npos ? std::string::npos : argument.find('=') - 2);
    return FindOption(options, name) != nullptr;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options,
                    ParsedArguments& parsed, std::string& error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.AddOperand(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h") argument = "--help";
        if (argument.compare(0, 2, "--") != 0) {
            error = "unknown option " + argument;
            return false;
        }
        std::string name = argument.substr(2);
        std::string value;
        const size_t equals = name.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        const OptionSpec* spec = FindOption(options, name);
        if (spec == nullptr) {
            error = "unknown option --" + name;
            return false;
        }
        const bool optionalValue = spec->value != nullptr && spec->value[0] == '[';
        if (optionalValue) {
            // --name alone, or --name=VALUE; never the next argument.
        } else if (spec->value == nullptr) {
            if (inlineValue) {
                error = "--" + name + " takes no value";
                return false;
            }
        } else if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                error = "--" + name + " needs a value (" + spec->value + ")";
                return false;
            }
            if (IsOption(options, arguments[i + 1])) {
                error = "--" + name + " needs a value (" + spec->value + "), and " + arguments[i + 1] +
                        " is one of the options; to give that as the value, write --" + name + "=" +
                        arguments[i + 1];
                return false;
            }
            value = arguments[++i];
        }
        if (spec->value != nullptr && !spec->repeatable && parsed.Has(name)) {
            error = "--" + name + " is given twice (\"" + parsed.Get(name) + "\" and \"" + value +
                    "\"); give it once";
            return false;
        }
        parsed.Add(name, value);
    }
    return true;
}

bool IsPngName(const std::string& path) {
    if (path == "-") return true;
    if (path.size() < 5) return false;
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ending == ".png";
}

bool ParseInteger(const std::string& text, long min, long max, long& value) {
    if (text.empty() || text[0] == ' ' || text[0] == '+' || text[0] == '\t') return false;
    errno = 0;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long parsed = std::strtol(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < min || parsed > max) return false;
    value = parsed;
    return true;
}

}  // namespace cli
