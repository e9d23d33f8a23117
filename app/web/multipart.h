// The multipart parser: a multipart/form-data body (the label page's
// upload, the designer's form) parsed in memory. The body is read only up to
// its declared length, which the page bounds before reading anything
// (ReadMultipartForm, web/web_helpers.h); a part's file name is kept as text
// and never used as a path.
#ifndef ZIZIRE_APP_WEB_MULTIPART_H
#define ZIZIRE_APP_WEB_MULTIPART_H

#include <map>
#include <string>

namespace app {

struct FormPart {
    std::string value;     // the bytes of the part
    std::string fileName;  // as the browser named the file; empty for a plain field
};

// The boundary of a Content-Type "multipart/form-data; boundary=...";
// empty when it is no such type.
std::string MultipartBoundary(const std::string& contentType);

// The parts by name (a later part of the same name replaces the earlier);
// false with a message when the body is not multipart with that boundary.
bool ParseMultipart(const std::string& body, const std::string& boundary,
                    std::map<std::string, FormPart>& parts, std::string& error);

}  // namespace app

#endif
