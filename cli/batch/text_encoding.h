// The bytes of a batch's data as the UTF-8 text that the rows are read
// from: UTF-8 (a byte order mark dropped), UTF-16 when it starts with its
// byte order mark, or any encoding that iconv knows when it is named
// (--encoding windows-1252, a spreadsheet's CSV export).
#ifndef ZIZIRE_CLI_BATCH_TEXT_ENCODING_H
#define ZIZIRE_CLI_BATCH_TEXT_ENCODING_H

#include <string>

namespace cli {

// True for the names of UTF-8 ("utf-8", "UTF8").
bool IsUtf8Name(const std::string& encoding);

// The text of bytes in encoding ("" for UTF-8 or UTF-16 with its byte order
// mark). False with an error naming the line that the encoding cannot hold,
// or the encoding that iconv does not know, and a hint.
bool DecodeText(const std::string& bytes, const std::string& encoding, std::string& text, std::string& error,
                std::string& hint);

}  // namespace cli

#endif
