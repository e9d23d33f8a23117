// The command line: a subcommand, its options (--name VALUE, --name=VALUE or
// a flag) and its operands, checked against the subcommand's option table.
#ifndef ZIZIRE_CLI_FRAME_ARGUMENTS_H
#define ZIZIRE_CLI_FRAME_ARGUMENTS_H

#include <map>
#include <string>
#include <vector>

namespace cli {

struct OptionSpec {
    const char* name;  // without the leading "--"
    // The value's form for the help, or null for a flag; a form in brackets
    // ("[=SECONDS]") is a value that may be left out, given only as --name=VALUE.
    const char* value;
    const char* help;
};

class ParsedArguments {
public:
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    // The last value given, or the fallback.
    std::string Get(const std::string& name, const std::string& fallback = std::string()) const;
    // Every value given, in order.
    std::vector<std::string> All(const std::string& name) const;
    const std::vector<std::string>& Operands() const { return m_operands; }

    void Add(const std::string& name, const std::string& value) { m_values[name].push_back(value); }
    void AddOperand(const std::string& operand) { m_operands.push_back(operand); }

private:
    std::map<std::string, std::vector<std::string>> m_values;
    std::vector<std::string> m_operands;
};

// False with a message on an unknown option or a missing value. "--" ends
// the options; "-h" stands for --help.
bool ParseArguments(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options,
                    ParsedArguments& parsed, std::string& error);

// A whole number within [min, max], decimal or 0x hexadecimal.
bool ParseInteger(const std::string& text, long min, long max, long& value);

}  // namespace cli

#endif
