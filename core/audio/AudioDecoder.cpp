/*
 * Decodes a file's first audio stream with FFmpeg to mono float samples, kept in memory or handed
 * to a sink at a chosen rate. Both entry points open the file, estimate the expected length and
 * run a StreamReader inside BlockingWork. The reader sends packets to the codec, frames to the
 * resampler and the result through one conversion step that trims, limits and checks it. The
 * estimate steers memory and progress, while the length limit is also enforced on the samples
 * really produced. Decoding failures surface as AudioDecodeError, a stop as CancellationError.
 */
#include "audio/AudioDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "support/BlockingWork.h"
#include "support/CancellationError.h"

namespace velmarin {

namespace {

// Only readerFailed uses the message; the other kinds have a fixed text.
std::string userText(AudioDecodeError::Kind kind, const std::string& message) {
    switch (kind) {
    case AudioDecodeError::Kind::readerFailed: return "Couldn't decode the audio: " + message;
    case AudioDecodeError::Kind::noAudioTrack: return "The file has no audio track.";
    case AudioDecodeError::Kind::emptyFile: return "The audio file decoded to nothing.";
    case AudioDecodeError::Kind::invalidDuration: return "The audio file has an invalid duration.";
    case AudioDecodeError::Kind::tooLong: return "Audio processing is limited to 12 hours per episode.";
    case AudioDecodeError::Kind::invalidSamples:
        return "The audio contains invalid samples or has an unsupported sample rate.";
    }
    return {};
}

std::string ffmpegText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

constexpr std::size_t firstReservation = 960'000;  // one minute at 16 kHz
constexpr auto maximumSampleCount = static_cast<std::size_t>(AudioDecoder::maximumSamples);

// FFmpeg's release functions take the address of a pointer and null it. Here that is the deleter's
// own parameter, which is enough because unique_ptr gives up its copy itself. The deleters below
// work the same way.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

using FormatPointer = std::unique_ptr<AVFormatContext, FormatCloser>;
using Stage = AudioDecodeError::Stage;

// What the converted samples become: kept in memory at 16 kHz, or handed to a
// sink at any rate.
struct Output {
    int rate = static_cast<int>(AudioDecoder::sampleRate);
    // Counted in samples at the output rate, so it has to be changed together with the rate.
    std::size_t limit = maximumSampleCount;
    // Not owned; it must outlive the reader. Null means the samples are kept in memory.
    const AudioSampleSink* sink = nullptr;
};

// Reads one audio stream and keeps its converted samples or hands them on.
class StreamReader {
public:
    // The format context is borrowed and the progress callback is held by reference, so both must
    // outlive the reader. The expected count is in samples at the output rate, with 0 for unknown.
    StreamReader(AVFormatContext* format, int streamIndex, std::int64_t expected,
                 const std::optional<AudioTimeRange>& range, const AudioDecodeProgress& progress, Output output = {})
        : format_(format), stream_(format->streams[streamIndex]), expected_(expected), range_(range),
          progress_(progress), output_(output) {}

    DecodedAudio read(const std::function<bool()>& isCancelled) {
        readAll(isCancelled);
        // Only the in-memory path treats no samples as an error; the sink path returns 0.
        if (samples_.empty()) throw AudioDecodeError::emptyFile();
        if (progress_) progress_(1.0);
        DecodedAudio audio;
        audio.samples = std::move(samples_);
        audio.sampleRate = AudioDecoder::sampleRate;
        return audio;
    }

    // With a sink: the number of samples handed over.
    std::int64_t stream(const std::function<bool()>& isCancelled) {
        readAll(isCancelled);
        if (progress_) progress_(1.0);
        return static_cast<std::int64_t>(handed_);
    }

private:
    // The order matters: the decoder is opened first, then the seek and the keep limit are set,
    // and only then are packets read. The loop drains the decoder after each packet of this
    // stream, and the resampler's tail comes last.
    void readAll(const std::function<bool()>& isCancelled) {
        openDecoder();
        if (range_ && range_->start > 0) {
            // With stream index -1 the seek counts in AV_TIME_BASE units, millionths of a second:
            // 90.5 s becomes 90,500,000. Passing the target as the upper bound too makes the seek
            // land at or before it, so the surplus can be trimmed.
            const auto target = static_cast<std::int64_t>(range_->start * AV_TIME_BASE);
            // A stream that cannot seek is read from the start and trimmed below.
            avformat_seek_file(format_, -1, INT64_MIN, target, target, 0);
        }
        if (range_ && range_->duration) {
            keepLimit_ = static_cast<std::size_t>(AudioDecoder::expectedSampleCount(*range_->duration));
        }
        if (!output_.sink) {
            // Reserves at most firstReservation, so a long declared length claims no large block
            // before data arrives: 10 s reserves 160,000 samples, an hour 960,000. growFor does
            // the rest.
            samples_.reserve(std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(expected_, 0)),
                                                   firstReservation));
        }

        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
        if (!packet || !frame) throw AudioDecodeError::readerFailed("out of memory");

