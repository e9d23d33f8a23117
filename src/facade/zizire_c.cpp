// The C interface: a handle around the C++ facade, one function per
// operation. Every function forwards to the facade and returns its result;
// the handle adds only the storage of UTF-8 results and the note that an
// exception was stopped at the boundary.
#include "zizire_c.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <type_traits>

#include "core/error_messages.h"
#include "facade/utf8_text.h"
#include "resources/message_table.h"
#include "zizire.h"

struct zizire_device {
    explicit zizire_device(CZiZireDevice* opened) : device(opened) {}

    CZiZireDevice* device;
    // Set when the last operation ended in an exception; the error functions
    // then report kInternalError instead of the device's error state.
    bool internalFailure = false;
    // The UTF-8 copies of texts handed out, one per function.
    std::string printerName;
    std::string uidList;
    std::string readText;
    std::string deviceInfo;
    std::string errorMessage;
};

namespace {

constexpr int32_t kInternalError = ZIZIRE_ERR_INTERNAL;

// The C layout is the C++ one, so that the record reaches Print as the
// application built it and applications may declare either of them.
static_assert(std::is_same<int32_t, int>::value, "cut lines are int on every target");
static_assert(std::is_same<uint8_t, unsigned char>::value, "bytes are unsigned char");
static_assert(sizeof(zizire_sheet_layout) == sizeof(SheetLayout), "layout size");
static_assert(offsetof(zizire_sheet_layout, cut_lines) == offsetof(SheetLayout, cutLines), "cut lines");
static_assert(offsetof(zizire_sheet_layout, cut_line_count) == offsetof(SheetLayout, cutLineCount), "count");
static_assert(offsetof(zizire_sheet_layout, sheet_width) == offsetof(SheetLayout, sheetWidth), "width");
static_assert(offsetof(zizire_sheet_layout, margin_left) == offsetof(SheetLayout, marginLeft), "left");
static_assert(offsetof(zizire_sheet_layout, margin_right) == offsetof(SheetLayout, marginRight), "right");

int32_t Truth(bool value) { return value ? 1 : 0; }

// Runs one operation on the handle's device: failure for a null handle, and
// failure (noting it) when the operation throws.
template <typename Result, typename Operation>
Result Guarded(zizire_device* handle, Result failure, Operation operation) {
    if (handle == nullptr) return failure;
    handle->internalFailure = false;
    try {
        return operation(*handle->device);
    } catch (...) {
        handle->internalFailure = true;
        return failure;
    }
}

// A UTF-8 argument as the wide text the device takes; null stays null.
class WideArgument {
public:
    explicit WideArgument(const char* text)
        : m_isNull(text == nullptr), m_text(text != nullptr ? utf8_text::FromUtf8(text) : std::wstring()) {}
    const wchar_t* get() const { return m_isNull ? nullptr : m_text.c_str(); }

private:
    bool m_isNull;
    std::wstring m_text;
};

// Keeps the UTF-8 form of a wide result in slot; null stays null.
const char* KeepUtf8(std::string& slot, const wchar_t* text) {
    if (text == nullptr) return nullptr;
    slot = utf8_text::ToUtf8(text);
    return slot.c_str();
}

const wchar_t* ErrorMessage(zizire_device& handle) {
    if (handle.internalFailure) return LoadMessage(MessageIdForCode(kInternalError));
    return handle.device->GetLastErrorMessage();
}

int32_t CopyLockedBlocks(const std::vector<int>* locked, int32_t* blocks, size_t capacity) {
    if (locked == nullptr) return -1;
    if (blocks != nullptr) std::copy_n(locked->begin(), std::min(capacity, locked->size()), blocks);
    return static_cast<int32_t>(locked->size());
}

SheetLayout ToSheetLayout(const zizire_sheet_layout& layout) {
    return SheetLayout{layout.cut_lines, layout.cut_line_count, layout.sheet_width, layout.margin_left,
                       layout.margin_right};
}

zizire_device* Wrap(CZiZireDevice* device) {
    if (device == nullptr) return nullptr;
    auto* handle = new (std::nothrow) zizire_device(device);
    if (handle == nullptr) device->Release();
    return handle;
}

CZiZireDevice::DeviceMode Mode(int32_t mode) { return static_cast<CZiZireDevice::DeviceMode>(mode); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Opening and closing.

zizire_device* zizire_open(const wchar_t* printer_name, int32_t mode) {
    try {
        return Wrap(CZiZireDevice::Open(printer_name, nullptr, Mode(mode)));
    } catch (...) {
        return nullptr;
    }
}

zizire_device* zizire_open_utf8(const char* printer_name, int32_t mode) {
    try {
        const WideArgument name(printer_name);
        return Wrap(CZiZireDevice::Open(name.get(), nullptr, Mode(mode)));
    } catch (...) {
        return nullptr;
    }
}

void zizire_release(zizire_device* device) {
    if (device == nullptr) return;
    try {
        device->device->Release();
    } catch (...) {
        // Nothing to report to: the handle goes away all the same.
    }
    delete device;
}

void zizire_close(zizire_device* device) {
    Guarded(device, 0, [](CZiZireDevice& d) {
        d.Close();
        return 0;
    });
}

const wchar_t* zizire_get_printer_name(zizire_device* device) {
    return Guarded<const wchar_t*>(device, nullptr, [](CZiZireDevice& d) { return d.GetPrinterName(); });
}

const char* zizire_get_printer_name_utf8(zizire_device* device) {
    return Guarded<const char*>(device, nullptr, [device](CZiZireDevice& d) {
        return KeepUtf8(device->printerName, d.GetPrinterName());
    });
}

int32_t zizire_change_mode(zizire_device* device, int32_t mode) {
    return Guarded(device, 0, [mode](CZiZireDevice& d) { return Truth(d.ChangeMode(Mode(mode))); });
}

int32_t zizire_get_mode(zizire_device* device) {
    return Guarded(device, -1, [](CZiZireDevice& d) { return static_cast<int32_t>(d.GetMode()); });
}

// ---------------------------------------------------------------------------
// Tag operations.

int32_t zizire_write_data(zizire_device* device, int32_t block, const uint8_t* data, uint32_t size,
                          const wchar_t* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) { return Truth(d.WriteData(block, data, size, uid)); });
}

