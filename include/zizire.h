// zizire: drive an RFID label printer over USB.
//
// The whole public C++ surface: the device interface CZiZireDevice with its
// factory, the sheet layout value class CLxSheetInfo and the SheetLayout
// record passed to Print. The layouts of the exported classes and the order of
// their virtual operations are a fixed contract with applications.
//
// Error codes (GetLastErrorCode): 0 no error; 1xx printer conditions; 2xx RFID
// module errors (200 + the module's error number); 3xx errors of the library
// and its transport; zizire_errors.h names each one (ZIZIRE_ERR_...). An
// operation that needs the connection to the printer while none is open
// (after Close, or after a failed ChangeMode) sends nothing and records 312
// ("USB connection error"). The tapes the printer takes are in zizire_tapes.h.
#ifndef ZIZIRE_H
#define ZIZIRE_H

#include <vector>

#if defined(_WIN32)
#if defined(ZIZIRE_BUILDING_LIBRARY)
#define ZIZIRE_API __declspec(dllexport)
#else
#define ZIZIRE_API __declspec(dllimport)
#endif
#else
#define ZIZIRE_API __attribute__((visibility("default")))
#endif

// The sheet layout that Print takes. Units are half dots (a dot is
// 1000/14173 mm) for sheetWidth and the margins; cut lines are image columns.
struct SheetLayout {
    const int* cutLines;    // cutLineCount ascending cut positions
    unsigned cutLineCount;  // 0: the whole image is one label
    unsigned sheetWidth;    // tape width across the print, in half dots
    unsigned marginLeft;    // feed margin trimmed from both ends of each label
    unsigned marginRight;   // carried along, not used for printing
};

// A sheet layout as a value: cut lines, sheet width and both margins.
class ZIZIRE_API CLxSheetInfo {
public:
    CLxSheetInfo();
    CLxSheetInfo(const std::vector<int>& cutLines, unsigned sheetWidth, unsigned marginLeft,
                 unsigned marginRight);
    CLxSheetInfo(const CLxSheetInfo& other);
    CLxSheetInfo& operator=(const CLxSheetInfo& other);
    virtual ~CLxSheetInfo();

    virtual int GetType() const;  // always 1
    virtual const std::vector<int>& GetCutLines() const;
    virtual unsigned GetMarginLeft() const;
    virtual unsigned GetMarginRight() const;
    virtual unsigned GetSheetWidth() const;

private:
    std::vector<int> m_cutLines;
    unsigned m_sheetWidth;
    unsigned m_marginLeft;
    unsigned m_marginRight;
};

// One printer, used in printer mode (print labels, staging the data written
// into each label's tag) or reader mode (the printer's RFID module as a
// stand-alone reader/writer). Obtain it with Open, give it back with Release.
// Returned texts and lists belong to the object: they stay valid until the
// same operation is called again or the object is released.
class ZIZIRE_API CZiZireDevice {
public:
    enum DeviceMode : int { ModePrinter = 0, ModeReader = 1 };

    // Opens the printer by its name. Returns null when it cannot be opened
    // (or lxfilo cannot be loaded). reserved is not read.
    static CZiZireDevice* Open(const wchar_t* const printerName, const wchar_t* const reserved,
                               DeviceMode mode);

protected:
    CZiZireDevice();
    virtual ~CZiZireDevice();

public:
    virtual const wchar_t* GetPrinterName() = 0;
    virtual void Close() = 0;
    virtual void Release() = 0;
    virtual bool ChangeMode(DeviceMode mode) = 0;
    virtual DeviceMode GetMode() = 0;
    virtual bool WriteData(int block, const unsigned char* data, unsigned size, const wchar_t* uid) = 0;
    virtual bool WriteText(int block, const wchar_t* text, unsigned format, const wchar_t* uid) = 0;
    virtual bool LockBlocks(int firstBlock, int blockCount, const wchar_t* uid) = 0;
    virtual bool WriteTagFlag(int on, int lock, const wchar_t* uid) = 0;
    virtual bool WriteTagByteA(int value, int lock, const wchar_t* uid) = 0;
    virtual bool WriteTagByteB(int value, int lock, const wchar_t* uid) = 0;
    virtual const wchar_t* ReadUidList() = 0;
    virtual int ReadData(int firstBlock, int length, void* buffer, int bufferSize, const wchar_t* uid) = 0;
    virtual const wchar_t* ReadText(int firstBlock, int length, unsigned format, const wchar_t* uid) = 0;
    virtual bool QueryTagFlag(const wchar_t* uid) = 0;
    virtual unsigned char GetTagAfi(const wchar_t* uid) = 0;
    virtual unsigned char GetTagDsfid(const wchar_t* uid) = 0;
    virtual const std::vector<int>* GetLockedBlocks(const wchar_t* uid) = 0;
    virtual bool Print(int options, const SheetLayout* layout, const unsigned char* image, int reserved) = 0;
    virtual int GetStatus() = 0;
    virtual bool CanPrint() = 0;
    virtual int GetBlockSize() = 0;
    virtual int GetBlockCount() = 0;
    virtual bool SetRfidOption(int option) = 0;
    virtual const wchar_t* GetDeviceInfo() = 0;
    virtual int GetLastErrorCode() = 0;
    virtual const wchar_t* GetLastErrorMessage() = 0;
};

#endif  // ZIZIRE_H