        bool finished = false;
        while (!finished) {
            const int status = av_read_frame(format_, packet.get());
            if (status == AVERROR_EOF) {
                // A null packet puts the decoder into draining mode, and the loop below then
                // collects the frames it still held back.
                avcodec_send_packet(codec_.get(), nullptr);
                finished = true;
            } else if (status < 0) {
                throw AudioDecodeError::readerFailed(ffmpegText(status));
            } else {
                // Must be read before the unref, which resets the packet's fields.
                const bool ours = packet->stream_index == stream_->index;
                // A damaged packet is skipped, as the ffmpeg tool does; the rest still decodes.
                if (ours) avcodec_send_packet(codec_.get(), packet.get());
                av_packet_unref(packet.get());
                if (!ours) continue;
            }
            // Ends on a nonzero result, whether the decoder wants more input, has finished or
            // failed on this data. Taking out the waiting frames first leaves the decoder ready
            // for the next packet.
            while (avcodec_receive_frame(codec_.get(), frame.get()) == 0) {
                if (isCancelled()) throw CancellationError();
                appendFrame(frame.get());
                av_frame_unref(frame.get());
                reportProgress();
                // For a range with a duration, this stops reading as soon as enough samples are
                // kept, instead of decoding the rest of the file.
                if (reachedLimit()) {
                    finished = true;
                    break;
                }
            }
        }
        // The resampler holds back a few samples as filter delay, which would be missing from the
        // end without the flush. Once the limit is reached they aren't wanted.
        if (!reachedLimit()) flushResampler();

        // Catches a stop that came after the last frame, so a cancelled run doesn't return as a
        // success.
        if (isCancelled()) throw CancellationError();
    }

    void openDecoder() {
        const AVCodec* decoder = avcodec_find_decoder(stream_->codecpar->codec_id);
        if (!decoder) {
            throw AudioDecodeError::readerFailed(std::string("unsupported codec ") +
                                                 avcodec_get_name(stream_->codecpar->codec_id))
                .at(Stage::opening);
        }
        codec_.reset(avcodec_alloc_context3(decoder));
        if (!codec_) throw AudioDecodeError::readerFailed("out of memory");
        int status = avcodec_parameters_to_context(codec_.get(), stream_->codecpar);
        if (status >= 0) status = avcodec_open2(codec_.get(), decoder, nullptr);
        if (status < 0) throw AudioDecodeError::readerFailed(ffmpegText(status)).at(Stage::opening);
        if (codec_->sample_rate <= 0) throw AudioDecodeError::readerFailed("couldn't start").at(Stage::opening);
    }

