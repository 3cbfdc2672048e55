// The video writer: every frame is compressed to a JPEG straight from the BGR
// canvas by TurboJPEG and appended, as it is, to an AVI file by
// libavformat's muxer. The muxer writes the index at the end and switches
// to the OpenDML layout beyond 1 GB; the frames themselves need no
// re-encoding, so no codec of libavcodec is involved.
//
// The file is opened here, not by libavformat: without following a symbolic
// link in its place (O_NOFOLLOW, so one open call decides, with no window
// between a check and the open), and handed to the muxer through an I/O
// context of our own. That context also lets a frame the disk refuses leave
// nothing behind: before the muxer gets a frame, the room for it (and for the
// index the finished file will need) is claimed past the file's content:
// allocated without writing where the filesystem can, by writing zeros
// where it cannot. When the disk refuses that (full, over its quota, over the
// process's file size limit), the file is cut back to what it was and the
// muxer never hears of the frame: no piece of it and no index entry for it.
// When the claim succeeds, the muxer writes over blocks the file already
// has, which the disk does not refuse for space. The zeros left past the
// content are cut off when the file is finished.
#include "recording/video_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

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
    int error;                 // first refusal the muxer saw, 0 while none
    int fd;                    // the file, -1 while none
    int64_t position;          // where the muxer writes next
    int64_t contentEnd;        // the end of what the muxer wrote
    int64_t claimedEnd;        // the file's length: content, then claimed zeros
    int64_t claimedStart;      // its length before the claim under way
    int writesZeros;           // the filesystem does not allocate on request: claims write zeros
};

static const RecordingWriter NO_WRITER = {nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1, 0, 0, 0, 0, 0};
static RecordingWriter writer = NO_WRITER;

// The AVI muxer's own writes beside the frames: up to 16 bytes a frame for
// the closing index ("idx1"), up to 8 more for the OpenDML indexes beyond
// 1 GB, and headers of a few kilobytes. The file keeps room for all of that
// claimed at all times, so that it can always be finished.
enum { INDEX_CLAIM_PER_FRAME = 32, INDEX_CLAIM_FIXED = 64 * 1024 };
// The I/O context's buffer; every frame is flushed through it.
enum { IO_BUFFER_SIZE = 64 * 1024 };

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

// The I/O context's write: all of buf at the muxer's position.
static int VideoWriter_ioWrite(void *opaque, uint8_t *buf, int size)
{
    (void)opaque;
    int left = size;
    while (left > 0) {
        ssize_t written = pwrite(writer.fd, buf, (size_t)left, writer.position);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return AVERROR(written == 0 ? EIO : errno);
        buf += written;
        left -= (int)written;
        writer.position += written;
        writer.contentEnd = std::max(writer.contentEnd, writer.position);
    }
    return size;
}

// The I/O context's seek, within the muxer's content (the claimed zeros
// past it are not the file's as far as the muxer is concerned).
static int64_t VideoWriter_ioSeek(void *opaque, int64_t offset, int whence)
{
    (void)opaque;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return writer.contentEnd;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += writer.position;
        break;
    case SEEK_END:
        offset += writer.contentEnd;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    writer.position = offset;
    return offset;
}

