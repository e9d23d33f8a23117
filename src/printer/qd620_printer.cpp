#include "printer/qd620_printer.h"

// Interim: the operations of printer mode are being written; until then each
// returns its failure value.
CQd620Printer::CQd620Printer() : m_tagImage(kTagBytes, 0), m_tagUid(8, 0) {}
CQd620Printer::~CQd620Printer() { CloseChannel(); }

bool CQd620Printer::WriteData(int, const unsigned char*, unsigned, const wchar_t*) { return false; }
bool CQd620Printer::WriteText(int, const wchar_t*, unsigned, const wchar_t*) { return false; }
bool CQd620Printer::LockBlocks(int, int, const wchar_t*) { return false; }
bool CQd620Printer::WriteTagFlag(int, int, const wchar_t*) { return false; }
bool CQd620Printer::WriteTagByteA(int, int, const wchar_t*) { return false; }
bool CQd620Printer::WriteTagByteB(int, int, const wchar_t*) { return false; }
const wchar_t* CQd620Printer::ReadUidList() { return nullptr; }
int CQd620Printer::ReadData(int, int, void*, int, const wchar_t*) { return -1; }
const wchar_t* CQd620Printer::ReadText(int, int, unsigned, const wchar_t*) { return nullptr; }
bool CQd620Printer::QueryTagFlag(const wchar_t*) { return false; }
unsigned char CQd620Printer::GetTagAfi(const wchar_t*) { return 0; }
unsigned char CQd620Printer::GetTagDsfid(const wchar_t*) { return 0; }
bool CQd620Printer::Print(int, const SheetLayout*, const unsigned char*, int) { return false; }
int CQd620Printer::GetStatus() { return 0; }
bool CQd620Printer::QueryStatus() { return false; }
bool CQd620Printer::ReadStatus(unsigned) { return false; }
