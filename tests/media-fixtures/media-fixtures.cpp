// Media fixtures (see tests/media-fixtures/media-fixtures.h).
#include "tests/media-fixtures/media-fixtures.h"

#include <png.h>
#include <string.h>

#include <fstream>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "imaging/img-raster.h"
#include "imaging/img-thumb.h"

namespace {

// Writes small media files with computable contents. The image writers fill a Raster through
// gradient and encode it in one go. The audio and video writers drive a Muxer instead: open, codec
// settings, start, one send per frame, then finish. Codec settings and metadata belong between
// open and start, because start opens the encoder and writes the header.
void gradient(Raster* r, int w, int h) {
  rasterAllocate(r, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &r->rgb[(static_cast<size_t>(y) * w + x) * 3];
      // Integer division keeps the ramp below 255: with w = 4 the red values are 0, 63, 127 and
      // 191.
      p[0] = static_cast<uint8_t>(x * 255 / w);
      p[1] = static_cast<uint8_t>(y * 255 / h);
      p[2] = 128;
    }
}

// One encoder into one container.
class Muxer {
 public:
  // Runs on every return path, so members may still be null here. The stream belongs to out_ and
  // goes with it, while the file handle must be closed first, since freeing the context does not
  // close it.
  ~Muxer() {
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    if (out_ != nullptr) {
      if (out_->pb != nullptr) avio_closep(&out_->pb);
      avformat_free_context(out_);
    }
  }
  bool open(const std::string& path, AVCodecID id, const char* encoderName, std::string* err) {
    av_log_set_level(AV_LOG_QUIET);
    // With no format named, the container is guessed from the ending of the path.
    if (avformat_alloc_output_context2(&out_, nullptr, nullptr, path.c_str()) < 0 || out_ == nullptr)
      return fail(err, "no container for " + path);
    // A given encoder name wins, and id is then ignored.
    const AVCodec* c = encoderName != nullptr ? avcodec_find_encoder_by_name(encoderName) : avcodec_find_encoder(id);
    if (c == nullptr) return fail(err, "no encoder");
    encoder_ = c;
    codec_ = avcodec_alloc_context3(c);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    stream_ = avformat_new_stream(out_, nullptr);
    if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr || stream_ == nullptr)
      return fail(err, "no memory");
    // Such containers keep the codec setup in their header, not in the packets. The encoder must
    // know this before it is opened.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
  }
  bool start(const std::string& path, std::string* err) {
    if (avcodec_open2(codec_, encoder_, nullptr) < 0) return fail(err, "cannot open the encoder");
    // Copied only after opening, when the encoder has filled in its extradata.
    if (avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) return fail(err, "no parameters");
    stream_->time_base = codec_->time_base;
    if (avio_open(&out_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail(err, "cannot write " + path);
    if (avformat_write_header(out_, nullptr) < 0) return fail(err, "cannot write the header");
    return true;
  }
  // Sends the frame (null: the end) and writes what the encoder gives.
  bool send(AVFrame* f, std::string* err) {
    if (avcodec_send_frame(codec_, f) < 0) return fail(err, "encoder refused a frame");
    // One frame may yield no packet or several, so the encoder is emptied after each send.
    while (avcodec_receive_packet(codec_, packet_) == 0) {
      // Writing the header may change the stream's time base. If 1/25 became 1/12800, a pts of 1
      // would turn into 512.
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      // Takes over the packet's reference and leaves packet_ blank for the next round.
      if (av_interleaved_write_frame(out_, packet_) < 0) return fail(err, "cannot write a packet");
    }
    return true;
  }
  bool finish(std::string* err) {
    // The null frame drains packets the encoder still holds, which must precede the trailer.
    if (!send(nullptr, err)) return false;
    if (av_write_trailer(out_) < 0) return fail(err, "cannot write the trailer");
    return true;
  }
  static bool fail(std::string* err, const std::string& what) {
    *err = what;
    return false;
  }

  AVFormatContext* out_ = nullptr;
  const AVCodec* encoder_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace

int writeJpegFixture(const std::string& path, int width, int height, std::string* err) {
  Raster r;
  gradient(&r, width, height);
  std::string jpeg;
  if (encodeJpeg(r, &jpeg, err) != 0) return -1;
  std::ofstream(path, std::ios::binary) << jpeg;
  return 0;
}

int writePngFixture(const std::string& path, int width, int height, std::string* err) {
  Raster r;
  gradient(&r, width, height);
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path.c_str(), 0, r.rgb.data(), width * 3, nullptr) == 0) {
    *err = image.message;
    return -1;
  }
  return 0;
}

int writeMp3Fixture(const std::string& path, int seconds, const std::string& title, const std::string& artist,
                    std::string* err) {
  Muxer m;
  if (!m.open(path, AV_CODEC_ID_MP3, "libmp3lame", err)) return -1;
  AVCodecContext* c = m.codec_;
  c->sample_rate = 44100;
  c->sample_fmt = AV_SAMPLE_FMT_S16P;
  c->bit_rate = 64000;
  av_channel_layout_default(&c->ch_layout, 1);
  c->time_base = AVRational{1, 44100};
  av_dict_set(&m.out_->metadata, "title", title.c_str(), 0);
  av_dict_set(&m.out_->metadata, "artist", artist.c_str(), 0);
  if (!m.start(path, err)) return -1;
  AVFrame* f = m.frame_;
  // The encoder sets frame_size when it opens, so this can't be read before start.
  f->nb_samples = c->frame_size;
  f->format = c->sample_fmt;
  av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
  if (av_frame_get_buffer(f, 0) < 0) {
    *err = "no frame";
    return -1;
  }
  int64_t total = static_cast<int64_t>(seconds) * 44100;
  // Only whole frames are sent, so the length rounds up: at 1152 samples a frame, one second takes
  // 39 frames, or 44928 samples.
  for (int64_t at = 0; at < total; at += c->frame_size) {
    // The encoder may still reference the last buffer. This call can replace it, so data pointers
    // are taken afterwards.
    if (av_frame_make_writable(f) < 0) {
      *err = "no frame";
      return -1;
    }
    int16_t* s = reinterpret_cast<int16_t*>(f->data[0]);
    // A square wave of 100 samples a period, 441 Hz; using at + i keeps its phase unbroken across
    // frames.
    for (int i = 0; i < c->frame_size; i++) s[i] = static_cast<int16_t>(((at + i) % 100 < 50) ? 3000 : -3000);
    f->pts = at;
    if (!m.send(f, err)) return -1;
  }
  return m.finish(err) ? 0 : -1;
}

int writeMp4Fixture(const std::string& path, int seconds, int width, int height, int fps, int brightFrom,
                    std::string* err) {
  Muxer m;
  if (!m.open(path, AV_CODEC_ID_MPEG4, nullptr, err)) return -1;
  AVCodecContext* c = m.codec_;
  c->width = width;
  c->height = height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, fps};
  c->framerate = AVRational{fps, 1};
  c->gop_size = 12;
  c->bit_rate = 200000;
  c->thread_count = 1;
  if (!m.start(path, err)) return -1;
  AVFrame* f = m.frame_;
  f->format = c->pix_fmt;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f, 0) < 0) {
    *err = "no frame";
    return -1;
  }
  for (int i = 0; i < seconds * fps; i++) {
    if (av_frame_make_writable(f) < 0) {
      *err = "no frame";
      return -1;
    }
    // Limited-range luma for white and black. With brightFrom 2 and fps 10, frame 20 is the first
    // white one.
    uint8_t y = i >= brightFrom * fps ? 235 : 16;
    // Filled row by row because linesize may exceed the width.
    for (int row = 0; row < height; row++) memset(f->data[0] + row * f->linesize[0], y, width);
    // 128 is neutral chroma, and 4:2:0 halves both chroma dimensions.
    for (int plane = 1; plane < 3; plane++)
      for (int row = 0; row < height / 2; row++) memset(f->data[plane] + row * f->linesize[plane], 128, width / 2);
    f->pts = i;
    if (!m.send(f, err)) return -1;
  }
  return m.finish(err) ? 0 : -1;
}