int32_t zizire_write_data_utf8(zizire_device* device, int32_t block, const uint8_t* data, uint32_t size,
                               const char* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) {
        return Truth(d.WriteData(block, data, size, WideArgument(uid).get()));
    });
}

int32_t zizire_write_text(zizire_device* device, int32_t block, const wchar_t* text, uint32_t format,
                          const wchar_t* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) { return Truth(d.WriteText(block, text, format, uid)); });
}

int32_t zizire_write_text_utf8(zizire_device* device, int32_t block, const char* text, uint32_t format,
                               const char* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) {
        return Truth(d.WriteText(block, WideArgument(text).get(), format, WideArgument(uid).get()));
    });
}

int32_t zizire_lock_blocks(zizire_device* device, int32_t first_block, int32_t block_count,
                           const wchar_t* uid) {
    return Guarded(device, 0,
                   [&](CZiZireDevice& d) { return Truth(d.LockBlocks(first_block, block_count, uid)); });
}

int32_t zizire_lock_blocks_utf8(zizire_device* device, int32_t first_block, int32_t block_count,
                                const char* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) {
        return Truth(d.LockBlocks(first_block, block_count, WideArgument(uid).get()));
    });
}

int32_t zizire_write_tag_flag(zizire_device* device, int32_t on, int32_t lock, const wchar_t* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) { return Truth(d.WriteTagFlag(on, lock, uid)); });
}

