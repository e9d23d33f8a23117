// The simulated printer's core: the host's bytes as they arrive, commands
// run where they end, and the log.
#include <gtest/gtest.h>

#include "printer_helpers.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

// Feeds host bytes straight into a Printer and checks its replies and its log, with no socket
// between them. One test hands over an inventory frame a byte at a time and expects silence until
// the last byte completes it; the other runs more commands than the log keeps.
TEST(SimPrinterCommands, CommandsSplitAcrossWritesRunWhenComplete) {
    Printer printer(Opts(""));
    const Bytes command = Frame('A', Unaddressed(0x35, {}));
    for (size_t i = 0; i + 1 < command.size(); ++i) {
        printer.Feed(&command[i], 1);
        EXPECT_TRUE(printer.TakeBytes().empty()) << "after byte " << i;
    }
    printer.Feed(&command.back(), 1);
    EXPECT_EQ(printer.TakeBytes(), ModuleReply('A', 0x00, Wire(kUid1)));
}

TEST(SimLog, KeepsTheLastLinesWhileTheSinkSeesEveryOne) {
    Printer printer(Opts(""));
    size_t sunk = 0;
    printer.SetLogSink([&sunk](const std::string&) { ++sunk; });
    Bytes commands = Hex("1B 40");
    // Together with the initialise command this makes kKeptLogLines + 1 lines: the sink counts
    // them all, while Log() has dropped the oldest.
    for (size_t i = 0; i < Printer::kKeptLogLines; ++i) commands = Cat(commands, kStatusRequest);
    Exchange(printer, commands);
    EXPECT_EQ(sunk, Printer::kKeptLogLines + 1);
    const std::vector<std::string> log = printer.Log();
    ASSERT_EQ(log.size(), Printer::kKeptLogLines);
    EXPECT_EQ(log.front(), "status request");  // "initialise" left
    Exchange(printer, Hex("1B 40"));
    EXPECT_EQ(printer.Log().back(), "initialise");
    EXPECT_EQ(printer.Log().size(), Printer::kKeptLogLines);
}
