// The command line: a subcommand, its options (--name VALUE, --name=VALUE or
// a flag) and its operands, checked against the subcommand's option table.
#ifndef ZIZIRE_CLI_FRAME_ARGUMENTS_H
#define ZIZIRE_CLI_FRAME_ARGUMENTS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct OptionSpec {
    const char* name;  // without the leading "--"
    // The value's form for the help, or null for a flag; a form in brackets
    // ("[=SECONDS]") is a value that may be left out, given only as --name=VALUE.
    const char* value;
    const char* help;
    bool repeatable = false;  // may be given more than once; each value is kept
};

class ParsedArguments {
public:
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    // The last value given, or the fallback.
    std::string Get(const std::string& name, const std::string& fallback = std::string()) const;
    // Every value given, in order.
    std::vector<std::string> All(const std::string& name) const;
    const std::vector<std::string>& Operands() const { return m_operands; }
    // The values of the options named, in the order given across them all.
    std::vector<std::pair<std::string, std::string>> InOrder(const std::vector<std::string>& names) const;

    void Add(const std::string& name, const std::string& value) {
        m_values[name].push_back(value);
        m_order.emplace_back(name, value);
    }
    void AddOperand(const std::string& operand) { m_operands.push_back(operand); }

private:
    std::map<std::string, std::vector<std::string>> m_values;
    std::vector<std::pair<std::string, std::string>> m_order;
    std::vector<std::string> m_operands;
};

// False with a message on an unknown option, a missing value, an option
// given twice that is not repeatable, or a value that is itself one of the
// options (--text --lock: the value is missing, unless given as
// --text=--lock). "--" ends the options; "-h" stands for --help.
bool ParseArguments(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options,
                    ParsedArguments& parsed, std::string& error);

// Whether a file that the tool writes as PNG is named so: FILE.png (in any
// case), or - for standard output.
bool IsPngName(const std::string& path);

// A whole number within [min, max], decimal or 0x hexadecimal.
bool ParseInteger(const std::string& text, long min, long max, long& value);

}  // namespace cli

#endif
