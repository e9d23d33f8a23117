// The label designer's work without the web: a template checked for the web
// page, and the page image that prints a composed label dot for dot.
#ifndef ZIZIRE_APP_JOBS_DESIGNER_LABEL_H
#define ZIZIRE_APP_JOBS_DESIGNER_LABEL_H

#include <optional>
#include <string>

#include "labels/image.h"
#include "labels/tape.h"
#include "zizire_compose.h"

namespace app {

// The largest template the designer takes.
constexpr size_t kMaxTemplateBytes = size_t{256} * 1024;

// Parses a template for the designer. An uploaded one may name no file (no
// picture file, no font file): no client input reaches a path. A template
// of the server's own folder (uploaded false) resolves its files there.
bool LoadDesignerTemplate(const std::string& json, bool uploaded, const std::string& baseDir,
                          std::optional<compose::Template>& out, std::string& error);

// The page, at the printer's resolution, that the driver turns back into
// this label: the page's rows run along the feed, its columns across the
// tape, as the driver reads every page.
labels::GreyImage DesignerPage(const compose::Bitmap& label, const labels::TapeGeometry& tape);

// The label length to ask for, in hundredths of a millimetre, that the
// driver sizes as exactly dots long.
int LengthHmmOfDots(int dots);

}  // namespace app

#endif
