// The ECU link: the program's connection to the engine's control unit,
// whatever the kind of link. It owns nothing itself; each open link holds
// its own state (its serial port). The kinds: the SSM client reading one
// byte per exchange (ecu/ssm_link.h) and the one reading every due byte in
// one exchange (ecu/ssm_batched_link.h), both on the protocol of
// ecu/ssm.h, and OBD-II through an ELM327 adapter (ecu/elm327_link.h),
// which reads whole values rather than bytes. Start-up opens the link, the
// poller (telemetry/poller.h) reads through it and reconnects it, the
// program's end closes it.
#pragma once
#include <cstddef>
#include <cstdint>

// Where the program finds the ECU unless told otherwise: the ECU's port
// COM2, which the device layer looks up among the system's serial devices.
#define ECU_DEFAULT_DEVICE_PATH "\\\\.\\COM2"

// A kind that gives values gives them in thousandths of the value's unit,
// so that an integer carries boost in millibar and engine speed in quarter
// revolutions.
enum { ECU_VALUE_SCALE = 1000 };

enum { ECU_NO_PID = -1 };

// One value the caller wants in an exchange.
struct EcuRequest {
    int channel;      // the caller's number for it (a TelemetryChannelId, or -1 for one of its own)
    int32_t address;  // SSM: the ECU address of its byte
    // OBD-II: the mode 01 PID of a value of the caller's own, and how many
    // of its data bytes make the value (1 or 2); a request that leaves
    // them out names no PID.
    int obdPid = ECU_NO_PID;
    int byteCount = 1;
};

// What came back for one request.
struct EcuReading {
    int good;   // 1: value is a reading; 0: no reading (the link lacks it, or its reply was unusable)
    // A kind reading bytes: the byte read, 0..255. A kind that gives values
    // (EcuLinkKind.givesValues): see there. 0 when there is no reading.
    int value;
};

// Results of a read.
enum EcuReadResult {
    ECU_READ_DONE = 0,         // the exchanges ran; each reading says whether it is good
    ECU_READ_DEVICE_LOST = 1,  // the device is gone (unplugged, hung up): release the link; errno says why
};

struct EcuLink;

// What a kind of link does. Every member is set.
struct EcuLinkKind {
    const char *name;
    // Opens the device at `devicePath`, makes the kind's init exchange and
    // leaves the line empty for the first read. Null when it could not be
    // opened; the failure is reported on standard error when reportFailure
    // is not 0 (a caller that retries reports once).
    EcuLink *(*open)(const char *devicePath, int reportFailure);
    // Reads the `count` requests, in order, into readings[0..count-1].
    int (*read)(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings);
    // Closes a link whose device is there, and frees it.
    void (*close)(EcuLink *link);
    // Lets go of a link whose device is gone (no purge, which a vanished
    // device refuses) and frees it.
    void (*release)(EcuLink *link);
    // 0: the caller reads one request at a time, so that it can stop
    // between any two exchanges. 1: the caller hands over every request of
    // its cycle in one read, which the kind packs into as few exchanges as
    // it can; a value of several bytes then has them in adjacent requests.
    int readsWholeCycle;
    // 0: each reading is one ECU byte, which the caller puts together and
    // converts. 1: each request is a whole value, read whole: a request
    // naming one of the caller's built-in channels reads that channel's
    // value itself in thousandths of its unit (ECU_VALUE_SCALE); one naming
    // an OBD-II PID reads the number its byteCount data bytes make,
    // big-endian, for the caller's own conversion. Such a kind reads whole
    // cycles.
    int givesValues;
    // The device in the line that reports its loss: "ERROR: Lost the
    // <deviceName> Device, reconnecting".
    const char *deviceName;
};

// Every kind's link state begins with this.
struct EcuLink {
    const EcuLinkKind *kind;  // set by EcuLink_open
};

// The calls, made on the kind the link was opened with.
EcuLink *EcuLink_open(const EcuLinkKind *kind, const char *devicePath, int reportFailure);
int EcuLink_read(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings);
void EcuLink_close(EcuLink *link);
void EcuLink_release(EcuLink *link);
