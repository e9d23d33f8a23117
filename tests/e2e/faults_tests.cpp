// Faults through the whole chain: printer conditions in the status reply,
// module error statuses, replies that never come, come cut short, garbled or
// in pieces, short writes and a connection that drops in the middle of a job.
// Each must end in the library's code without waiting longer than the
// time-outs involved. In process the simulator lets a time-out pass at once,
// so there a fault costs no time at all.
#include <functional>

#include "e2e_support.h"
#include "zizire_errors.h"

using namespace e2e;

namespace {

const std::wstring kUid = L"E004010000000001";
const std::string kOneTag = "uids=E004010000000001";

std::vector<unsigned char> Image() {
    MonoImage image(900, 340);
    for (int x = 0; x < 900; x += 7) {
        for (int y = 0; y < 340; ++y) image.Set(x, y, true);
    }
    return ToBmp(image);
}

const SheetLayout kLayout{nullptr, 0, 680, 29, 0};

class Faults : public ::testing::TestWithParam<Transport> {
protected:
    // A printer with these options, and a device on it.
    Device Start(const std::string& options, CZiZireDevice::DeviceMode mode, const std::string& outDir = "") {
        printer = std::make_unique<SimPrinter>(GetParam(), options, outDir);
        EXPECT_TRUE(printer->Ready()) << printer->Log();
        return printer->Ready() ? Open(*printer, mode) : Device();
    }

    std::unique_ptr<SimPrinter> printer;
};

// ---- Printer conditions ---------------------------------------------------

struct ConditionCase {
    const char* options;
    int code;
    const char* message;
};

const ConditionCase kConditions[] = {
    {"condition=no_media", ZIZIRE_ERR_NO_MEDIA, "No media"},
    {"condition=end_of_media", ZIZIRE_ERR_END_OF_MEDIA, "End of media"},
    {"condition=cutter_jam", ZIZIRE_ERR_CUTTER_JAM, "Cutter jam"},
    {"condition=cutter_jam_40", ZIZIRE_ERR_CUTTER_JAM, "Cutter jam"},
    {"condition=weak_batteries", ZIZIRE_ERR_WEAK_BATTERIES, "Weak batteries"},
    {"condition=busy", ZIZIRE_ERR_PRINTER_BUSY, "Printer is busy"},
    {"condition=turned_off", ZIZIRE_ERR_TURNED_OFF, "Turned off"},
    {"condition=replace_media", ZIZIRE_ERR_REPLACE_MEDIA, "No media"},
    {"condition=expansion_buffer_full", ZIZIRE_ERR_EXPANSION_BUFFER_FULL, "Expansion buffer full"},
    {"condition=communication_error", ZIZIRE_ERR_COMMUNICATION, "Communication error"},
    {"condition=communication_buffer_full", ZIZIRE_ERR_COMMUNICATION_BUFFER_FULL, "No media"},
    {"condition=cover_open", ZIZIRE_ERR_COVER_OPEN, "Cover open"},
    {"condition=cancel_key", ZIZIRE_ERR_CANCEL_KEY, "Cancel key pressed"},
    {"condition=media_end_detection", ZIZIRE_ERR_MEDIA_END_DETECTION, "Media end detection error"},
    {"condition=unknown", ZIZIRE_ERR_PRINTER_UNKNOWN, "Print status error"},
    // The printer reports an RFID failure: the module's status byte decides.
    {"condition=rfid,rfid_error=write", ZIZIRE_ERR_TAG_WRITE, "Tag write error"},
    {"condition=rfid", ZIZIRE_ERR_NO_MODULE_RESPONSE, "No RFID R/W response"},
};

TEST_P(Faults, PrinterConditionsGiveTheirCodeInBothModesAndStopAJob) {
    const std::vector<unsigned char> bmp = Image();
    for (const ConditionCase& c : kConditions) {
        SCOPED_TRACE(c.options);
        Device device = Start(c.options, CZiZireDevice::ModePrinter);
        ASSERT_NE(device, nullptr);
        const int expectedResult = c.code < ZIZIRE_ERR_MODULE_BASE ? c.code : 0;
        EXPECT_EQ(device->GetStatus(), expectedResult);
        EXPECT_EQ(device->GetLastErrorCode(), c.code);
        EXPECT_EQ(Narrow(device->GetLastErrorMessage()), c.message);

        EXPECT_FALSE(device->Print(0, &kLayout, bmp.data(), 0));
        EXPECT_EQ(device->GetLastErrorCode(), c.code);
        EXPECT_EQ(Narrow(device->GetLastErrorMessage()), c.message);

        ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModeReader));
        EXPECT_EQ(device->GetStatus(), expectedResult);
        EXPECT_EQ(device->GetLastErrorCode(), c.code);
        // Reader mode leaves the message of an RFID failure as it was.
        if (c.code < ZIZIRE_ERR_MODULE_BASE) {
            EXPECT_EQ(Narrow(device->GetLastErrorMessage()), c.message);
        }
    }
}

