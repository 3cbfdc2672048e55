// The SSM kind: the link holds its own port, set up like ecuPort.
#include "ecu/ssm_link.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ecu/serial_port.h"
#include "ecu/ssm.h"

struct SsmLink {
    EcuLink link;  // first, so that the link is the SsmLink
    SerialPort port;
};

static SsmLink *SsmLink_of(EcuLink *link)
{
    return reinterpret_cast<SsmLink *>(link);
}

static EcuLink *SsmLink_open(const char *devicePath, int reportFailure)
{
    SsmLink *ssm = (SsmLink *)malloc(sizeof(SsmLink));
    if (ssm == nullptr) {
        perror("Can't allowcate of memory\n");
        return nullptr;
    }
    new (ssm) SsmLink{{nullptr}, ecuPort};
    if (!Serial_openPath(&ssm->port, devicePath)) {
        if (reportFailure) {
            perror("Can't open device\n");
        }
        free(ssm);
        return nullptr;
    }
    SSM_init(&ssm->port);
    // The ECU's answer to the init request can run past the one read of it;
    // what is left would be taken for the start of the first reply.
    Serial_purge(&ssm->port);
    return &ssm->link;
}

static int SsmLink_read(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    SsmLink *ssm = SsmLink_of(link);
    for (int i = 0; i < count; i++) {
        int value = -1;
        int result = SSM_exchange(&ssm->port, requests[i].address, &value);
        readings[i].good = value >= 0;
        readings[i].value = value >= 0 ? value : 0;
        if (result == SSM_DEVICE_LOST) {
            // Nothing more is asked of a vanished device; errno stays its own.
            for (int rest = i + 1; rest < count; rest++)
                readings[rest] = EcuReading{0, 0};
            return ECU_READ_DEVICE_LOST;
        }
    }
    return ECU_READ_DONE;
}

static void SsmLink_close(EcuLink *link)
{
    Serial_close(&SsmLink_of(link)->port);
    free(link);
}

static void SsmLink_release(EcuLink *link)
{
    Serial_release(&SsmLink_of(link)->port);
    free(link);
}

SerialPort *SsmLink_port(EcuLink *link)
{
    return &SsmLink_of(link)->port;
}

const EcuLinkKind ssmLinkKind = {"SSM", SsmLink_open, SsmLink_read, SsmLink_close, SsmLink_release, 0, 0, "SSM"};
