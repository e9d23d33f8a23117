// What the printer tests share: a printer-mode device on the scripted lxfilo,
// the printer's replies (status, RFID module replies, the whole-tag read),
// images and a scripted print job that runs through.
#ifndef PRINTER_TEST_SUPPORT_H
#define PRINTER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "fake_script.h"
#include "module_frames.h"
#include "test_cases.h"

namespace printer_test {

using fake::Bytes;
using fake::Hex;

// Command heads as they appear on the wire.
const Bytes kStatusRequest = Hex("1B 69 53");
const Bytes kWriteBlocksPrefix = Hex("1B 69 61 42 00");
const Bytes kWholeTagPrefix = Hex("1B 69 61 43 00");
const Bytes kLockBlocksPrefix = Hex("1B 69 61 4B 00");

// The fields of a 32-byte status reply the library looks at. The defaults
// describe a ready printer with 24 mm RFID tape.
struct Status {
    unsigned char byte7 = 0;
    unsigned char errorInfo1 = 0;    // byte 8
    unsigned char errorInfo2 = 0;    // byte 9
    unsigned char mediaWidth = 24;   // byte 10
    unsigned char mediaType = 0x10;  // byte 11
    unsigned char byte17 = 0;
    unsigned char statusType = 0;   // byte 18: 2 reports an error, 1 a finished job
    unsigned char phaseType = 0;    // byte 19
    unsigned char phaseNumber = 0;  // byte 21
    unsigned char rfidError = 0;    // byte 23

    Bytes ToBytes() const {
        Bytes reply(32, 0);
        reply[0] = 0x80;
        reply[1] = 0x20;
        reply[7] = byte7;
        reply[8] = errorInfo1;
        reply[9] = errorInfo2;
        reply[10] = mediaWidth;
        reply[11] = mediaType;
        reply[17] = byte17;
        reply[18] = statusType;
        reply[19] = phaseType;
        reply[21] = phaseNumber;
        reply[23] = rfidError;
        return reply;
    }
};

inline Status Ready() { return Status(); }
inline Status Printing() {
    Status s;
    s.phaseNumber = 1;  // phase (0, 1)
    return s;
}
// Finished (byte 18 = 1) and idle (phase 0, 0): the job has run through.
inline Status Through() {
    Status s;
    s.statusType = 1;
    return s;
}
inline Status PrinterError(unsigned char errorInfo2, unsigned char rfidError = 0) {
    Status s;
    s.statusType = 2;
    s.errorInfo2 = errorInfo2;
    s.rfidError = rfidError;
    return s;
}

inline Bytes Statuses(std::initializer_list<Status> statuses) {
    Bytes out;
    for (const Status& s : statuses) {
        const Bytes b = s.ToBytes();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A module reply that carries only its status: the echoed prefix, start
// byte, LEN 2, status, check byte.
inline Bytes ModuleReply(const Bytes& prefix, unsigned char status) {
    return test_support::ModuleReply(static_cast<char>(prefix.at(3)), status);
}

// The body of a module command (the bytes between LEN and the check byte).
inline Bytes ModuleBody(const Bytes& command) {
    if (command.size() < 8) return Bytes();
    return Bytes(command.begin() + 7, command.end() - 1);
}

// The 130-byte reply to the whole-tag read. uid is in text order; the wire
// carries it last byte first.
struct WholeTag {
    unsigned char status = 0x00;
    Bytes uid = Hex("E0 04 01 00 12 34 56 78");
    unsigned char flag = 0;
    unsigned char afi = 0;
    unsigned char dsfid = 0;
    Bytes memory = Bytes(112, 0);

    Bytes ToBytes() const {
        Bytes reply = kWholeTagPrefix;
        reply.push_back(status);
        reply.insert(reply.end(), uid.rbegin(), uid.rend());
        reply.push_back(flag);
        reply.push_back(afi);
        reply.push_back(dsfid);
        reply.insert(reply.end(), memory.begin(), memory.end());
        reply.push_back(0x00);
        return reply;
    }
};

// A 1-bit BMP held in memory, white everywhere until dots are set; rows
// count from the top of the image.
class Bmp : public TestBmp {
public:
    using TestBmp::TestBmp;
    void SetColumn(int x, int firstRow, int endRow) { FillDots(x, x + 1, firstRow, endRow); }
};

// The image height of 24 mm tape: 320 printed rows and 10 edge rows at the
// top and at the bottom. A raster line is 'G', 44 as 16-bit little-endian, 4
// bytes of left offset and 40 bytes of dots; a column without dots is 'Z'.
constexpr int kHeight24 = 340;
constexpr int kSheetWidth24 = 680;

inline Bytes BlankLines(int count) { return Bytes(static_cast<std::size_t>(count), 0x5A); }

// The calls since mark, one line each: "W 5000 1B 40", "R 32/1000 -> ..".
inline std::vector<std::string> LinesSince(unsigned mark) {
    std::vector<std::string> lines;
    for (const fake::Call& c : fake::CallsSince(mark)) lines.push_back(test_support::Line(c));
    return lines;
}

inline std::vector<Bytes> WrittenSince(unsigned mark) {
    std::vector<Bytes> out;
    for (const fake::Call& c : fake::CallsSince(mark))
        if (c.kind == FAKE_WRITE) out.push_back(c.bytes);
    return out;
}

// Writes since mark whose bytes start with head.
inline std::vector<Bytes> WritesStartingWith(unsigned mark, const Bytes& head) {
    std::vector<Bytes> out;
    for (const Bytes& w : WrittenSince(mark))
        if (w.size() >= head.size() && std::equal(head.begin(), head.end(), w.begin())) out.push_back(w);
    return out;
}

using test_support::CaseName;

// A printer-mode device on a clean fake.
class PrinterTest : public fake::DeviceTest {
protected:
    void SetUp() override {
        fake::DeviceTest::SetUp();
        ASSERT_NE(OpenDevice(CZiZireDevice::ModePrinter), nullptr);
    }

    // Scripts the replies of a job on a ready printer: the status after the
    // request, the tag write's and each lock command's reply when they come,
    // and the status replies after the last print command (kind 1: 0x0C).
    void ScriptJob(bool tagWrite, int lockPages, const Status& start = Ready(),
                   const Bytes& monitoring = Statuses({Through()}), unsigned char lastCommand = 0x0C) {
        fake::ReplyTo(kStatusRequest, start.ToBytes());
        if (tagWrite) fake::ReplyTo(kWriteBlocksPrefix, ModuleReply(kWriteBlocksPrefix, 0x00));
        for (int i = 0; i < lockPages; ++i)
            fake::ReplyTo(kLockBlocksPrefix, ModuleReply(kLockBlocksPrefix, 0x00));
        fake::ReplyTo({lastCommand}, monitoring, 32);
    }

    // One label over a blank 24 mm image of 340 columns, no margin.
    bool PrintBlank(int options = 0) {
        static const Bmp image(340, kHeight24);
        const SheetLayout layout{nullptr, 0, kSheetWidth24, 0, 0};
        return device_->Print(options, &layout, image.data(), 0);
    }
};

}  // namespace printer_test

#endif
