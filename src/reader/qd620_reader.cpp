#include "reader/qd620_reader.h"

// Interim: the operations of reader mode are being written; until then each
// returns its failure value.
CQd620Reader::CQd620Reader() = default;
CQd620Reader::~CQd620Reader() { CloseChannel(); }

bool CQd620Reader::WriteData(int, const unsigned char*, unsigned, const wchar_t*) { return false; }
bool CQd620Reader::WriteText(int, const wchar_t*, unsigned, const wchar_t*) { return false; }
bool CQd620Reader::LockBlocks(int, int, const wchar_t*) { return false; }
bool CQd620Reader::WriteTagFlag(int, int, const wchar_t*) { return false; }
bool CQd620Reader::WriteTagByteA(int, int, const wchar_t*) { return false; }
bool CQd620Reader::WriteTagByteB(int, int, const wchar_t*) { return false; }
const wchar_t* CQd620Reader::ReadUidList() { return m_inventoryText.c_str(); }
int CQd620Reader::ReadData(int, int, void*, int, const wchar_t*) { return -1; }
const wchar_t* CQd620Reader::ReadText(int, int, unsigned, const wchar_t*) { return nullptr; }
bool CQd620Reader::QueryTagFlag(const wchar_t*) { return false; }
unsigned char CQd620Reader::GetTagAfi(const wchar_t*) { return 0; }
unsigned char CQd620Reader::GetTagDsfid(const wchar_t*) { return 0; }
const std::vector<int>* CQd620Reader::GetLockedBlocks(const wchar_t*) { return nullptr; }
int CQd620Reader::GetStatus() { return 0; }
const wchar_t* CQd620Reader::GetDeviceInfo() { return m_deviceInfo.c_str(); }
bool CQd620Reader::ConvertUid(const wchar_t*, ByteString&) { return false; }
