// Any bytes as a tag's memory, and as a bare NDEF message, through the
// labels library's NDEF decoder. Besides memory errors and undefined
// behaviour it checks that a tag without a good message says why, that the
// records of a good one come back the same when they are encoded again, and
// that a URI record made from a decoded URI says that URI again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "labels/ndef.h"

namespace {

bool SameRecord(const labels::NdefRecord& a, const labels::NdefRecord& b) {
    return a.kind == b.kind && a.tnf == b.tnf && a.type == b.type && a.id == b.id && a.payload == b.payload &&
           a.uri == b.uri && a.language == b.language && a.text == b.text;
}

void Check(const labels::NdefReading& reading) {
    if (reading.state != labels::NdefReading::State::Message) {
        FUZZ_CHECK(!reading.problem.empty());
        FUZZ_CHECK(reading.records.empty());
        return;
    }
    const labels::Bytes again = labels::EncodeNdefMessage(reading.records);
    const labels::NdefReading back = labels::DecodeNdefMessage(again.data(), again.size());
    FUZZ_CHECK(back.state == labels::NdefReading::State::Message);
    FUZZ_CHECK(back.records.size() == reading.records.size());
    for (size_t i = 0; i < back.records.size(); ++i) {
        const labels::NdefRecord& record = reading.records[i];
        FUZZ_CHECK(SameRecord(back.records[i], record));
        FUZZ_CHECK(!labels::DescribeNdefRecord(record).empty());
        if (record.kind == labels::NdefRecord::Kind::Uri && !record.uri.empty()) {
            labels::NdefRecord made;
            std::string error;
            FUZZ_CHECK(labels::MakeNdefUri(record.uri, made, error));
            const labels::Bytes one = labels::EncodeNdefMessage({made});
            const labels::NdefReading uri = labels::DecodeNdefMessage(one.data(), one.size());
            FUZZ_CHECK(uri.state == labels::NdefReading::State::Message && uri.records.size() == 1);
            FUZZ_CHECK(uri.records[0].uri == record.uri);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(labels::DecodeNdefTag(labels::Bytes(data, data + size)));
    Check(labels::DecodeNdefMessage(data, size));
    return 0;
}
