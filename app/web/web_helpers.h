// What the app's web pages share: their printer, their paths, the form
// token, reading a posted form, a refusal as a response of its own, and the
// pieces of HTML that every page shows the same way.
//
// Text goes into a page through papplClientHTMLPrintf, which escapes each
// %s argument (& < and ") for text and for double-quoted attribute values;
// HtmlEscape is for a page put together as a string before it is sent.
#ifndef ZIZIRE_APP_WEB_WEB_HELPERS_H
#define ZIZIRE_APP_WEB_WEB_HELPERS_H

#include <pappl/pappl.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "web/multipart.h"

namespace app {

// Text for HTML: & < > " and ' as entities.
std::string HtmlEscape(const std::string& text);

// The bytes as Base64 (RFC 4648, padded), as a data: URL carries them.
std::string Base64(const std::vector<std::uint8_t>& bytes);

// Sends HTML as it is.
void Puts(pappl_client_t* client, const std::string& html);

// What a printer's page is registered with, and the printer that a request
// of that page is for (null when the printer is gone).
void* PageData(pappl_printer_t* printer);
pappl_printer_t* PrinterOf(pappl_client_t* client, void* data);

// The path of the printer's page sub, as its links and forms name it.
std::string PrinterPath(pappl_printer_t* printer, const char* sub);

// A whole response of its own (an error, a refusal) with a short page.
void RespondText(pappl_client_t* client, http_status_t status, const std::string& text);

// Reads what the client sends of a refused body, keeping none of it (up to
// a bound), so that the client sees the refusal instead of a reset connection.
void DiscardBody(pappl_client_t* client);

// The refusal of a form whose token is missing or another session's.
void RefuseToken(pappl_client_t* client);

// The value of a field of an urlencoded form; empty when it has none.
std::string FormValue(int count, cups_option_t* form, const char* name);

// Whether token is this session's form token.
bool TokenValid(pappl_client_t* client, const std::string& token);

// Reads a multipart/form-data body of at most maxBytes into its parts and
// checks its form token; false after answering the client (a longer body
// is refused with tooLarge as the text).
bool ReadMultipartForm(pappl_client_t* client, size_t maxBytes, const std::string& tooLarge,
                       std::map<std::string, FormPart>& parts);

// The start of a form that posts to path, with the form token; a form of a
// page of several forms names its action in a hidden field.
void StartForm(pappl_client_t* client, const std::string& path, bool multipart, const char* action = nullptr);

// A labelled text field; extra is more of the input's attributes, as HTML.
void Field(pappl_client_t* client, const char* label, const char* name, const std::string& value,
           const char* extra = "");

// What a post did: the message, marked ok or error.
void ShowResult(pappl_client_t* client, bool ok, const std::string& message);

// A PNG picture of the label, inline.
void ShowPreview(pappl_client_t* client, const std::vector<std::uint8_t>& png);

}  // namespace app

#endif
