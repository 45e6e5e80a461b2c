// Encoders by name.
//
// Callers never name an encoder class: they ask video_encoder_queue::create
// or audio_encoder_queue::create for "corvane/<key>" and get a queue.
// Pictures or sample blocks go in, encoded packets come out through pop(),
// and codec_context() is what a muxer needs to describe the stream. Two
// registries (one per media kind) map a key to a creator; each encoder class
// registers itself during static initialisation through register_encoder.
//
// Registered keys: video "ffmpeg" and "ppm", audio "ffmpeg".
//
// A queue has no lock: every call on one queue comes from one thread. The
// registries are filled before main() and only read afterwards.
#pragma once

#include "corvane/errors.h"
#include "corvane/media/media_packet.h"
#include "corvane/media/media_source.h"
#include "corvane/types.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <map>
#include <string>

namespace corvane {

class media_settings;
typedef boost::shared_ptr<media_settings> media_settings_ptr;

namespace media {

class video_data;
class audio_data;
typedef boost::shared_ptr<video_data> video_data_ptr;
typedef boost::shared_ptr<audio_data> audio_data_ptr;

class video_encoder_queue;
class audio_encoder_queue;
typedef boost::shared_ptr<video_encoder_queue> video_encoder_queue_ptr;
typedef boost::shared_ptr<audio_encoder_queue> audio_encoder_queue_ptr;

template <class Front, class FrontImpl, class Settings>
class encoder_factory;

class video_encoder_queue : public interface_base {
public:
    class error : public virtual errors::error {
    public:
        explicit error(const std::string& m) : errors::vq_error("video encoder: " + m) {}
    };

    class Impl : public impl_base {
    public:
        // Prepares the codec; the codec context is final afterwards.
        virtual void open() = 0;
        // Encodes one picture now, without a time stamp.
        virtual void send(const video_data_ptr& picture) = 0;
        // Encodes a timed picture; a null frame flushes. The default drops
        // the time and sends the picture, and ignores a null frame.
        virtual void push(const video_data_timed_ptr& frame);
        // The oldest packet not yet taken, or an empty handle.
        virtual media_packet_ptr pop() = 0;
        // The encoder's AVCodecContext, or null when it has none.
        virtual void* codec_context() { return nullptr; }
    };

    // Resolves "corvane/<key>[/...]" in the video registry. Returns an empty
    // handle when no encoder is registered under the key; throws
    // errors::invalid_operation for a name not of that shape. Whatever the
    // encoder's constructor throws (its error kind, errors::not_implemented,
    // boost::bad_lexical_cast from a settings read) passes through. The
    // settings handle is passed to the encoder unchanged.
    static video_encoder_queue_ptr create(const std::string& name,
                                          const media_settings_ptr& settings);
    static video_encoder_queue_ptr create(const char* name, const media_settings_ptr& settings);
    // The name comes from the settings key "video_encoder".
    static video_encoder_queue_ptr create(const media_settings_ptr& settings);
    // With no settings.
    static video_encoder_queue_ptr create(const char* name);

    ~video_encoder_queue() override;
    video_encoder_queue(const video_encoder_queue&) = delete;
    video_encoder_queue& operator=(const video_encoder_queue&) = delete;

    void open() { impl_->open(); }
    void send(const video_data_ptr& picture) { impl_->send(picture); }
    void push(const video_data_timed_ptr& frame) { impl_->push(frame); }
    media_packet_ptr pop() { return impl_->pop(); }
    // Valid from creation until the queue goes; parameters final after open().
    void* codec_context() { return impl_->codec_context(); }

protected:
    // Takes ownership of `impl` (not null).
    explicit video_encoder_queue(Impl* impl) : impl_(impl) {}

private:
    Impl* impl_;
};

class audio_format;

class audio_encoder_queue : public interface_base {
public:
    // Rooted in vq_error directly, not in errors::error.
    class error : public virtual errors::vq_error {
    public:
        explicit error(const std::string& m) : errors::vq_error("audio encoder: " + m) {}
    };