TEST_P(Faults, AConditionAfterThePrintCommandEndsTheJob) {
    Device device = Start("job_condition=cutter_jam", CZiZireDevice::ModePrinter);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetStatus(), 1);
    EXPECT_FALSE(device->Print(0, &kLayout, Image().data(), 0));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_CUTTER_JAM);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "Cutter jam");
}

// ---- Module error statuses ------------------------------------------------

struct ModuleCase {
    const char* status;
    int code;
    const char* message;
};

const ModuleCase kModuleStatuses[] = {
    {"access", ZIZIRE_ERR_TAG_ACCESS, "Tag access error"},
    {"write", ZIZIRE_ERR_TAG_WRITE, "Tag write error"},
    {"not_found", ZIZIRE_ERR_TAG_NOT_FOUND, "Tag cannot be found"},
    {"command", ZIZIRE_ERR_TAG_COMMAND, "Tag command error"},
    {"address", ZIZIRE_ERR_TAG_ADDRESS, "Tag address error"},
    {"framing", ZIZIRE_ERR_RFID_FLAMING, "RFID flaming error"},
    {"overrun", ZIZIRE_ERR_RFID_OVERRUN, "RFID overrun error"},
    {"bcc", ZIZIRE_ERR_RFID_BCC, "RFID BCC error"},
    {"format", ZIZIRE_ERR_RFID_FORMAT, "RFID format error"},
    {"frame", ZIZIRE_ERR_RFID_FRAME, "RFID frame error"},
    {"no_tag", ZIZIRE_ERR_NO_TAG, "Tag cannot be found. "},
    {"multi_tag", ZIZIRE_ERR_MULTIPLE_TAGS, "Multi tag could be found"},
    {"no_response", ZIZIRE_ERR_NO_MODULE_RESPONSE, "No RFID R/W response"},
    {"0x55", ZIZIRE_ERR_MODULE_UNKNOWN, "RFID command error"},  // a status the module table does not know
};

TEST_P(Faults, ModuleErrorStatusesGiveTwoHundredPlusTheirNumber) {
    const std::vector<unsigned char> bmp = Image();
    for (const ModuleCase& c : kModuleStatuses) {
        SCOPED_TRACE(c.status);
        TempDir out;
        Device device = Start(kOneTag + ",module_status=" + c.status, CZiZireDevice::ModeReader, out.Path());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->ReadText(0, 4, 1, kUid.c_str()), nullptr);
        EXPECT_EQ(device->GetLastErrorCode(), c.code);
        EXPECT_EQ(Narrow(device->GetLastErrorMessage()), c.message);
        EXPECT_FALSE(device->WriteTagByteA(1, 0, kUid.c_str()));
        EXPECT_EQ(device->GetLastErrorCode(), c.code);

        // Printer mode: the whole-tag read, and the tag write of a job,
        // which then prints nothing.
        ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModePrinter));
        EXPECT_EQ(device->ReadUidList(), nullptr);
        EXPECT_EQ(device->GetLastErrorCode(), c.code);
        EXPECT_EQ(Narrow(device->GetLastErrorMessage()), c.message);
        ASSERT_TRUE(device->WriteText(0, L"DATA", 0, nullptr));
        EXPECT_FALSE(device->Print(0, &kLayout, bmp.data(), 0));
        EXPECT_EQ(device->GetLastErrorCode(), c.code);
        EXPECT_FALSE(LoadManifest(out.Path()).is_object()) << "a label was printed";
    }
}

// ---- Replies that are slow or come in pieces --------------------------------

