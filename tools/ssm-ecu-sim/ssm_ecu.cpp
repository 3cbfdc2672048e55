#include "ssm_ecu.h"

#include "drive_model.h"
#include "ssm_framing.h"

// Identity and capability bytes of the simulated ECU, after the 0xFF reply code:
// a 3-byte system id, a 5-byte ROM id, then bitmaps of the supported parameters.
static const uint8_t ECU_IDENTITY[] = {
    0xD5, 0x1C, 0x07,                    // system id
    0x5D, 0x43, 0x71, 0x20, 0x08,        // ROM id
    0xF3, 0xFA, 0xC8, 0x80, 0x04, 0x00,  // capability bitmaps
    0x2B, 0xC0, 0x00, 0x60, 0x00, 0x00,
    0xE1, 0x80, 0x08, 0x00, 0x10, 0x00,
};

// Offsets within a request frame.
static const size_t DATA_SIZE_OFFSET = 3;
static const size_t COMMAND_OFFSET = 4;
static const size_t FIRST_ADDRESS_OFFSET = 6;   // after the command and its 0x00 pad byte
static const size_t ADDRESS_BYTES = 3;

// The byte at an ECU address: a --set value if one was given, else the drive model's.
static uint8_t byteAt(uint32_t address, const DriveState& drive, const std::vector<SimFixedByte>& fixedBytes)
{
    // A later --set for the same address wins, as a user would expect.
    for (size_t i = fixedBytes.size(); i-- > 0;)
        if (fixedBytes[i].address == address)
            return fixedBytes[i].value;
    return DriveModel_byteOf(address, drive);
}

// Wraps data bytes into a frame from the ECU to the tester.
static std::vector<uint8_t> frameFromEcu(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> frame;
    frame.reserve(SSM_FRAME_OVERHEAD + data.size());
    for (uint8_t byte : {SSM_HEADER, SSM_TESTER, SSM_ECU, (uint8_t)data.size()})
        frame.push_back(byte);
    for (uint8_t byte : data)
        frame.push_back(byte);
    frame.push_back(Framing_checksum(frame.data(), frame.size()));
    return frame;
}

static std::vector<uint8_t> initAnswer()
{
    std::vector<uint8_t> data = {SSM_REPLY_INIT};
    data.insert(data.end(), ECU_IDENTITY, ECU_IDENTITY + sizeof ECU_IDENTITY);
    return frameFromEcu(data);
}

// One value byte per requested address, in the order asked, all from one
// state of the drive: a value spread over two addresses is never torn.
static std::vector<uint8_t> readAnswer(const std::vector<uint8_t>& request, double secondsSinceStart,
                                       const std::vector<SimFixedByte>& fixedBytes)
{
    DriveState drive = DriveModel_at(secondsSinceStart);
    std::vector<uint8_t> data = {SSM_REPLY_READ_ADDRESSES};
    size_t end = request.size() - 1;   // the checksum
    for (size_t offset = FIRST_ADDRESS_OFFSET; offset + ADDRESS_BYTES <= end; offset += ADDRESS_BYTES) {
        uint32_t address = ((uint32_t)request[offset] << 16) | ((uint32_t)request[offset + 1] << 8) | request[offset + 2];
        data.push_back(byteAt(address, drive, fixedBytes));
    }
    return frameFromEcu(data);
}

std::vector<uint8_t> Ecu_answer(const std::vector<uint8_t>& request, double secondsSinceStart,
                                const std::vector<SimFixedByte>& fixedBytes, size_t maxAddresses)
{
    if (request.size() < SSM_FRAME_OVERHEAD + 1)
        return {};
    size_t dataSize = request[DATA_SIZE_OFFSET];
    uint8_t command = request[COMMAND_OFFSET];
    if (command == SSM_COMMAND_INIT && dataSize == 1)
        return initAnswer();
    // Command, pad byte, then one or more 3-byte addresses.
    if (command == SSM_COMMAND_READ_ADDRESSES && dataSize >= 2 + ADDRESS_BYTES && (dataSize - 2) % ADDRESS_BYTES == 0) {
        size_t addressCount = (dataSize - 2) / ADDRESS_BYTES;
        if (maxAddresses > 0 && addressCount > maxAddresses)
            return {};
        return readAnswer(request, secondsSinceStart, fixedBytes);
    }
    return {};
}
