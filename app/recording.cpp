// Recording through OpenCV's video writer. The four-character code that
// would let the library choose a codec does not open on Linux, so the file
// is written as Motion JPEG, which every player reads.
#include "app/recording.h"

#include <new>

#include <opencv2/videoio.hpp>

static cv::VideoWriter *writer = nullptr;

int Recording_open(double fps)
{
    cv::VideoWriter *created = new (std::nothrow) cv::VideoWriter();
    if (created == nullptr)
        return 0;
    int fourcc = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    if (!created->open(RECORDING_FILE_NAME, cv::CAP_FFMPEG, fourcc, fps, cv::Size(640, 480), true)) {
        delete created;
        return 0;
    }
    writer = created;
    return 1;
}

int Recording_isOpen(void)
{
    return writer != nullptr;
}

void Recording_write(const cv::Mat &frame)
{
    if (writer != nullptr)
        writer->write(frame);
}

void Recording_release(void)
{
    if (writer == nullptr)
        return;
    writer->release();
    delete writer;
    writer = nullptr;
}