TEST_P(Faults, DelayedAndSplitRepliesAreWaitedFor) {
    for (const char* options :
         {"delay=30", "fault=split,split_at=3,split_delay=30", "fault=split,split_at=7,split_delay=30"}) {
        SCOPED_TRACE(options);
        Device device = Start(kOneTag + "," + options, CZiZireDevice::ModeReader);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetStatus(), 1) << LastError(*device);
        EXPECT_EQ(Narrow(device->ReadUidList()), Narrow(kUid.c_str())) << LastError(*device);
        EXPECT_TRUE(device->WriteText(0, L"slow", 0, kUid.c_str())) << LastError(*device);
        EXPECT_EQ(Narrow(device->ReadText(0, 4, 0, kUid.c_str())), "slow") << LastError(*device);
        EXPECT_EQ(Narrow(device->GetDeviceInfo()), "ZZSIM1.0") << LastError(*device);
        EXPECT_TRUE(device->SetRfidOption(2)) << LastError(*device);
        ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModePrinter));
        EXPECT_EQ(Narrow(device->ReadText(0, 0, 0, nullptr)), "slow") << LastError(*device);
        EXPECT_TRUE(device->Print(0, &kLayout, Image().data(), 0)) << LastError(*device);
    }
}

// ---- Silence, truncation, garbage -------------------------------------------

// One operation on a fresh printer, its result, and the code it leaves.
struct BadReplyCase {
    const char* name;
    const char* options;
    CZiZireDevice::DeviceMode mode;
    std::function<bool(CZiZireDevice&)> failed;  // true when the operation reported failure
    int code;
    // Run over the socket too: no time-out longer than a second runs out.
    // The silences whose time-outs are that short are timed over the socket
    // by SocketTimeOuts below.
    bool overSocket;
};

bool WriteFails(CZiZireDevice& d) { return !d.WriteText(0, L"data", 0, kUid.c_str()); }