int32_t zizire_write_tag_flag_utf8(zizire_device* device, int32_t on, int32_t lock, const char* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) {
        return Truth(d.WriteTagFlag(on, lock, WideArgument(uid).get()));
    });
}

int32_t zizire_write_tag_byte_a(zizire_device* device, int32_t value, int32_t lock, const wchar_t* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) { return Truth(d.WriteTagByteA(value, lock, uid)); });
}

int32_t zizire_write_tag_byte_a_utf8(zizire_device* device, int32_t value, int32_t lock, const char* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) {
        return Truth(d.WriteTagByteA(value, lock, WideArgument(uid).get()));
    });
}

int32_t zizire_write_tag_byte_b(zizire_device* device, int32_t value, int32_t lock, const wchar_t* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) { return Truth(d.WriteTagByteB(value, lock, uid)); });
}

int32_t zizire_write_tag_byte_b_utf8(zizire_device* device, int32_t value, int32_t lock, const char* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) {
        return Truth(d.WriteTagByteB(value, lock, WideArgument(uid).get()));
    });
}

const wchar_t* zizire_read_uid_list(zizire_device* device) {
    return Guarded<const wchar_t*>(device, nullptr, [](CZiZireDevice& d) { return d.ReadUidList(); });
}

const char* zizire_read_uid_list_utf8(zizire_device* device) {
    return Guarded<const char*>(
        device, nullptr, [device](CZiZireDevice& d) { return KeepUtf8(device->uidList, d.ReadUidList()); });
}

int32_t zizire_read_data(zizire_device* device, int32_t first_block, int32_t length, void* buffer,
                         int32_t buffer_size, const wchar_t* uid) {
    return Guarded(device, -1, [&](CZiZireDevice& d) {
        return static_cast<int32_t>(d.ReadData(first_block, length, buffer, buffer_size, uid));
    });
}

int32_t zizire_read_data_utf8(zizire_device* device, int32_t first_block, int32_t length, void* buffer,
                              int32_t buffer_size, const char* uid) {
    return Guarded(device, -1, [&](CZiZireDevice& d) {
        return static_cast<int32_t>(
            d.ReadData(first_block, length, buffer, buffer_size, WideArgument(uid).get()));
    });
}

const wchar_t* zizire_read_text(zizire_device* device, int32_t first_block, int32_t length, uint32_t format,
                                const wchar_t* uid) {
    return Guarded<const wchar_t*>(
        device, nullptr, [&](CZiZireDevice& d) { return d.ReadText(first_block, length, format, uid); });
}

const char* zizire_read_text_utf8(zizire_device* device, int32_t first_block, int32_t length, uint32_t format,
                                  const char* uid) {
    return Guarded<const char*>(device, nullptr, [&](CZiZireDevice& d) {
        return KeepUtf8(device->readText, d.ReadText(first_block, length, format, WideArgument(uid).get()));
    });
}

int32_t zizire_query_tag_flag(zizire_device* device, const wchar_t* uid) {
    return Guarded(device, 0, [&](CZiZireDevice& d) { return Truth(d.QueryTagFlag(uid)); });
}

int32_t zizire_query_tag_flag_utf8(zizire_device* device, const char* uid) {
    return Guarded(device, 0,
                   [&](CZiZireDevice& d) { return Truth(d.QueryTagFlag(WideArgument(uid).get())); });
}

uint8_t zizire_get_tag_afi(zizire_device* device, const wchar_t* uid) {
    return Guarded<uint8_t>(device, 0, [&](CZiZireDevice& d) { return d.GetTagAfi(uid); });
}

uint8_t zizire_get_tag_afi_utf8(zizire_device* device, const char* uid) {
    return Guarded<uint8_t>(device, 0,
                            [&](CZiZireDevice& d) { return d.GetTagAfi(WideArgument(uid).get()); });
}

uint8_t zizire_get_tag_dsfid(zizire_device* device, const wchar_t* uid) {
    return Guarded<uint8_t>(device, 0, [&](CZiZireDevice& d) { return d.GetTagDsfid(uid); });
}

