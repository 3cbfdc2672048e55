// The owner of the program's life: start, frame loop, and each way out.
#include "app/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "app/console.h"
#include "app/display_loss.h"
#include "app/frame_loop.h"
#include "app/shutdown.h"
#include "app/signals.h"
#include "app/startup.h"
#include "app/workers.h"
#include "platform/clock.h"
#include "recording/recording.h"

void (*programBeforeEnd)(void) = nullptr;

// The status of the ends that leave the process at once.
enum { PROGRAM_FAILED_STATUS = 255 };

// Ends the process at once with `status`, after flushing standard output
// and standard error, without releasing anything and without running
// static destructors: a worker that did not end may still use the camera,
// the images or the ECU link, and would find them torn down under it. The
// recording, which is the main thread's, has been finished or left first.
[[noreturn]] static void Program_endNow(int status)
{
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

// What to do with the recording once the workers are told to stop.
enum RecordingEnd {
    RECORDING_FINISH,   // finished: its index written, playable
    RECORDING_DISCARD,  // removed: it holds no frame yet
    RECORDING_LEAVE,    // nothing to do (it is not open)
};

// The first half of every end: stop the workers, then finish or discard the
// recording. Returns 1 when the workers have ended.
static int Program_stopWorkersAndRecording(RecordingEnd recording)
{
    int workersEnded = Workers_stopAll();
    if (recording == RECORDING_FINISH)
        Recording_finish();
    else if (recording == RECORDING_DISCARD && Recording_isOpen())
        Recording_discard();
    return workersEnded;
}

// A second stop signal: the user does not want to wait for the orderly end.
static void Program_endBySecondSignal(int signalNumber)
{
    Signals_endBy(signalNumber);
}

// The display was lost while the frame loop ran: the recording is finished
// as on q; the window, which lives on the lost connection, is left alone.
// Nothing else runs: no exit handler, no static destructor.
static void Program_endOnLostDisplay(void)
{
    Program_stopWorkersAndRecording(RECORDING_FINISH);
    printf("ERROR: Lost the display\n");
    Program_endNow(PROGRAM_FAILED_STATUS);
}

static void Program_endWithoutMainThread(void)
{
    Program_endNow(PROGRAM_FAILED_STATUS);
}

static const DisplayLossCallbacks programDisplayLoss = {Program_endOnLostDisplay, Program_endWithoutMainThread};

// A start that failed, or was asked to stop, after the ECU link was opened:
// ends with `status`. The recording holds no frame yet, so its empty files
// are removed rather than left behind.
static int Program_abandonStart(int status)
{
    if (!Program_stopWorkersAndRecording(RECORDING_DISCARD))
        Program_endNow(status == 0 ? 0 : PROGRAM_FAILED_STATUS);
    Shutdown_closeEcuLink();
    Shutdown_releaseCamera();
    return status;
}

// The orderly end after q or a stop signal: workers, recording, ECU link,
// camera, window, hand-off images. When a worker does not end in time the
// process ends instead with status 0, the recording finished.
int Program_end(void)
{
    if (!Program_stopWorkersAndRecording(RECORDING_FINISH)) {
        fprintf(stderr, "dialcam: a worker did not stop (camera or ECU link not answering); ending without "
                        "releasing them\n");
        Program_endNow(0);
    }
    Shutdown_closeEcuLink();
    Shutdown_releaseCamera();
    Shutdown_closeWindow();
    return 0;
}

// The process's files, before anything is opened. A standard stream the
// program was started without (`dialcam >&- 2>&-`) is opened on /dev/null,
// so that no file of the program takes its descriptor and receives the
// console's text. A write past the file size limit (`ulimit -f`) fails with
// EFBIG and takes the path of a full disk, instead of ending the process by
// SIGXFSZ. An ignored signal is handed down across exec to every process
// started from this one; dialcam starts none.
static void Program_guardFiles(void)
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0)
            break;  // open takes the lowest free descriptor: this one
    signal(SIGXFSZ, SIG_IGN);
}

int Program_run(void)
{
    Program_guardFiles();
    recordingStartTick = Platform_tickCount();
    Console_protect();
    FrameLoopState loop;
    FrameLoop_initState(&loop);
    Signals_install(Program_endBySecondSignal);
    StartupResult started = Startup_run(&loop);
    if (started == STARTUP_NO_ECU_LINK)
        return -1;
    if (started == STARTUP_FAILED)
        return Program_abandonStart(-1);
    if (started == STARTUP_STOPPED)
        return Program_abandonStart(0);
    DisplayLoss_arm(&programDisplayLoss);
    int looped = FrameLoop_run(&loop, &frameLoopProgramHooks);
    DisplayLoss_disarm();
    if (looped != 0) {
        // The recording could not be created anew; the file before it is
        // finished. The program ends without releasing anything.
        Program_stopWorkersAndRecording(RECORDING_LEAVE);
        Program_endNow(PROGRAM_FAILED_STATUS);
    }
    if (programBeforeEnd != nullptr)
        programBeforeEnd();
    return Program_end();
}
