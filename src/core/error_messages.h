// The message of an error code: code c shows message 1000 + c, but for the
// groups and exceptions of the mapping table. The codes themselves and their
// names are those of zizire_errors.h.
#ifndef ZIZIRE_ERROR_MESSAGES_H
#define ZIZIRE_ERROR_MESSAGES_H

#include "zizire_errors.h"

// The message of code c has the id kMessageIdBase + c in the message table.
constexpr int kMessageIdBase = 1000;

// The message id that code c shows; 0 for code 0.
int MessageIdForCode(int code);

// "ZIZIRE_ERR_TAPE_WIDTH" for 301; null for a number that is not a code.
const char* ErrorName(int code);

// A printer condition reported by the status (1xx).
constexpr bool IsPrinterCondition(int code) {
    return code >= ZIZIRE_ERR_PRINTER_BASE && code < ZIZIRE_ERR_MODULE_BASE;
}

#endif
