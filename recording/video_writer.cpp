// The video writer: every frame is compressed to a JPEG straight from the BGR
// canvas by TurboJPEG and appended, as it is, to an AVI file by
// libavformat's muxer. The muxer writes the index at the end and switches
// to the OpenDML layout beyond 1 GB; the frames themselves need no
// re-encoding, so no codec of libavcodec is involved.
#include "recording/video_writer.h"

#include "overlay/canvas.h"
#include "recording/file_names.h"
#include "recording/recording_folder.h"

#include <cerrno>
#include <climits>
#include <cmath>

#include <turbojpeg.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

// Quality 90 at 4:2:0 keeps a recorded test pattern at least as close to
// its source as the library writer this one replaced (see bench/README.md).
enum { RECORDING_JPEG_QUALITY = 90 };

// The measured rate is stored as the exact fraction of the printed rate,
// which has six decimals.
enum { RECORDING_RATE_DENOMINATOR = 1000000 };

struct RecordingWriter {
    AVFormatContext *format;
    AVPacket *packet;
    tjhandle compressor;
    unsigned char *jpeg;       // room for the largest JPEG of one frame
    unsigned long jpegCapacity;
    int64_t framesWritten;
    int error;                 // first refusal of the disk, 0 while none
};

static RecordingWriter writer = {nullptr, nullptr, nullptr, nullptr, 0, 0, 0};

// An errno value for a libavformat result: its I/O errors are negated
// errno values; the library's own codes become EIO.
static int VideoWriter_errnoOf(int result)
{
    if (result >= 0)
        return 0;
    if (result > -4096)
        return -result;
    return EIO;
}

static void VideoWriter_freeWriter(void)
{
    if (writer.format != nullptr) {
        avio_closep(&writer.format->pb);
        avformat_free_context(writer.format);
    }
    av_packet_free(&writer.packet);
    if (writer.compressor != nullptr)
        tjDestroy(writer.compressor);
    if (writer.jpeg != nullptr)
        tjFree(writer.jpeg);
    writer = RecordingWriter{nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
}

// The video stream: MJPG, full-range 4:2:0 as TurboJPEG writes it, one
// frame per tick of 1/fps.
static int VideoWriter_addStream(double fps)
{
    AVStream *stream = avformat_new_stream(writer.format, nullptr);
    if (stream == nullptr)
        return 0;
    int num = 0, den = 0;
    av_reduce(&num, &den, std::llround(fps * RECORDING_RATE_DENOMINATOR), RECORDING_RATE_DENOMINATOR, INT_MAX);
    if (num <= 0 || den <= 0)
        return 0;
    stream->time_base = AVRational{den, num};
    stream->avg_frame_rate = AVRational{num, den};
    stream->r_frame_rate = AVRational{num, den};
    AVCodecParameters *parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_MJPEG;
    parameters->codec_tag = MKTAG('M', 'J', 'P', 'G');
    parameters->width = CANVAS_WIDTH;
    parameters->height = CANVAS_HEIGHT;
    parameters->format = AV_PIX_FMT_YUVJ420P;
    parameters->color_range = AVCOL_RANGE_JPEG;
    parameters->field_order = AV_FIELD_PROGRESSIVE;
    return 1;
}

// Creates the file and writes its header through to the kernel, so that a
// place that cannot be written is reported here rather than at the first
// frame.
static int VideoWriter_createFile(double fps)
{
    if (avformat_alloc_output_context2(&writer.format, nullptr, "avi", Recording_videoPath()) < 0)
        return 0;
    if (!VideoWriter_addStream(fps))
        return 0;
    // Each frame goes to the kernel as soon as it is muxed, so that the
    // disk-flush worker, which syncs the file by name, covers every frame
    // written before its pass.
    writer.format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    writer.format->flush_packets = 1;
    if (avio_open(&writer.format->pb, Recording_videoPath(), AVIO_FLAG_WRITE) < 0)
        return 0;
    if (avformat_write_header(writer.format, nullptr) < 0)
        return 0;
    avio_flush(writer.format->pb);
    return writer.format->pb->error == 0;
}

static int VideoWriter_createCompressor(void)
{
    writer.packet = av_packet_alloc();
    writer.compressor = tjInitCompress();
    writer.jpegCapacity = tjBufSize(CANVAS_WIDTH, CANVAS_HEIGHT, TJSAMP_420);
    writer.jpeg = tjAlloc((int)writer.jpegCapacity);
    return writer.packet != nullptr && writer.compressor != nullptr && writer.jpeg != nullptr;
}

int VideoWriter_open(double fps)
{
    VideoWriter_release();
    if (!(fps > 0.0) || !std::isfinite(fps))
        return EINVAL;
    if (!VideoWriter_createCompressor()) {
        VideoWriter_freeWriter();
        return ENOMEM;
    }
    errno = 0;
    if (!VideoWriter_createFile(fps)) {
        // The file's own refusal when there is one (avio sets errno).
        int cause = errno != 0 ? errno : EIO;
        VideoWriter_freeWriter();
        return cause;
    }
    return 0;
}

int VideoWriter_isOpen(void)
{
    return writer.format != nullptr;
}

// Compresses the frame into the writer's buffer; returns the JPEG's size,
// 0 on failure.
static unsigned long VideoWriter_compress(const cv::Mat &frame)
{
    unsigned char *jpeg = writer.jpeg;
    unsigned long size = writer.jpegCapacity;
    // The buffer has room for the worst case, so TurboJPEG never replaces it.
    if (tjCompress2(writer.compressor, frame.data, CANVAS_WIDTH, (int)frame.step[0], CANVAS_HEIGHT, TJPF_BGR,
                    &jpeg, &size, TJSAMP_420, RECORDING_JPEG_QUALITY, TJFLAG_NOREALLOC) != 0)
        return 0;
    return size;
}

int VideoWriter_write(const cv::Mat &frame)
{
    if (!VideoWriter_isOpen())
        return EBADF;
    if (frame.cols != CANVAS_WIDTH || frame.rows != CANVAS_HEIGHT || frame.type() != CV_8UC3)
        return EINVAL;
    if (writer.error != 0)
        return writer.error;
    unsigned long size = VideoWriter_compress(frame);
    if (size == 0)
        return EIO;
    AVPacket *packet = writer.packet;
    packet->data = writer.jpeg;
    packet->size = (int)size;
    packet->stream_index = 0;
    packet->pts = writer.framesWritten;
    packet->dts = writer.framesWritten;
    packet->duration = 1;
    packet->flags = AV_PKT_FLAG_KEY;
    int result = VideoWriter_errnoOf(av_write_frame(writer.format, packet));
    av_packet_unref(packet);
    if (result != 0) {
        writer.error = result;
        return result;
    }
    writer.framesWritten++;
    return 0;
}

int VideoWriter_release(void)
{
    if (!VideoWriter_isOpen())
        return 0;
    int result = writer.error;
    int trailer = VideoWriter_errnoOf(av_write_trailer(writer.format));
    if (result == 0)
        result = trailer;
    int closed = VideoWriter_errnoOf(avio_closep(&writer.format->pb));
    if (result == 0)
        result = closed;
    VideoWriter_freeWriter();
    return result;
}
