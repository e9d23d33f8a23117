// The message of an error code: code c shows message 1000 + c, but for the
// groups and exceptions of the mapping table.
#ifndef ZIZIRE_ERROR_MESSAGES_H
#define ZIZIRE_ERROR_MESSAGES_H

// The message id that code c shows; 0 for code 0.
int MessageIdForCode(int code);

#endif
