// Containers, videos and their stills (see indexer/media/mf-video.h).
#include "indexer/media/mf-video.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <vector>

#include "imaging/img-raster.h"
#include "imaging/img-thumb.h"
#include "indexer/media/mf-answer.h"

namespace {

// The starting size only: libavformat may replace the buffer with one of another size.
constexpr int kIoBuffer = 65536;

// What the two callbacks get as their opaque pointer. The descriptor is borrowed: the caller
// closes it.
struct Io {
  int fd;
  int64_t size;
};

int ioRead(void* opaque, uint8_t* buf, int n) {
  Io* io = static_cast<Io*>(opaque);
  for (;;) {
    ssize_t r = read(io->fd, buf, static_cast<size_t>(n));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return AVERROR(errno);
    // The end of the file must be told by its own code, as libavformat does not take 0 bytes for
    // an end.
    if (r == 0) return AVERROR_EOF;
    return static_cast<int>(r);
  }
}

int64_t ioSeek(void* opaque, int64_t offset, int whence) {
  Io* io = static_cast<Io*>(opaque);
  // This request asks for the size and moves nothing, so it is answered before lseek, which does
  // not know the flag. AVSEEK_FORCE is masked out below for the same reason.
  if (whence & AVSEEK_SIZE) return io->size;
  off_t r = lseek(io->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
}

// Every file a container names besides itself is refused.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// An opened container over the descriptor; closes all it opened.
class Container {
 public:
  Container(int fd, int64_t size) : io_{fd, size} {}
  // A copy would free the same contexts twice, and its pb_ would still point at the first object's
  // io_.
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  ~Container() {
    // The format context goes first, while the I/O context it uses still exists. Custom I/O is not
    // closed by libavformat, so pb_ is freed here, with the buffer it holds now, which may not be
    // the one open() allocated.
    if (ctx_ != nullptr) avformat_close_input(&ctx_);
    if (pb_ != nullptr) {
      av_freep(&pb_->buffer);
      avio_context_free(&pb_);
    }
  }
  // To be called once per object. The context returned belongs to the Container, and after a
  // failure at any step the destructor frees what was made so far.
  AVFormatContext* open() {
    // An earlier reader may have left the shared file offset anywhere.
    if (lseek(io_.fd, 0, SEEK_SET) != 0) return nullptr;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (buffer == nullptr) return nullptr;
    pb_ = avio_alloc_context(buffer, kIoBuffer, 0, &io_, ioRead, nullptr, ioSeek);
    if (pb_ == nullptr) {
      // Until pb_ exists nothing else owns the buffer, so it is freed by hand.
      av_free(buffer);
      return nullptr;
    }
    AVFormatContext* ctx = avformat_alloc_context();
    if (ctx == nullptr) return nullptr;
    ctx->pb = pb_;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->io_open = refuseOpen;
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&ctx, nullptr, nullptr, nullptr) != 0) return nullptr;
    // Stored only after success, so that the destructor never closes a context the failed open has
    // already freed.
    ctx_ = ctx;
    if (avformat_find_stream_info(ctx_, nullptr) < 0) return nullptr;
    return ctx_;
  }

 private:
  Io io_;
  AVIOContext* pb_ = nullptr;
  AVFormatContext* ctx_ = nullptr;
};

// The first real video stream in file order. Cover art is skipped, so a song with a cover is
// answered as audio.
int videoStream(AVFormatContext* ctx) {
  for (unsigned i = 0; i < ctx->nb_streams; i++) {
    AVStream* s = ctx->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return static_cast<int>(i);
  }
  return -1;
}

// Unknown (-1) stays -1; 1499 ms gives 1 and 1500 ms gives 2.
int64_t roundedSeconds(int64_t ms) { return ms < 0 ? -1 : (ms + 500) / 1000; }