const BadReplyCase kBadReplies[] = {
    // Silence: the reply never comes.
    {"status silence, printer mode", "fault=silence,fault_on=status", CZiZireDevice::ModePrinter,
     [](CZiZireDevice& d) { return d.GetStatus() == 0; }, ZIZIRE_ERR_USB_TIMEOUT, false},
    {"status silence, reader mode", "fault=silence,fault_on=status", CZiZireDevice::ModeReader,
     [](CZiZireDevice& d) { return d.GetStatus() == 0; }, ZIZIRE_ERR_USB_TIMEOUT, false},
    {"device information silence", "fault=silence,fault_on=info", CZiZireDevice::ModeReader,
     [](CZiZireDevice& d) { return Narrow(d.GetDeviceInfo()).empty(); }, ZIZIRE_ERR_USB_TIMEOUT, false},
    {"inventory silence", "fault=silence,fault_on=rfid", CZiZireDevice::ModeReader,
     [](CZiZireDevice& d) { return Narrow(d.ReadUidList()).empty(); }, ZIZIRE_ERR_USB_TIMEOUT, false},
    {"write silence", "fault=silence,fault_on=rfid", CZiZireDevice::ModeReader, WriteFails,
     ZIZIRE_ERR_USB_TIMEOUT, false},
    {"whole-tag silence", "fault=silence,fault_on=tag", CZiZireDevice::ModePrinter,
     [](CZiZireDevice& d) { return d.ReadUidList() == nullptr; }, ZIZIRE_ERR_USB_TIMEOUT, false},
    {"RFID option silence", "fault=silence,fault_on=option", CZiZireDevice::ModePrinter,
     [](CZiZireDevice& d) { return !d.SetRfidOption(1); }, ZIZIRE_ERR_USB_TIMEOUT, false},
    {"job status silence", "fault=silence,fault_on=job", CZiZireDevice::ModePrinter,
     [](CZiZireDevice& d) { return !d.Print(0, &kLayout, Image().data(), 0); }, ZIZIRE_ERR_USB_TIMEOUT,
     false},
    {"tag write silence in a job", "fault=silence,fault_on=rfid", CZiZireDevice::ModePrinter,
     [](CZiZireDevice& d) {
         d.WriteText(0, L"DATA", 0, nullptr);
         return !d.Print(0, &kLayout, Image().data(), 0);
     },
     314, false},
    // Truncation.
    // A status reply too short to decode counts among the printer's own
    // conditions in printer mode, whose GetStatus returns the code itself.
    {"status cut to 16 bytes, printer mode", "fault=truncate,fault_on=status,truncate=16",
     CZiZireDevice::ModePrinter,
     [](CZiZireDevice& d) { return d.GetStatus() == ZIZIRE_ERR_STATUS_UNREADABLE; },
     ZIZIRE_ERR_STATUS_UNREADABLE, true},
    {"status cut to 16 bytes, reader mode", "fault=truncate,fault_on=status,truncate=16",
     CZiZireDevice::ModeReader, [](CZiZireDevice& d) { return d.GetStatus() == 0; },
     ZIZIRE_ERR_STATUS_UNREADABLE, false},
    {"write reply cut to 8 bytes", "fault=truncate,fault_on=rfid,truncate=8", CZiZireDevice::ModeReader,
     WriteFails, ZIZIRE_ERR_UNINTERPRETABLE, true},
    {"reply cut inside its header", "fault=truncate,fault_on=rfid,truncate=5", CZiZireDevice::ModeReader,
     WriteFails, ZIZIRE_ERR_UNINTERPRETABLE, false},
    {"whole-tag reply cut to 64 bytes", "fault=truncate,fault_on=tag,truncate=64", CZiZireDevice::ModePrinter,
     [](CZiZireDevice& d) { return d.ReadText(0, 0, 1, nullptr) == nullptr; }, ZIZIRE_ERR_UNINTERPRETABLE,
     false},
    {"whole-tag reply cut to 3 bytes", "fault=truncate,fault_on=tag,truncate=3", CZiZireDevice::ModePrinter,
     [](CZiZireDevice& d) { return d.ReadText(0, 0, 1, nullptr) == nullptr; }, ZIZIRE_ERR_UNINTERPRETABLE,
     false},
    // A module reply that ends before its declared length lost data on the
    // way: no partial result is reported as success.
    {"inventory reply cut to 12 bytes", "fault=truncate,fault_on=rfid,truncate=12", CZiZireDevice::ModeReader,
     [](CZiZireDevice& d) { return Narrow(d.ReadUidList()).empty(); }, ZIZIRE_ERR_UNINTERPRETABLE, true},
    {"read reply cut to 20 bytes", "fault=truncate,fault_on=rfid,truncate=20", CZiZireDevice::ModeReader,
     [](CZiZireDevice& d) { return d.ReadText(0, 16, 1, L"E004010000000001") == nullptr; },
     ZIZIRE_ERR_UNINTERPRETABLE, true},
    {"RFID option answer cut to 3 bytes", "fault=truncate,fault_on=option,truncate=3",
     CZiZireDevice::ModeReader, [](CZiZireDevice& d) { return !d.SetRfidOption(0); },
     ZIZIRE_ERR_UNINTERPRETABLE, false},
    // Garbage: every byte inverted.
    {"garbled inventory reply", "fault=garbage,fault_on=rfid", CZiZireDevice::ModeReader,
     [](CZiZireDevice& d) { return Narrow(d.ReadUidList()).empty(); }, ZIZIRE_ERR_UNINTERPRETABLE, true},
    {"garbled write reply", "fault=garbage,fault_on=rfid", CZiZireDevice::ModeReader, WriteFails,
     ZIZIRE_ERR_UNINTERPRETABLE, true},
    {"garbled RFID option answer", "fault=garbage,fault_on=option", CZiZireDevice::ModeReader,
     [](CZiZireDevice& d) { return !d.SetRfidOption(0); }, ZIZIRE_ERR_UNINTERPRETABLE, true},
    // The whole-tag head's status byte comes as 0xFF, a status the module
    // table does not know: module error 99.
    {"garbled whole-tag reply", "fault=garbage,fault_on=tag", CZiZireDevice::ModePrinter,
     [](CZiZireDevice& d) { return d.GetTagAfi(nullptr) == 0; }, ZIZIRE_ERR_MODULE_UNKNOWN, true},
};

