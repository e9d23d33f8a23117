#include "web/web_helpers.h"

#include <algorithm>

namespace app {

namespace {

// A body refused for its size is still read (and dropped) up to this size.
constexpr off_t kMaxDiscardBytes = 32 * 1024 * 1024;

}  // namespace

std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned n = static_cast<unsigned>(bytes[i]) << 16 |
                           (i + 1 < bytes.size() ? static_cast<unsigned>(bytes[i + 1]) << 8 : 0u) |
                           (i + 2 < bytes.size() ? static_cast<unsigned>(bytes[i + 2]) : 0u);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

void Puts(pappl_client_t* client, const std::string& html) { papplClientHTMLPuts(client, html.c_str()); }

void* PageData(pappl_printer_t* printer) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(papplPrinterGetID(printer)));
}

pappl_printer_t* PrinterOf(pappl_client_t* client, void* data) {
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(data));
    return papplSystemFindPrinter(papplClientGetSystem(client), nullptr, id, nullptr);
}

std::string PrinterPath(pappl_printer_t* printer, const char* sub) {
    char path[1024];
    papplPrinterGetPath(printer, sub, path, sizeof path);
    return path;
}

void RespondText(pappl_client_t* client, http_status_t status, const std::string& text) {
    const std::string page = "<!DOCTYPE html><html><head><title>" + HtmlEscape(text) +
                             "</title></head><body><p>" + HtmlEscape(text) + "</p></body></html>\n";
    if (!papplClientRespond(client, status, nullptr, "text/html", 0, page.size())) return;
    httpWrite2(papplClientGetHTTP(client), page.data(), page.size());
}

void DiscardBody(pappl_client_t* client) {
    http_t* http = papplClientGetHTTP(client);
    const off_t length = httpGetLength2(http);
    if (length <= 0 || length > kMaxDiscardBytes) return;
    char buffer[65536];
    off_t left = length;
    while (left > 0) {
        const ssize_t n = httpRead2(http, buffer, static_cast<size_t>(std::min<off_t>(left, sizeof buffer)));
        if (n <= 0) break;
        left -= n;
    }
}

void RefuseToken(pappl_client_t* client) {
    RespondText(client, HTTP_STATUS_BAD_REQUEST,
                "The form was refused: its form token is missing or is not this session's. Reload the page.");
}

std::string FormValue(int count, cups_option_t* form, const char* name) {
    const char* value = cupsGetOption(name, count, form);
    return value != nullptr ? value : "";
}

bool TokenValid(pappl_client_t* client, const std::string& token) {
    // As papplClientIsValidForm wants it: a form with the field "session".
    cups_option_t* form = nullptr;
    const int count = cupsAddOption("session", token.c_str(), 0, &form);
    const bool valid = papplClientIsValidForm(client, count, form);
    cupsFreeOptions(count, form);
    return valid;
}

bool ReadMultipartForm(pappl_client_t* client, size_t maxBytes, const std::string& tooLarge,
                       std::map<std::string, FormPart>& parts) {
    http_t* http = papplClientGetHTTP(client);
    const off_t declared = httpGetLength2(http);
    if (declared < 0 || static_cast<size_t>(declared) > maxBytes) {
        DiscardBody(client);
        RespondText(client, HTTP_STATUS_REQUEST_TOO_LARGE, tooLarge);
        return false;
    }
    const size_t length = static_cast<size_t>(declared);
    const char* contentType = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
    const std::string boundary = MultipartBoundary(contentType != nullptr ? contentType : "");
    std::string body;
    body.reserve(length);
    char buffer[65536];
    while (body.size() < length) {
        const ssize_t n = httpRead2(http, buffer, std::min(sizeof buffer, length - body.size()));
        if (n <= 0) break;
        body.append(buffer, static_cast<size_t>(n));
    }
    std::string error;
    if (!ParseMultipart(body, boundary, parts, error)) {
        RespondText(client, HTTP_STATUS_BAD_REQUEST, "The form was refused: " + error + ".");
        return false;
    }
    if (!TokenValid(client, parts["session"].value)) {
        RefuseToken(client);
        return false;
    }
    return true;
}

void StartForm(pappl_client_t* client, const std::string& path, bool multipart, const char* action) {
    char token[256];
    papplClientGetCSRFToken(client, token, sizeof token);
    Puts(client,
         multipart ? "<form method=\"POST\" enctype=\"multipart/form-data\"" : "<form method=\"POST\"");
    papplClientHTMLPrintf(client, " action=\"%s\"><input type=\"hidden\" name=\"session\" value=\"%s\">",
                          path.c_str(), token);
    if (action != nullptr)
        papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"action\" value=\"%s\">", action);
}

void Field(pappl_client_t* client, const char* label, const char* name, const std::string& value,
           const char* extra) {
    papplClientHTMLPrintf(client, "<label>%s <input name=\"%s\" value=\"%s\" ", label, name, value.c_str());
    Puts(client, std::string(extra) + "></label> ");
}

void ShowResult(pappl_client_t* client, bool ok, const std::string& message) {
    papplClientHTMLPrintf(client, "<p id=\"result\" class=\"%s\">%s</p>", ok ? "ok" : "error",
                          message.c_str());
}

void ShowPreview(pappl_client_t* client, const std::vector<std::uint8_t>& png) {
    Puts(client,
         "<p><img id=\"preview\" alt=\"the label\" src=\"data:image/png;base64," + Base64(png) + "\"></p>");
}

}  // namespace app
