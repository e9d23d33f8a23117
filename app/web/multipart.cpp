#include "web/multipart.h"

#include <cctype>

namespace app {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value of name="..." in a Content-Disposition line; found false when absent.
std::string Parameter(const std::string& line, const std::string& name, bool& found) {
    found = false;
    const std::string lower = Lower(line);
    size_t at = 0;
    while ((at = lower.find(name + "=\"", at)) != std::string::npos) {
        // A whole parameter name: after ';' or a blank.
        if (at == 0 || lower[at - 1] == ' ' || lower[at - 1] == ';') break;
        at += name.size();
    }
    if (at == std::string::npos) return std::string();
    const size_t start = at + name.size() + 2;
    const size_t end = line.find('"', start);
    if (end == std::string::npos) return std::string();
    found = true;
    return line.substr(start, end - start);
}

}  // namespace

std::string MultipartBoundary(const std::string& contentType) {
    const std::string lower = Lower(contentType);
    if (lower.compare(0, 19, "multipart/form-data") != 0) return std::string();
    const size_t at = lower.find("boundary=");
    if (at == std::string::npos) return std::string();
    std::string boundary = contentType.substr(at + 9);
    const size_t semicolon = boundary.find(';');
    if (semicolon != std::string::npos) boundary.erase(semicolon);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty() || boundary.size() > 70) return std::string();
    return boundary;
}

bool ParseMultipart(const std::string& body, const std::string& boundary,
                    std::map<std::string, FormPart>& parts, std::string& error) {
    parts.clear();
    const std::string delimiter = "--" + boundary;
    size_t at = body.find(delimiter);
    if (boundary.empty() || at == std::string::npos) {
        error = "the form is not multipart/form-data with its boundary";
        return false;
    }
    while (true) {
        at += delimiter.size();
        if (body.compare(at, 2, "--") == 0) return true;  // the closing delimiter
        if (body.compare(at, 2, "\r\n") != 0) break;
        at += 2;
        const size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string::npos) break;
        const std::string headers = body.substr(at, headersEnd - at);
        const size_t contentStart = headersEnd + 4;
        const size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos) break;
        std::string disposition;
        size_t line = 0;
        while (line < headers.size()) {
            size_t end = headers.find("\r\n", line);
            if (end == std::string::npos) end = headers.size();
            const std::string text = headers.substr(line, end - line);
            if (Lower(text).compare(0, 20, "content-disposition:") == 0) disposition = text;
            line = end + 2;
        }
        bool hasName = false;
        bool hasFile = false;
        const std::string name = Parameter(disposition, "name", hasName);
        FormPart part;
        part.fileName = Parameter(disposition, "filename", hasFile);
        part.value = body.substr(contentStart, next - contentStart);
        if (hasName && !name.empty()) parts[name] = std::move(part);
        at = next + 2;
    }
    error = "the form's multipart body is cut off or malformed";
    parts.clear();
    return false;
}

}  // namespace app
