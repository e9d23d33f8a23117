// zizire batch in a build without the composition engine (the Windows
// build: there are no builds of its font, shaping and barcode libraries).
#include "commands/commands.h"

namespace cli {

int RunBatch(Context& context) {
    return context.report.Fail(
        BadInput("this build of zizire cannot print templates or batches: the composition engine is built on "
                 "Linux only",
                 "run zizire batch on Linux, or print a picture made elsewhere with zizire print"));
}

}  // namespace cli
