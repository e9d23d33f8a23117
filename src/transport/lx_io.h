// The byte channel to the printer. CLxUsbIo is its one implementation and the
// only code that calls lxfilo.
#ifndef ZIZIRE_LX_IO_H
#define ZIZIRE_LX_IO_H

class CLxIo {
public:
    virtual ~CLxIo() = default;
    virtual bool Open(const wchar_t* printerName) = 0;
    virtual bool Close() = 0;
    virtual bool Read(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs) = 0;
    virtual bool Write(const void* data, unsigned size, unsigned* written, unsigned timeoutMs) = 0;
    virtual bool Purge() = 0;
};

class CLxUsbIo : public CLxIo {
public:
    bool Open(const wchar_t* printerName) override;
    bool Close() override;
    bool Read(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs) override;
    bool Write(const void* data, unsigned size, unsigned* written, unsigned timeoutMs) override;
    bool Purge() override;
};

#endif
