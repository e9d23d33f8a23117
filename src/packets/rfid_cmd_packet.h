// The RFID module's commands: the five-byte command prefix, the module frame
// (start byte, LEN, body, check byte), the twelve tag command bodies, and the
// check and decoding of replies. Pure: no I/O, no device.
#ifndef ZIZIRE_RFID_CMD_PACKET_H
#define ZIZIRE_RFID_CMD_PACKET_H

#include <array>
#include <cstdint>
#include <initializer_list>

#include "packets/byte_string.h"

class CRfidCmdPacket {
public:
    static constexpr int kMaxUids = 8;

    CRfidCmdPacket();
    virtual ~CRfidCmdPacket();

    void ResetCommand();
    void ResetReply();
    ByteString WrapModuleFrame(const ByteString& body);
    // Puts the prefix in front of m_frame (which then is the whole command)
    // and returns the prefix, m_prefix.
    const ByteString& BuildCommandPrefix(int frameType);
    bool CheckReply(const ByteString& reply);
    void SetModuleError(unsigned char status);
    bool GetUidList(std::array<ByteString, kMaxUids>& uids, int& count) const;
    bool GetTagImage(ByteString& uid, unsigned char& flag, unsigned char& afi, unsigned char& dsfid,
                     ByteString& data) const;

    // Tag command bodies; each returns the module frame left in m_frame (a
    // reference: it holds until the packet's next command). A uid of exactly
    // 8 bytes (text order) gives the addressed form.
    const ByteString& BuildWriteTagFlag(int on, const ByteString& uid);
    const ByteString& BuildLockTagFlag(const ByteString& uid);
    const ByteString& BuildWriteTagByteA(int value, const ByteString& uid);
    const ByteString& BuildLockTagByteA(const ByteString& uid);
    const ByteString& BuildWriteTagByteB(int value, const ByteString& uid);
    const ByteString& BuildLockTagByteB(const ByteString& uid);
    const ByteString& BuildTagFlagQuery(const ByteString& uid);
    const ByteString& BuildSystemInfoQuery(const ByteString& uid);
    const ByteString& BuildLockBlocks(int page, std::uint16_t mask, const ByteString& uid);
    const ByteString& BuildWriteBlocks(std::uint32_t mask, const ByteString& data, const ByteString& uid);
    const ByteString& BuildReadBlocks(std::uint32_t mask, const ByteString& uid);
    const ByteString& BuildInventory();

    ByteString m_frame;
    ByteString m_prefix;
    int m_moduleError = 0;
    unsigned char m_commandLetter = 0;
    unsigned char m_frameLength = 0;
    unsigned char m_subCommand = 0;
    unsigned char m_replyStatus = 0;
    unsigned char m_checkByte = 0;
    ByteString m_body;
    ByteString m_replyData;
    ByteString m_addressMode;
    ByteString m_addressTag;
    ByteString m_replyUid;
    ByteString m_replyFlags;
    ByteString m_readData;
    unsigned char m_tagFlag = 0;
    unsigned char m_afi = 0;
    unsigned char m_dsfid = 0;
    std::uint16_t m_lockWord = 0;
    unsigned char m_uidCount = 0;
    std::array<ByteString, kMaxUids> m_uids;

private:
    // The pattern of every body builder: ResetCommand, then the
    // body letter, addressing byte (0x90 / 0x30 for a block command, read or
    // write; else 0x80 / 0x20), [0x18], before, [uid reversed], after;
    // m_frame = its module frame, returned.
    // `before` is a few fixed bytes (block mask, page and mask): a list, so
    // that no byte string is made for them.
    const ByteString& BuildBody(unsigned char letter, bool blockCommand,
                                std::initializer_list<unsigned char> before, const ByteString& uid,
                                const ByteString& after);
    // WrapModuleFrame into frame (not body), whose capacity is reused.
    void WrapModuleFrameInto(const ByteString& body, ByteString& frame);
    // The option commands: sub-command (stored in m_subCommand) and value
    // after the UID.
    const ByteString& BuildOptionBody(unsigned char letter, unsigned char subCommand, unsigned char value,
                                      const ByteString& uid);
};

#endif