uint8_t zizire_get_tag_dsfid_utf8(zizire_device* device, const char* uid) {
    return Guarded<uint8_t>(device, 0,
                            [&](CZiZireDevice& d) { return d.GetTagDsfid(WideArgument(uid).get()); });
}

int32_t zizire_get_locked_blocks(zizire_device* device, const wchar_t* uid, int32_t* blocks,
                                 size_t capacity) {
    return Guarded(device, -1, [&](CZiZireDevice& d) {
        return CopyLockedBlocks(d.GetLockedBlocks(uid), blocks, capacity);
    });
}

int32_t zizire_get_locked_blocks_utf8(zizire_device* device, const char* uid, int32_t* blocks,
                                      size_t capacity) {
    return Guarded(device, -1, [&](CZiZireDevice& d) {
        return CopyLockedBlocks(d.GetLockedBlocks(WideArgument(uid).get()), blocks, capacity);
    });
}

// ---------------------------------------------------------------------------
// Printing, status and settings.

int32_t zizire_print(zizire_device* device, int32_t options, const zizire_sheet_layout* layout,
                     const uint8_t* image) {
    return Guarded(device, 0, [&](CZiZireDevice& d) {
        if (layout == nullptr) return Truth(d.Print(options, nullptr, image, 0));
        const SheetLayout sheet = ToSheetLayout(*layout);
        return Truth(d.Print(options, &sheet, image, 0));
    });
}

int32_t zizire_get_status(zizire_device* device) {
    return Guarded(device, 0, [](CZiZireDevice& d) { return static_cast<int32_t>(d.GetStatus()); });
}

int32_t zizire_can_print(zizire_device* device) {
    return Guarded(device, 0, [](CZiZireDevice& d) { return Truth(d.CanPrint()); });
}

int32_t zizire_get_block_size(zizire_device* device) {
    return Guarded(device, 0, [](CZiZireDevice& d) { return static_cast<int32_t>(d.GetBlockSize()); });
}

int32_t zizire_get_block_count(zizire_device* device) {
    return Guarded(device, 0, [](CZiZireDevice& d) { return static_cast<int32_t>(d.GetBlockCount()); });
}

int32_t zizire_set_rfid_option(zizire_device* device, int32_t option) {
    return Guarded(device, 0, [option](CZiZireDevice& d) { return Truth(d.SetRfidOption(option)); });
}

const wchar_t* zizire_get_device_info(zizire_device* device) {
    return Guarded<const wchar_t*>(device, nullptr, [](CZiZireDevice& d) { return d.GetDeviceInfo(); });
}

const char* zizire_get_device_info_utf8(zizire_device* device) {
    return Guarded<const char*>(device, nullptr, [device](CZiZireDevice& d) {
        return KeepUtf8(device->deviceInfo, d.GetDeviceInfo());
    });
}

// ---------------------------------------------------------------------------
// Errors. These read the state that the last operation left and so do not
// clear the note of a stopped exception.

int32_t zizire_get_last_error_code(zizire_device* device) {
    if (device == nullptr) return 0;
    if (device->internalFailure) return kInternalError;
    try {
        return static_cast<int32_t>(device->device->GetLastErrorCode());
    } catch (...) {
        return kInternalError;
    }
}

const wchar_t* zizire_get_last_error_message(zizire_device* device) {
    if (device == nullptr) return nullptr;
    try {
        return ErrorMessage(*device);
    } catch (...) {
        return nullptr;
    }
}

const char* zizire_get_last_error_message_utf8(zizire_device* device) {
    if (device == nullptr) return nullptr;
    try {
        return KeepUtf8(device->errorMessage, ErrorMessage(*device));
    } catch (...) {
        return nullptr;
    }
}

const char* zizire_error_name(int32_t code) { return ErrorName(code); }

}  // extern "C"