// Asks the disk for `length` bytes at `at` without writing them. Returns
// the bytes claimed (all of them), 0 where the filesystem cannot allocate
// that way (exFAT through FUSE, for one), or -1 with errno set.
static ssize_t VideoWriter_allocate(int64_t at, size_t length)
{
    int result;
    do {
        result = fallocate(writer.fd, 0, at, (off_t)length);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return (ssize_t)length;
    if (errno == EOPNOTSUPP || errno == ENOSYS)
        return 0;
    return -1;
}

// Claims by writing zeros: for a filesystem that does not allocate on
// request. Returns the bytes written, or -1 with errno set.
static ssize_t VideoWriter_writeZeros(int64_t at, size_t length)
{
    static const std::vector<char> zeros(256 * 1024, 0);
    length = std::min(length, zeros.size());
    ssize_t written;
    do {
        written = pwrite(writer.fd, zeros.data(), length, at);
    } while (written < 0 && errno == EINTR);
    if (written == 0) {
        errno = EIO;
        return -1;
    }
    return written;
}

// Makes the file `end` bytes long so that the disk gives it the blocks now:
// allocated where the filesystem can (no bytes written: the muxer's write
// is then the frame's only one), else by writing zeros past its length.
// Returns 0, or the errno value of the refusal, after which the file is cut
// back to the length it had.
static int VideoWriter_claimTo(int64_t end)
{
    while (writer.claimedEnd < end) {
        size_t length = (size_t)(end - writer.claimedEnd);
        int64_t at = writer.claimedEnd;
        ssize_t claimed = writer.writesZeros ? 0 : VideoWriter_allocate(at, length);
        if (claimed == 0) {
            writer.writesZeros = 1;
            claimed = VideoWriter_writeZeros(at, length);
        }
        if (claimed < 0) {
            int cause = errno;
            // A partial claim is given back: blocks for a frame that is not
            // written would only be taken from the kept recordings.
            int64_t kept = writer.claimedStart;
            if (ftruncate(writer.fd, kept) == 0)
                writer.claimedEnd = kept;
            return cause;
        }
        writer.claimedEnd += claimed;
    }
    return 0;
}

// The room a file needs beyond `content` to finish it with `frames` frames.
static int64_t VideoWriter_indexClaim(int64_t frames)
{
    return INDEX_CLAIM_FIXED + frames * INDEX_CLAIM_PER_FRAME;
}

static void VideoWriter_freeWriter(void)
{
    if (writer.format != nullptr) {
        if (writer.format->pb != nullptr) {
            av_freep(&writer.format->pb->buffer);
            avio_context_free(&writer.format->pb);
        }
        avformat_free_context(writer.format);
    }
    if (writer.fd >= 0)
        close(writer.fd);
    av_packet_free(&writer.packet);
    if (writer.compressor != nullptr)
        tjDestroy(writer.compressor);
    if (writer.jpeg != nullptr)
        tjFree(writer.jpeg);
    writer = NO_WRITER;
}

// Opens the file anew without following a symbolic link in its place (a
// link is refused with ELOOP) and gives the muxer an I/O context on it.
static int VideoWriter_openFile(void)
{
    writer.fd = open(Recording_videoPath(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (writer.fd < 0)
        return 0;
    unsigned char *buffer = (unsigned char *)av_malloc(IO_BUFFER_SIZE);
    if (buffer == nullptr)
        return 0;
    writer.format->pb = avio_alloc_context(buffer, IO_BUFFER_SIZE, 1, nullptr, nullptr, VideoWriter_ioWrite,
                                           VideoWriter_ioSeek);
    if (writer.format->pb == nullptr) {
        av_free(buffer);
        return 0;
    }
    writer.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return 1;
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
    if (!VideoWriter_openFile())
        return 0;
    if (avformat_write_header(writer.format, nullptr) < 0)
        return 0;
    avio_flush(writer.format->pb);
    if (writer.format->pb->error != 0) {
        errno = VideoWriter_errnoOf(writer.format->pb->error);
        return 0;
    }
    // Room to finish the file even before its first frame.
    writer.claimedEnd = writer.contentEnd;
    writer.claimedStart = writer.claimedEnd;
    int refused = VideoWriter_claimTo(writer.contentEnd + VideoWriter_indexClaim(0));
    if (refused != 0) {
        errno = refused;
        return 0;
    }
    return 1;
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
    // The frame's chunk: its header, the JPEG, a pad byte to an even length.
    // Every frame was flushed, so the muxer's position is the file's.
    int64_t chunkEnd = avio_tell(writer.format->pb) + 8 + (int64_t)size + (int64_t)(size & 1);
    writer.claimedStart = writer.claimedEnd;
    int claimRefused = VideoWriter_claimTo(chunkEnd + VideoWriter_indexClaim(writer.framesWritten + 1));
    if (claimRefused != 0)
        return claimRefused;  // nothing of the frame is in the file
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

int VideoWriter_fd(void)
{
    return writer.fd;
}

int VideoWriter_release(void)
{
    if (!VideoWriter_isOpen())
        return 0;
    int result = writer.error;
    int trailer = VideoWriter_errnoOf(av_write_trailer(writer.format));
    if (result == 0)
        result = trailer;
    avio_flush(writer.format->pb);
    if (result == 0)
        result = VideoWriter_errnoOf(writer.format->pb->error);
    // The claimed zeros past the content go.
    if (ftruncate(writer.fd, writer.contentEnd) != 0 && result == 0)
        result = errno;
    VideoWriter_freeWriter();
    return result;
}