    // Set up from the frame and not from the codec, because rate, format and channel count can
    // change within a stream.
    void openResampler(const AVFrame* frame) {
        AVChannelLayout input{};
        if (frame->ch_layout.nb_channels > 0 && frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_copy(&input, &frame->ch_layout);
        } else {
            // Frames may give a channel count without saying which channel is which. The default
            // layout for the count is used then, stereo for 2, and a count of 0 is taken as mono.
            av_channel_layout_default(&input, std::max(frame->ch_layout.nb_channels, 1));
        }
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* context = nullptr;
        int status = swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, output_.rate, &input,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&input);
        // Ownership is taken before the status check, so the context is also freed when setup
        // fails.
        resampler_.reset(context);
        if (status >= 0) status = swr_init(context);
        if (status < 0) throw AudioDecodeError::readerFailed(ffmpegText(status)).at(Stage::converter);
        inputRate_ = frame->sample_rate;
        inputFormat_ = frame->format;
        // Stores the frame's own count, not the substituted one, because appendFrame compares it
        // with the next frame's count.
        inputChannels_ = frame->ch_layout.nb_channels;
    }

    void appendFrame(const AVFrame* frame) {
        if (frame->nb_samples <= 0) return;
        if (!resampler_ || frame->sample_rate != inputRate_ || frame->format != inputFormat_ ||
            frame->ch_layout.nb_channels != inputChannels_) {
            // The old converter's tail has to come out before it is replaced, or the samples it
            // holds would be lost at the change.
            if (resampler_) flushResampler();
            openResampler(frame);
        }
        // Only the first frame with samples fixes where the output begins, and the skip must be
        // known before that frame is converted.
        if (!firstTimeSeen_) {
            firstTimeSeen_ = true;
            markRangeStart(frame);
        }
        convert(frame->extended_data, frame->nb_samples);
    }

    // With a range, samples before its start that the seek left over are dropped.
    void markRangeStart(const AVFrame* frame) {
        if (!range_ || range_->start <= 0) return;
        double frameTime = 0;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            frameTime = static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream_->time_base);
            if (stream_->start_time != AV_NOPTS_VALUE) {
                // Containers may start a stream at a nonzero time. Subtracting it makes the frame
                // time count from the stream's beginning, as the range does.
                frameTime -= static_cast<double>(stream_->start_time) * av_q2d(stream_->time_base);
            }
        }
        // With a start of 90 s and a first frame at 89.75 s, 0.25 × 16,000 = 4,000 samples are
        // skipped. A frame after the start gives a negative value and skips nothing.
        const double skip = (range_->start - frameTime) * output_.rate;
        skipRemaining_ = skip > 0 ? static_cast<std::size_t>(skip) : 0;
    }

    void flushResampler() {
        // A null input of length 0 asks swr_convert for what it still holds. Going through convert
        // applies the same trimming and limits to the tail.
        if (resampler_) convert(nullptr, 0);
    }

    void convert(const std::uint8_t* const* input, int inputCount) {
        // An upper bound that includes samples buffered inside the resampler; the real count is
        // known only after the conversion.
        const int upper = swr_get_out_samples(resampler_.get(), inputCount);
        if (upper <= 0) return;
        const std::size_t old = producedCount();
        const auto room = static_cast<std::size_t>(upper);
        const std::size_t limit = output_.limit;
        int produced = 0;
        // Testing old > limit first keeps the unsigned limit - old from wrapping around. A plain
        // decode far from the limit takes the other branch and writes straight into the result.
        if (output_.sink || old > limit || room > limit - old || skipRemaining_ > 0 || keepLimit_) {
            // Near the limit, trimming or streaming: convert aside first so the exact count
            // is known before the result grows.
            scratch_.resize(room);
            std::uint8_t* out = reinterpret_cast<std::uint8_t*>(scratch_.data());
            produced = swr_convert(resampler_.get(), &out, upper, const_cast<const std::uint8_t**>(input), inputCount);
            if (produced < 0) throw AudioDecodeError::readerFailed(ffmpegText(produced));
            // A skip can span several frames: with 4,000 to skip and 1,024 produced, the whole
            // block is dropped and 2,976 remain.
            std::size_t from = std::min<std::size_t>(skipRemaining_, static_cast<std::size_t>(produced));
            skipRemaining_ -= from;
            std::size_t count = static_cast<std::size_t>(produced) - from;
            // The inner min keeps the unsigned subtraction from going below zero. With a limit of
            // 40,000 and 39,500 kept, a block of 1,024 is cut to 500.
            if (keepLimit_) count = std::min(count, *keepLimit_ - std::min(*keepLimit_, old));
            // Compares the real count, not the upper bound, so audio that just fits the limit
            // isn't refused.
            if (old > limit || count > limit - old) throw AudioDecodeError::tooLong();
            if (output_.sink) {
                // The span points into the scratch buffer, which the next conversion overwrites,
                // so it is valid only during the sink's call. It can be empty. The whole block is
                // checked first, so no non-finite sample in it reaches the sink.
                const std::span<const float> converted(scratch_.data() + from, count);
                for (float sample : converted) {
                    if (!std::isfinite(sample)) throw AudioDecodeError::invalidSamples();
                }
                (*output_.sink)(converted);
                handed_ += count;
                return;
            }
            growFor(old + count);
            samples_.insert(samples_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(from),
                            scratch_.begin() + static_cast<std::ptrdiff_t>(from + count));
        } else {
            growFor(old + room);
            // Grows to the upper bound, converts in place, then shrinks to what was produced,
            // which saves a copy through scratch_.
            samples_.resize(old + room);
            std::uint8_t* out = reinterpret_cast<std::uint8_t*>(samples_.data() + old);
            produced = swr_convert(resampler_.get(), &out, upper, const_cast<const std::uint8_t**>(input), inputCount);
            if (produced < 0) {
                samples_.resize(old);
                throw AudioDecodeError::readerFailed(ffmpegText(produced));
            }
            samples_.resize(old + static_cast<std::size_t>(produced));
        }
        // Starts at the old size because earlier samples were checked when they were added.
        for (std::size_t i = old; i < samples_.size(); ++i) {
            if (!std::isfinite(samples_[i])) throw AudioDecodeError::invalidSamples();
        }
    }

    // Grows once to the declared length (plus a little) rather than doubling, so a
    // long episode never holds two large copies at once.
    void growFor(std::size_t needed) {
        if (needed <= samples_.capacity()) return;
        const auto expected = static_cast<std::size_t>(std::max<std::int64_t>(expected_, 0));
        // The margin is 1/64 plus one second at 16 kHz: an hour expects 57,600,000 samples and
        // plans for 58,516,000.
        const std::size_t planned = expected + expected / 64 + 16'000;
        if (expected > 0 && needed <= planned) {
            samples_.reserve(std::min(planned, maximumSampleCount));
        } else {
            // The declared length is unknown or was too short, so capacity at least doubles to
            // keep reallocations few.
            samples_.reserve(std::max(needed, samples_.capacity() * 2));
        }
    }

    void reportProgress() {
        // Without an expected length there are no steps in between, only the final 1.0.
        if (expected_ <= 0 || !progress_) return;
        const double fraction = std::min(1.0, static_cast<double>(producedCount()) / static_cast<double>(expected_));
        // At most one call per percent gained, however small the frames are.
        if (fraction - lastReported_ >= 0.01) {
            progress_(fraction);
            lastReported_ = fraction;
        }
    }

    // Stays false without a keep limit, so the stream is read to its end.
    bool reachedLimit() const { return keepLimit_ && producedCount() >= *keepLimit_; }
    // Counts samples after trimming, so skipped ones count neither towards the limit nor towards
    // progress.
    std::size_t producedCount() const { return output_.sink ? handed_ : samples_.size(); }

    AVFormatContext* format_;
    AVStream* stream_;
    std::int64_t expected_;
    std::optional<AudioTimeRange> range_;
    const AudioDecodeProgress& progress_;
    Output output_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
    int inputRate_ = 0;
    int inputFormat_ = -1;
    int inputChannels_ = 0;
    bool firstTimeSeen_ = false;
    std::size_t skipRemaining_ = 0;
    std::optional<std::size_t> keepLimit_;
    std::vector<float> samples_;
    // A member so that its allocation is reused from one frame to the next.
    std::vector<float> scratch_;
    std::size_t handed_ = 0;
    double lastReported_ = 0;
};

