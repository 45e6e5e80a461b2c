#include "corvane/http/output_stream.h"

#include "ErrorCodes.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace corvane {
namespace http {
namespace detail {

namespace {

const std::size_t bufferSize = 4096;

}  // namespace

// An inflate stream over zlib: gzip (RFC 1952, members one after another)
// or deflate, which many servers send raw (RFC 1951) rather than in the
// zlib wrapper (RFC 1950) that HTTP names; like browsers, the first two bytes
// tell which. It is driven step by step: input() hands it bytes, and each
// step() decodes some of them into the caller's buffer, so that a chain of
// decoders needs no recursion.
class ContentDecoder {
public:
    ContentDecoder(bool gzip, std::string name) : gzip_(gzip), name_(std::move(name)) {
        std::memset(&stream_, 0, sizeof stream_);
        if (gzip_) start(15 + 16);
    }
    ~ContentDecoder() {
        if (started_) inflateEnd(&stream_);
    }
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // The bytes must stay valid until pending() is false.
    void input(const char* data, std::size_t size) {
        seen_ = seen_ || size != 0;
        next_ = data;
        left_ = size;
    }

    bool pending() const { return stream_.avail_in != 0 || left_ != 0; }

    // Decodes some pending bytes into `out`; the count written, which may be
    // 0 while input is taken. Throws on corrupt data.
    std::size_t step(char* out, std::size_t capacity) {
        if (!started_) {
            // Deflate: hold bytes until the header can be told.
            while (left_ != 0 && held_ < sizeof head_) {
                head_[held_++] = *next_++;
                --left_;
            }
            if (held_ < sizeof head_) return 0;
            start(hasZlibHeader() ? 15 : -15);
            stream_.next_in = reinterpret_cast<Bytef*>(head_);
            stream_.avail_in = static_cast<uInt>(held_);
        }
        if (stream_.avail_in == 0) {
            const std::size_t part = std::min<std::size_t>(left_, maxInput);
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next_));
            stream_.avail_in = static_cast<uInt>(part);
            next_ += part;
            left_ -= part;
        }
        if (ended_) {
            // Bytes after the end: a further gzip member, or padding after
            // a deflate stream, which is ignored.
            if (!gzip_) {
                stream_.avail_in = 0;
                left_ = 0;
                return 0;
            }
            inflateReset(&stream_);
            ended_ = false;
        }
        stream_.next_out = reinterpret_cast<Bytef*>(out);
        stream_.avail_out = static_cast<uInt>(capacity);
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        const std::size_t produced = capacity - stream_.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = true;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced != 0)) {
            throw std::runtime_error(name_ +
                                     " decoder: " + (stream_.msg ? stream_.msg : zError(rc)));
        }
        return produced;
    }

    // Throws when the compressed data stopped before its end.
    void finish() const {
        if (seen_ && !ended_) throw std::runtime_error(name_ + " decoder: incomplete data");
    }

private:
    static constexpr std::size_t maxInput = 1 << 20;

    void start(int windowBits) {
        if (inflateInit2(&stream_, windowBits) != Z_OK)
            throw std::runtime_error(name_ + " decoder: " + zError(Z_MEM_ERROR));
        started_ = true;
    }

    // RFC 1950: method 8 with a window of at most 32 KiB, and a check that
    // makes the first two bytes a multiple of 31. Raw deflate data never
    // begins so (its first block would be a stored one with padding set).
    bool hasZlibHeader() const {
        const unsigned cmf = static_cast<unsigned char>(head_[0]);
        const unsigned flg = static_cast<unsigned char>(head_[1]);
        return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
    }

    z_stream stream_;
    bool gzip_;
    std::string name_;
    bool started_ = false;
    char head_[2] = {};
    std::size_t held_ = 0;
    // Given bytes not yet handed to zlib.
    const char* next_ = nullptr;
    std::size_t left_ = 0;
    bool ended_ = false;
    bool seen_ = false;
};

PipelineStreamImpl::PipelineStreamImpl() {
    buffer_.reserve(bufferSize);
}

