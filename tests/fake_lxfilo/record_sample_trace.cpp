// Runs the sample job over our lxfilo and says how it went; with
// LXFILO_TRACE=FILE set, lxfilo traces it into FILE:
//   LXFILO_TRACE=tests/fake_lxfilo/traces/sample_job.trace build/linux/bin/record_sample_trace
// (a printer name as the argument runs it on another printer).
#include <cstdio>
#include <string>

#include "sample_job.h"

int main(int argc, char** argv) {
    std::wstring name = sample_job::kRecordedOn;
    if (argc > 1) {
        const std::string given = argv[1];
        name.assign(given.begin(), given.end());
    }
    const sample_job::Result r = sample_job::Run(name.c_str());
    std::printf("opened %d staged %d printed %d switched %d\nuids %s\ntext %s\nlast error %d\n", r.opened,
                r.staged, r.printed, r.switched, r.uids.c_str(), r.text.c_str(), r.lastError);
    return r.opened && r.printed && r.switched ? 0 : 1;
}