FormatPointer openFile(const std::filesystem::path& file) {
    // FFmpeg's warnings about damaged frames it skips mean nothing to the user.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    AVFormatContext* raw = nullptr;
    int status = avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
    if (status < 0) throw AudioDecodeError::readerFailed(ffmpegText(status)).at(Stage::opening);
    // avformat_open_input frees its context itself on failure, so ownership starts only after the
    // status check.
    FormatPointer format(raw);
    // Reads some packets to fill in stream details that the header of some formats lacks.
    status = avformat_find_stream_info(format.get(), nullptr);
    if (status < 0) throw AudioDecodeError::readerFailed(ffmpegText(status)).at(Stage::opening);
    return format;
}

int firstAudioStream(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
    }
    return -1;
}

// The container's declared length, or none when it declares none.
std::optional<double> declaredDuration(const AVFormatContext* format, const AVStream* stream) {
    // The two durations use different units: the container's counts in AV_TIME_BASE, the stream's
    // in its own time base.
    if (format->duration != AV_NOPTS_VALUE) return static_cast<double>(format->duration) / AV_TIME_BASE;
    if (stream->duration != AV_NOPTS_VALUE) return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    return std::nullopt;
}

}  // namespace

// The base class is initialized before the members, so userText still sees the message before it
// is moved away.
AudioDecodeError::AudioDecodeError(Kind kind, std::string message)
    : std::runtime_error(userText(kind, message)), kind_(kind), message_(std::move(message)) {}