PipelineStreamImpl::~PipelineStreamImpl() {
    // What a complete body left in the buffer still goes on; failures here
    // have no one to go to.
    try {
        drain();
    } catch (...) {
    }
}

void PipelineStreamImpl::push(std::unique_ptr<ContentDecoder> decoder) {
    decoders_.push_back(std::move(decoder));
    outputs_.resize(decoders_.size() * bufferSize);
}

void PipelineStreamImpl::setDownstream(boost::shared_ptr<OutputStream> downstream) {
    downstream_ = std::move(downstream);
}

void PipelineStreamImpl::deliver(const char* data, std::size_t size) {
    if (decoders_.empty()) return keep(data, size);
    // Each decoder's output is taken whole by the next one before the
    // decoder writes again, so one buffer per decoder is enough.
    decoders_[0]->input(data, size);
    std::size_t level = 0;
    for (;;) {
        ContentDecoder& decoder = *decoders_[level];
        if (!decoder.pending()) {
            if (level == 0) return;
            --level;
            continue;
        }
        char* out = outputs_.data() + level * bufferSize;
        const std::size_t produced = decoder.step(out, bufferSize);
        if (produced == 0) continue;
        if (level + 1 == decoders_.size()) {
            keep(out, produced);
        } else {
            decoders_[++level]->input(out, produced);
        }
    }
}

void PipelineStreamImpl::keep(const char* data, std::size_t size) {
    while (size != 0) {
        const std::size_t room = bufferSize - buffer_.size();
        const std::size_t part = size < room ? size : room;
        buffer_.insert(buffer_.end(), data, data + part);
        data += part;
        size -= part;
        if (buffer_.size() == bufferSize) drain();
    }
}

void PipelineStreamImpl::drain() {
    if (buffer_.empty()) return;
    if (!downstream_) {
        buffer_.clear();
        return;
    }
    const std::size_t taken = downstream_->write(buffer_.size(), buffer_.data());
    const bool complete = taken == buffer_.size();
    buffer_.clear();
    if (!complete) throwIoError();
}

std::size_t PipelineStreamImpl::write(std::size_t size, const char* data) {
    deliver(data, size);
    return size;
}

void PipelineStreamImpl::flush() {
    drain();
    if (downstream_) downstream_->flush();
}

void PipelineStreamImpl::close() {
    if (!closed_) {
        closed_ = true;
        for (const auto& decoder : decoders_) decoder->finish();
    }
    flush();
}

namespace {

bool isTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

}  // namespace

boost::shared_ptr<PipelineStreamImpl> makePipeline(const std::string& encoding,
                                                   boost::shared_ptr<OutputStream> downstream) {
    std::vector<std::string> codings;
    std::size_t i = 0;
    while (i < encoding.size()) {
        if (isSeparator(encoding[i])) {
            ++i;
            continue;
        }
        if (!isTokenCharacter(encoding[i])) break;
        const std::size_t begin = i;
        while (i < encoding.size() && isTokenCharacter(encoding[i])) ++i;
        if (codings.size() == maxContentCodings) return nullptr;
        codings.push_back(encoding.substr(begin, i - begin));
    }

    auto pipeline = boost::make_shared<PipelineStreamImpl>();
    // The coding the sender applied last is undone first.
    for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding) {
        if (boost::algorithm::iequals(*coding, "gzip") ||
            boost::algorithm::iequals(*coding, "x-gzip")) {
            pipeline->push(std::make_unique<ContentDecoder>(true, "gzip"));
        } else if (boost::algorithm::iequals(*coding, "deflate")) {
            pipeline->push(std::make_unique<ContentDecoder>(false, "deflate"));
        } else if (!boost::algorithm::iequals(*coding, "identity")) {
            return nullptr;
        }
    }
    if (downstream) pipeline->setDownstream(std::move(downstream));
    return pipeline;
}

boost::shared_ptr<OutputStream> makePipelineStream(const std::string& encoding,
                                                   boost::shared_ptr<OutputStream> downstream) {
    return makePipeline(encoding, std::move(downstream));
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