    class Impl : public impl_base {
    public:
        virtual void open() = 0;
        // Takes the samples and encodes every complete codec frame; a null
        // block flushes.
        virtual void encode(const audio_data_ptr& block) = 0;
        // encode() of the frame's block (its time is not used); null flushes.
        virtual void push(const audio_data_timed_ptr& frame) = 0;
        virtual media_packet_ptr pop() = 0;
        virtual void* codec_context() { return nullptr; }
        // A new copy of the format the codec encodes.
        virtual boost::shared_ptr<audio_format> output_format() = 0;
    };

    // Resolves "corvane/<key>[/...]" in the audio registry, like the video
    // form. The encoder reads a copy of `settings` in which the four audio
    // format keys ("audio-sample-rate", "audio-sample-format",
    // "audio-channels-count", "audio-channel-layout") describe `input`, the
    // format of the blocks the caller will feed; with a null `input` the
    // caller's own keys stay. The caller's object is not changed.
    static audio_encoder_queue_ptr create(const std::string& name, const audio_format* input,
                                          const media_settings_ptr& settings);

    ~audio_encoder_queue() override;
    audio_encoder_queue(const audio_encoder_queue&) = delete;
    audio_encoder_queue& operator=(const audio_encoder_queue&) = delete;

    void open() { impl_->open(); }
    void encode(const audio_data_ptr& block) { impl_->encode(block); }
    // Sends what is buffered, ends the stream and queues every packet left.
    void flush() { impl_->encode(audio_data_ptr()); }
    void push(const audio_data_timed_ptr& frame) { impl_->push(frame); }
    media_packet_ptr pop() { return impl_->pop(); }
    void* codec_context() { return impl_->codec_context(); }
    boost::shared_ptr<audio_format> output_format() { return impl_->output_format(); }

protected:
    explicit audio_encoder_queue(Impl* impl) : impl_(impl) {}

private:
    Impl* impl_;
};

// A registry from key to creator for one media kind. The map is made on
// first use and never freed; it is filled during static initialisation and
// only read afterwards, so lookups take no lock.
template <class Front, class FrontImpl, class Settings>
class encoder_factory {
public:
    typedef Front front_type;
    typedef FrontImpl impl_type;
    typedef boost::shared_ptr<Settings> settings_ptr;
    // Returns a new implementation that the caller owns.
    typedef boost::function<FrontImpl*(const settings_ptr&)> creator_type;
    typedef std::map<std::string, creator_type> map_type;

    // The front over an implementation made by a creator.
    class concrete_encoder : public Front {
    public:
        explicit concrete_encoder(FrontImpl* impl) : Front(impl) {}
    };

    static map_type* get() {
        map_type* map = instance_.load(std::memory_order_acquire);
        if (map) return map;
        static boost::mutex mtx;
        boost::lock_guard<boost::mutex> lock(mtx);
        map = instance_.load(std::memory_order_relaxed);
        if (!map) {
            map = new map_type;
            instance_.store(map, std::memory_order_release);
        }
        return map;
    }

private:
    static std::atomic<map_type*> instance_;
};

template <class Front, class FrontImpl, class Settings>
std::atomic<typename encoder_factory<Front, FrontImpl, Settings>::map_type*>
    encoder_factory<Front, FrontImpl, Settings>::instance_{nullptr};

typedef encoder_factory<video_encoder_queue, video_encoder_queue::Impl, media_settings>
    video_encoder_factory;
typedef encoder_factory<audio_encoder_queue, audio_encoder_queue::Impl, media_settings>
    audio_encoder_factory;

// A static object of this type registers Encoder (constructible from a
// settings handle) in Registry under a key. Only the first registrar of an
// (Encoder, Registry) pair acts, and the first registration of a key wins.
template <class Encoder, class Registry>
class register_encoder {
public:
    explicit register_encoder(const std::string& key) {
        if (class_registered_++ != 0) return;
        Registry::get()->emplace(key, &register_encoder::create);
    }

    static typename Registry::impl_type* create(const typename Registry::settings_ptr& settings) {
        return new Encoder(settings);
    }

    static int class_registered_;
};

template <class Encoder, class Registry>
int register_encoder<Encoder, Registry>::class_registered_ = 0;

}  // namespace media
}  // namespace corvane