// Owns all the decoding needs. The libav free functions accept null, so a half-filled set is
// released correctly on an early return.
struct Frames {
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* kept = nullptr;
  AVPacket* packet = nullptr;
  bool haveKept = false;
  ~Frames() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&kept);
    avcodec_free_context(&codec);
  }
  // Takes every frame the decoder has; true once one reaches target.
  bool drain(int64_t target) {
    while (avcodec_receive_frame(codec, frame) == 0) {
      // av_frame_move_ref expects an empty destination, so the older frame is released first.
      av_frame_unref(kept);
      av_frame_move_ref(kept, frame);
      haveKept = true;
      int64_t t = kept->best_effort_timestamp;
      // A frame without a time cannot be compared with the target, so it is taken. On false, kept
      // still holds the last frame seen, the fallback when the video ends before the target.
      if (t == AV_NOPTS_VALUE || t >= target) return true;
    }
    return false;
  }
};

}  // namespace

int probeMedia(int fd, int64_t fileSize, MediaProbe* out) {
  *out = MediaProbe();
  av_log_set_level(AV_LOG_QUIET);
  Container c(fd, fileSize);
  AVFormatContext* ctx = c.open();
  if (ctx == nullptr) return -1;
  out->container = ctx->iformat != nullptr && ctx->iformat->name != nullptr ? ctx->iformat->name : "";
  // The duration is in microseconds: 2500000 becomes 2500 ms.
  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration >= 0) out->milliseconds = ctx->duration / 1000;
  if (ctx->bit_rate > 0) out->kiloBitRate = static_cast<int>(ctx->bit_rate / 1000);
  AVDictionaryEntry* title = av_dict_get(ctx->metadata, "title", nullptr, 0);
  if (title != nullptr && title->value != nullptr) out->title = title->value;
  int v = videoStream(ctx);
  if (v >= 0) {
    AVStream* s = ctx->streams[v];
    out->video = true;
    out->videoCodec = avcodec_get_name(s->codecpar->codec_id);
    out->width = s->codecpar->width;
    out->height = s->codecpar->height;
    AVRational r = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
    // Rounds to the nearest whole rate: 30000/1001 gives (30000 + 500) / 1001 = 30.
    if (r.num > 0 && r.den > 0) out->framesPerSecond = static_cast<int>((r.num + r.den / 2) / r.den);
    if (s->codecpar->bit_rate > 0) out->videoKiloBitRate = static_cast<int>(s->codecpar->bit_rate / 1000);
  }
  int a = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (a >= 0) {
    AVCodecParameters* p = ctx->streams[a]->codecpar;
    out->audio = true;
    out->audioCodec = avcodec_get_name(p->codec_id);
    out->sampleRate = p->sample_rate;
    out->channels = p->ch_layout.nb_channels;
    if (p->bit_rate > 0) out->audioKiloBitRate = static_cast<int>(p->bit_rate / 1000);
  }
  return 0;
}

std::string videoAnswer(const MediaProbe& p, int64_t fileSize) {
  (void)fileSize;
  // Fields have no names here: the order of these calls sets their places, so a value not known
  // must still be passed, as -1.
  MediaAnswer a;
  a.text("VIDEO");
  a.text(p.videoCodec.empty() ? p.container : p.container + " / " + p.videoCodec);
  a.text(p.title);
  a.number(roundedSeconds(p.milliseconds));
  a.number(p.kiloBitRate);
  a.number(p.width > 0 ? p.width : -1);
  a.number(p.height > 0 ? p.height : -1);
  a.number(p.videoKiloBitRate);
  a.number(p.framesPerSecond);
  a.number(p.audioKiloBitRate);
  a.number(p.sampleRate > 0 ? p.sampleRate : -1);
  a.number(p.channels > 0 ? p.channels : -1);
  return a.answer();
}

