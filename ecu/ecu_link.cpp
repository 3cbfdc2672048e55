// Calls on an ECU link, sent to its kind.
#include "ecu/ecu_link.h"

EcuLink *EcuLink_open(const EcuLinkKind *kind, const char *devicePath, int reportFailure)
{
    // The kind opens and allocates the link; recording the kind here lets read, close and release
    // dispatch through it.
    EcuLink *link = kind->open(devicePath, reportFailure);
    if (link != nullptr)
        link->kind = kind;
    return link;
}

int EcuLink_read(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    return link->kind->read(link, requests, count, readings);
}

void EcuLink_close(EcuLink *link)
{
    link->kind->close(link);
}

// For a lost device, in place of EcuLink_close.
void EcuLink_release(EcuLink *link)
{
    link->kind->release(link);
}