TEST_P(Faults, BadRepliesGiveTheirCodeWithinTheTimeOuts) {
    for (const BadReplyCase& c : kBadReplies) {
        if (GetParam() == Transport::UnixSocket && !c.overSocket) continue;
        SCOPED_TRACE(c.name);
        Device device = Start(kOneTag + "," + c.options, c.mode);
        ASSERT_NE(device, nullptr);
        const Stopwatch watch;
        EXPECT_TRUE(c.failed(*device));
        const long long ms = watch.Ms();
        EXPECT_EQ(device->GetLastErrorCode(), c.code) << Narrow(device->GetLastErrorMessage());
        // In process no time-out costs time; over the socket the longest
        // one that can run out here is the status reply's second.
        EXPECT_LT(ms, GetParam() == Transport::InProcess ? 1000 : 3000);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, Faults, ::testing::ValuesIn(Transports()), TransportName);

#ifndef _WIN32
// Over the socket the time-outs cost real time: a reply that never comes is
// given up after its time-out, not much later and not sooner.
TEST(SocketTimeOuts, SilenceIsGivenUpAfterTheReplysTimeOut) {
    struct Case {
        const char* options;
        CZiZireDevice::DeviceMode mode;
        std::function<void(CZiZireDevice&)> run;
    };
    const Case cases[] = {
        {"fault=silence,fault_on=status", CZiZireDevice::ModePrinter,
         [](CZiZireDevice& d) { d.GetStatus(); }},
        {"fault=silence,fault_on=status", CZiZireDevice::ModeReader, [](CZiZireDevice& d) { d.GetStatus(); }},
        {"fault=silence,fault_on=info", CZiZireDevice::ModeReader,
         [](CZiZireDevice& d) { d.GetDeviceInfo(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SimPrinter printer(Transport::UnixSocket, c.options);
        ASSERT_TRUE(printer.Ready()) << printer.Log();
        Device device = Open(printer, c.mode);
        ASSERT_NE(device, nullptr);
        const Stopwatch watch;
        c.run(*device);
        const long long ms = watch.Ms();
        EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_USB_TIMEOUT);
        EXPECT_GE(ms, 900);  // the reply's time-out is one second
        EXPECT_LT(ms, 3000);
    }
}
#endif

// ---- Short writes and dropped connections -----------------------------------

// A write that takes only part of its bytes exists in process only.
TEST(InProcessFaults, ShortWritesEndTheOperationWith314) {
    struct Case {
        const char* name;
        CZiZireDevice::DeviceMode mode;
        std::function<bool(CZiZireDevice&)> failed;
    };
    const Case cases[] = {
        {"status request", CZiZireDevice::ModePrinter, [](CZiZireDevice& d) { return d.GetStatus() == 0; }},
        {"tag write", CZiZireDevice::ModeReader, WriteFails},
        {"device information", CZiZireDevice::ModeReader,
         [](CZiZireDevice& d) { return Narrow(d.GetDeviceInfo()).empty(); }},
        {"print job", CZiZireDevice::ModePrinter,
         [](CZiZireDevice& d) { return !d.Print(0, &kLayout, Image().data(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        SimPrinter printer(Transport::InProcess, kOneTag + ",fault=short_write,fault_at=1", out.Path());
        Device device = Open(printer, c.mode);
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(c.failed(*device));
        EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_USB_TIMEOUT);
        EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "USB reception timeout");
        EXPECT_FALSE(LoadManifest(out.Path()).is_object()) << "a label was printed";
    }
}

TEST_P(Faults, ADroppedConnectionEndsTheJobAtOnceAndAReopenWorks) {
    TempDir out;
    Device device = Start(kOneTag + ",fault=drop", CZiZireDevice::ModePrinter, out.Path());
    ASSERT_NE(device, nullptr);
    const Stopwatch watch;
    EXPECT_FALSE(device->Print(0, &kLayout, Image().data(), 0));
    // The status after the print command is not waited for: the line is gone.
    EXPECT_LT(watch.Ms(), 3000);
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_USB_TIMEOUT);
    EXPECT_EQ(device->GetStatus(), 0);

    // The label went out before the line dropped.
    const nlohmann::json manifest = LoadManifest(out.Path());
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest.at("labels").size(), 1u);

    Device again = Open(*printer, CZiZireDevice::ModePrinter);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetStatus(), 1) << LastError(*again);
}

TEST(InProcessFaults, ADropBetweenTwoLabelsFailsTheNextSend) {
    SimPrinter printer(Transport::InProcess, "fault=drop,fault_at=1");
    Device device = Open(printer, CZiZireDevice::ModePrinter);
    ASSERT_NE(device, nullptr);
    const int cutLines[] = {800};
    const SheetLayout layout{cutLines, 1, 680, 29, 0};
    EXPECT_FALSE(device->Print(0, &layout, Image().data(), 0));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_USB_TRANSMISSION);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "USB data transmission error");
}

}  // namespace