int videoStill(int fd, int64_t fileSize, int offset, int width, int height, std::string* jpeg, std::string* err) {
  jpeg->clear();
  av_log_set_level(AV_LOG_QUIET);
  if (!rasterSizeAllowed(width, height)) {
    *err = "frame size refused";
    return -1;
  }
  Container c(fd, fileSize);
  AVFormatContext* ctx = c.open();
  if (ctx == nullptr) {
    *err = "cannot read the container";
    return -1;
  }
  int v = videoStream(ctx);
  if (v < 0) {
    *err = "no video stream";
    return -1;
  }
  AVStream* s = ctx->streams[v];
  const AVCodec* decoder = avcodec_find_decoder(s->codecpar->codec_id);
  Frames f;
  f.frame = av_frame_alloc();
  f.kept = av_frame_alloc();
  f.packet = av_packet_alloc();
  if (decoder == nullptr || f.frame == nullptr || f.kept == nullptr || f.packet == nullptr ||
      (f.codec = avcodec_alloc_context3(decoder)) == nullptr ||
      avcodec_parameters_to_context(f.codec, s->codecpar) < 0) {
    *err = "no decoder";
    return -1;
  }
  f.codec->thread_count = 1;
  // The size the stream claims is checked before the decoder is opened; the decoded frame may
  // differ and is checked again below.
  if (!rasterSizeAllowed(f.codec->width, f.codec->height) || avcodec_open2(f.codec, decoder, nullptr) < 0) {
    *err = "cannot open the decoder";
    return -1;
  }
  // The still's time: the offset, or the middle of a video not that long.
  int64_t ms = static_cast<int64_t>(offset) * 1000;
  // The duration is in microseconds and ms in milliseconds. For offset 10 in a video of 8 s,
  // 10000000 >= 8000000, so ms becomes 8000000 / 2000 = 4000, its middle.
  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0 && ms * 1000 >= ctx->duration) ms = ctx->duration / 2000;
  // In the stream's own ticks: 4000 ms at a time base of 1/90000 is 360000. The stream's start
  // time is added since its timestamps need not begin at 0.
  int64_t target = av_rescale_q(ms, AVRational{1, 1000}, s->time_base);
  if (s->start_time != AV_NOPTS_VALUE) target += s->start_time;
  // The seek aims at a key frame at or before the target, from which decoding can start; drain
  // then passes over the frames in between. A failed seek is no error: decoding goes on from the
  // current position.
  if (av_seek_frame(ctx, v, target, AVSEEK_FLAG_BACKWARD) >= 0) avcodec_flush_buffers(f.codec);
  bool reached = false;
  // Packets of every stream count towards the bound, not only those of the video.
  for (int packets = 0; !reached && packets < MF_PACKETS_MAX; packets++) {
    int r = av_read_frame(ctx, f.packet);
    if (r < 0) {
      // A null packet makes the decoder hand out the frames it still holds back, so the last one
      // can serve as the still.
      avcodec_send_packet(f.codec, nullptr);
      f.drain(target);
      break;
    }
    if (f.packet->stream_index == v && avcodec_send_packet(f.codec, f.packet) >= 0) reached = f.drain(target);
    av_packet_unref(f.packet);
  }
  if (!f.haveKept || !rasterSizeAllowed(f.kept->width, f.kept->height)) {
    *err = "no frame decoded";
    return -1;
  }
  Raster still;
  if (!rasterAllocate(&still, width, height)) {
    *err = "frame size refused";
    return -1;
  }
  SwsContext* sws = sws_getContext(f.kept->width, f.kept->height, static_cast<AVPixelFormat>(f.kept->format), width,
                                   height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (sws == nullptr) {
    *err = "cannot scale the frame";
    return -1;
  }
  // The scaler may write whole vectors at a row's end: it fills rows of an
  // aligned stride, copied into the raster afterwards.
  int stride = (width * 3 + 63) / 64 * 64;
  // A width of 100 needs 300 bytes a row and gets a stride of 320. The one row more than the
  // height leaves room for writes past the last row's end.
  std::vector<uint8_t> scaled(static_cast<size_t>(stride) * static_cast<size_t>(height + 1));
  uint8_t* planes[4] = {scaled.data(), nullptr, nullptr, nullptr};
  int strides[4] = {stride, 0, 0, 0};
  int rows = sws_scale(sws, f.kept->data, f.kept->linesize, 0, f.kept->height, planes, strides);
  // Freed before the result is tested, so both paths release it.
  sws_freeContext(sws);
  if (rows != height) {
    *err = "cannot scale the frame";
    return -1;
  }
  // Drops the padding: the raster's rows lie width * 3 bytes apart with no gap.
  for (int y = 0; y < height; y++)
    memcpy(still.rgb.data() + static_cast<size_t>(y) * width * 3, scaled.data() + static_cast<size_t>(y) * stride,
           static_cast<size_t>(width) * 3);
  return encodeJpeg(still, jpeg, err);
}
