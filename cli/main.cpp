// zizire: the command-line tool. On Windows the arguments are taken as wide
// text and passed on as UTF-8, like everywhere else.
#include <iostream>
#include <string>
#include <vector>

#include "frame/command_table.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include "labels/text_codec.h"
#include "labels_names.h"

static std::vector<std::string> Arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(cli::WideToUtf8(wide[i]));
    if (wide != nullptr) LocalFree(wide);
    return arguments;
}
#else
static std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    SetConsoleOutputCP(CP_UTF8);
#endif
    return cli::RunTool(Arguments(argc, argv), std::cout, std::cerr);
}
