// The recording's folder and the paths of its two files in it.
#include "recording/recording_folder.h"

#include <string>

#include "recording/file_names.h"

static std::string folder = ".";
static std::string videoPath = RECORDING_VIDEO_FILE_NAME;
static std::string csvPath = RECORDING_CSV_FILE_NAME;
int recordingReservePercent = RECORDING_DEFAULT_RESERVE_PERCENT;

void Recording_setFolder(const char *name)
{
    folder = name;
    if (folder == ".") {
        // The working folder: the files by their bare names, as always.
        videoPath = RECORDING_VIDEO_FILE_NAME;
        csvPath = RECORDING_CSV_FILE_NAME;
        return;
    }
    // "./" before a relative name, so that the video library cannot take a
    // folder such as "a:b" for the name of one of its protocols.
    std::string prefix = folder[0] == '/' ? folder : "./" + folder;
    if (prefix.back() != '/')
        prefix += "/";
    videoPath = prefix + RECORDING_VIDEO_FILE_NAME;
    csvPath = prefix + RECORDING_CSV_FILE_NAME;
}

const char *Recording_folder(void)
{
    return folder.c_str();
}

const char *Recording_videoPath(void)
{
    return videoPath.c_str();
}

const char *Recording_csvPath(void)
{
    return csvPath.c_str();
}