AudioDecodeError AudioDecodeError::readerFailed(std::string message) {
    return AudioDecodeError(Kind::readerFailed, std::move(message));
}

namespace AudioDecoder {

DecodedAudio decode(const std::filesystem::path& file, const AudioDecodeProgress& progress, std::stop_token stop) {
    return decode(file, std::nullopt, progress, std::move(stop));
}

DecodedAudio decode(const std::filesystem::path& file, const std::optional<AudioTimeRange>& range,
                    const AudioDecodeProgress& progress, std::stop_token stop) {
    FormatPointer format = openFile(file);
    const int streamIndex = firstAudioStream(format.get());
    if (streamIndex < 0) throw AudioDecodeError::noAudioTrack().at(Stage::opening);
    const AVStream* stream = format->streams[streamIndex];

    std::int64_t expected = 0;
    if (range) {
        // Only the start is checked here; expectedSampleCount rejects a bad duration. A range
        // without a duration leaves the expected length at 0, meaning unknown.
        if (!std::isfinite(range->start) || range->start < 0) throw AudioDecodeError::invalidDuration();
        if (range->duration) expected = expectedSampleCount(*range->duration);
    } else if (auto declared = declaredDuration(format.get(), stream)) {
        expected = expectedSampleCount(*declared);
    }

    return BlockingWork::run(std::move(stop), [&](const auto& isCancelled) {
        StreamReader reader(format.get(), streamIndex, expected, range, progress);
        return reader.read(isCancelled);
    });
}

std::int64_t decodeInto(const std::filesystem::path& file, std::int64_t rate, const AudioSampleSink& sink,
                        const AudioDecodeProgress& progress, std::stop_token stop) {
    FormatPointer format = openFile(file);
    const int streamIndex = firstAudioStream(format.get());
    if (streamIndex < 0) throw AudioDecodeError::noAudioTrack().at(Stage::opening);
    // The resampler takes the rate as an int, so larger values must be refused before the cast
    // below.
    if (rate < 1 || rate > INT_MAX) {
        throw AudioDecodeError::readerFailed("unsupported sample rate " + std::to_string(rate)).at(Stage::converter);
    }
    const AVStream* stream = format->streams[streamIndex];

    std::int64_t expected = 0;
    if (auto declared = declaredDuration(format.get(), stream)) {
        expectedSampleCount(*declared);  // refuses a declared length over 12 hours
        // Converted at the sink's rate, since progress compares it with the samples handed over.
        expected = static_cast<std::int64_t>(*declared * static_cast<double>(rate));
    }
    // The limit is scaled to the rate as well, so the longest allowed duration is the same at each
    // rate.
    const Output output{static_cast<int>(rate), static_cast<std::size_t>(maximumDuration * static_cast<double>(rate)),
                        &sink};
    return BlockingWork::run(std::move(stop), [&](const auto& isCancelled) {
        StreamReader reader(format.get(), streamIndex, expected, std::nullopt, progress, output);
        return reader.stream(isCancelled);
    });
}

// Holds finished audio to the rules decoding applies: length, the fixed sample rate and finite
// values. The scan over the samples comes last because it is the costly part.
void validate(const DecodedAudio& audio) {
    if (audio.samples.size() > maximumSampleCount) throw AudioDecodeError::tooLong();
    if (audio.sampleRate != sampleRate) throw AudioDecodeError::invalidSamples();
    for (float sample : audio.samples) {
        if (!std::isfinite(sample)) throw AudioDecodeError::invalidSamples();
    }
}

std::int64_t expectedSampleCount(double duration) {
    // NaN has to be caught here because it would pass the comparison below. Infinity counts as
    // invalid, not as too long.
    if (std::isnan(duration) || std::isinf(duration) || duration < 0) throw AudioDecodeError::invalidDuration();
    if (duration > maximumDuration) throw AudioDecodeError::tooLong();
    // Fractions of a sample are dropped: 2.5 s gives 40,000.
    return static_cast<std::int64_t>(duration * sampleRate);
}

}  // namespace AudioDecoder

}  // namespace velmarin
