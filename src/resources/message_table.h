// The library's own message table, keyed by message id.
#ifndef ZIZIRE_MESSAGE_TABLE_H
#define ZIZIRE_MESSAGE_TABLE_H

// The text of message id, or null when the table has no such id.
const wchar_t* LoadMessage(int id);

#endif
