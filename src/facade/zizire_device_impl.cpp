#include "facade/zizire_device_impl.h"

#include <new>
#include <string>

#include "printer/qd620_printer.h"
#include "reader/qd620_reader.h"

namespace {

CZiZireDeviceIn* CreateDevice(int mode) {
    if (mode == CZiZireDevice::ModePrinter) return new CQd620Printer();
    return new CQd620Reader();  // every other mode value is reader mode
}

}  // namespace

CZiZireDeviceImpl::~CZiZireDeviceImpl() {
    if (m_current != nullptr) m_current->Close();
}

bool CZiZireDeviceImpl::Attach(const wchar_t* printerName, int mode) {
    Close();
    auto found = m_devices.find(mode);
    if (found != m_devices.end()) {
        m_current = found->second;
    } else {
        CZiZireDeviceIn* device = nullptr;
        try {
            device = CreateDevice(mode);
            m_devices.emplace(mode, device);
        } catch (const std::bad_alloc&) {
            if (device != nullptr) device->Release();
            return false;
        }
        m_current = device;
    }
    m_mode = mode;
    if (m_current->Connect(printerName, ModePrinter)) return true;
    Close();
    return false;
}

bool CZiZireDeviceImpl::Connect(const wchar_t* printerName, DeviceMode mode) {
    return Attach(printerName, mode);
}

bool CZiZireDeviceImpl::ChangeMode(DeviceMode mode) {
    if (mode == m_mode) return true;
    const wchar_t* name = m_current != nullptr ? m_current->GetPrinterName() : nullptr;
    // A private copy: the old device's name storage is not ours to rely on
    // while the new device connects.
    const std::wstring printerName = name != nullptr ? name : L"";
    return Attach(printerName.c_str(), mode);
}

void CZiZireDeviceImpl::Release() {
    for (auto& entry : m_devices) entry.second->Release();
    m_devices.clear();
    m_current = nullptr;
    delete this;
}

void CZiZireDeviceImpl::Close() {
    if (m_current != nullptr) m_current->Close();
}

// Forwarders: the device of the current mode answers; with none, the
// operation does nothing and returns its failure value.
const wchar_t* CZiZireDeviceImpl::GetPrinterName() {
    return m_current ? m_current->GetPrinterName() : nullptr;
}
bool CZiZireDeviceImpl::WriteData(int block, const unsigned char* data, unsigned size, const wchar_t* uid) {
    return m_current ? m_current->WriteData(block, data, size, uid) : false;
}
bool CZiZireDeviceImpl::WriteText(int block, const wchar_t* text, unsigned format, const wchar_t* uid) {
    return m_current ? m_current->WriteText(block, text, format, uid) : false;
}
bool CZiZireDeviceImpl::LockBlocks(int firstBlock, int blockCount, const wchar_t* uid) {
    return m_current ? m_current->LockBlocks(firstBlock, blockCount, uid) : false;
}
bool CZiZireDeviceImpl::WriteTagFlag(int on, int lock, const wchar_t* uid) {
    return m_current ? m_current->WriteTagFlag(on, lock, uid) : false;
}
bool CZiZireDeviceImpl::WriteTagByteA(int value, int lock, const wchar_t* uid) {
    return m_current ? m_current->WriteTagByteA(value, lock, uid) : false;
}
bool CZiZireDeviceImpl::WriteTagByteB(int value, int lock, const wchar_t* uid) {
    return m_current ? m_current->WriteTagByteB(value, lock, uid) : false;
}
const wchar_t* CZiZireDeviceImpl::ReadUidList() { return m_current ? m_current->ReadUidList() : nullptr; }
int CZiZireDeviceImpl::ReadData(int firstBlock, int length, void* buffer, int bufferSize,
                                const wchar_t* uid) {
    return m_current ? m_current->ReadData(firstBlock, length, buffer, bufferSize, uid) : 0;
}
const wchar_t* CZiZireDeviceImpl::ReadText(int firstBlock, int length, unsigned format, const wchar_t* uid) {
    return m_current ? m_current->ReadText(firstBlock, length, format, uid) : nullptr;
}
bool CZiZireDeviceImpl::QueryTagFlag(const wchar_t* uid) {
    return m_current ? m_current->QueryTagFlag(uid) : false;
}
unsigned char CZiZireDeviceImpl::GetTagAfi(const wchar_t* uid) {
    return m_current ? m_current->GetTagAfi(uid) : 0;
}
unsigned char CZiZireDeviceImpl::GetTagDsfid(const wchar_t* uid) {
    return m_current ? m_current->GetTagDsfid(uid) : 0;
}
const std::vector<int>* CZiZireDeviceImpl::GetLockedBlocks(const wchar_t* uid) {
    return m_current ? m_current->GetLockedBlocks(uid) : nullptr;
}
bool CZiZireDeviceImpl::Print(int options, const SheetLayout* layout, const unsigned char* image,
                              int reserved) {
    return m_current ? m_current->Print(options, layout, image, reserved) : false;
}
int CZiZireDeviceImpl::GetStatus() { return m_current ? m_current->GetStatus() : 0; }
bool CZiZireDeviceImpl::CanPrint() { return m_current ? m_current->CanPrint() : false; }
int CZiZireDeviceImpl::GetBlockSize() { return m_current ? m_current->GetBlockSize() : 0; }
int CZiZireDeviceImpl::GetBlockCount() { return m_current ? m_current->GetBlockCount() : 0; }
bool CZiZireDeviceImpl::SetRfidOption(int option) {
    return m_current ? m_current->SetRfidOption(option) : false;
}
const wchar_t* CZiZireDeviceImpl::GetDeviceInfo() { return m_current ? m_current->GetDeviceInfo() : nullptr; }
int CZiZireDeviceImpl::GetLastErrorCode() { return m_current ? m_current->GetLastErrorCode() : 0; }
const wchar_t* CZiZireDeviceImpl::GetLastErrorMessage() {
    return m_current ? m_current->GetLastErrorMessage() : nullptr;
}
