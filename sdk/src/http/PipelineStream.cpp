#include "corvane/http/output_stream.h"

#include "ErrorCodes.h"
#include "corvane/http/error_categories.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/system/system_error.hpp>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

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
    explicit ContentDecoder(bool gzip) : gzip_(gzip) {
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

    // Input is left, or zlib may still hold output of input it has taken:
    // a long match at the end of a raw deflate stream fills the buffer
    // after the last input byte went in.
    bool pending() const { return stream_.avail_in != 0 || left_ != 0 || holding_; }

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
        holding_ = false;
        if (rc == Z_STREAM_END) {
            ended_ = true;
        } else if (rc == Z_OK) {
            holding_ = stream_.avail_out == 0;
        } else if (rc != Z_BUF_ERROR || stream_.avail_in != 0) {
            // Z_BUF_ERROR without input only says that zlib held nothing.
            fail(gzip_ ? error::gzip_corrupt : error::deflate_corrupt,
                 stream_.msg ? stream_.msg : zError(rc));
        }
        return produced;
    }

    // Throws when the compressed data stopped before its end.
    void finish() const {
        if (seen_ && !ended_) fail(gzip_ ? error::gzip_cut : error::deflate_cut, "decoder");
    }

private:
    static constexpr std::size_t maxInput = 1 << 20;

    [[noreturn]] static void fail(error::coding_errors code, const char* what) {
        throw boost::system::system_error(error::make_error_code(code), what);
    }

    void start(int windowBits) {
        if (inflateInit2(&stream_, windowBits) != Z_OK) throw std::bad_alloc();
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
    bool started_ = false;
    char head_[2] = {};
    std::size_t held_ = 0;
    // Given bytes not yet handed to zlib.
    const char* next_ = nullptr;
    std::size_t left_ = 0;
    bool ended_ = false;
    bool seen_ = false;
    // The last step filled the caller's buffer.
    bool holding_ = false;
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

std::uint64_t PipelineStreamImpl::limit() const {
    return downstream_ ? downstream_->limit() : OutputStream::limit();
}

void PipelineStreamImpl::expect(std::uint64_t size) {
    // The coded size: the decoded one is not known before the end.
    if (size > limit())
        throw boost::system::system_error(error::content_too_large,
                                          "coded body of " + std::to_string(size) + " bytes");
}

std::size_t PipelineStreamImpl::write(std::size_t size, const char* data) {
    // Coded bytes count against the sink's bound as well as decoded ones:
    // data that decodes to little or nothing would be read for ever.
    const std::uint64_t bound = limit();
    if (size > bound || received_ > bound - size)
        throw boost::system::system_error(error::content_too_large, "coded body");
    received_ += size;
    deliver(data, size);
    return size;
}

void PipelineStreamImpl::flush() {
    drain();
    if (downstream_) downstream_->flush();
}

void PipelineStreamImpl::discard() {
    buffer_.clear();
    if (downstream_) downstream_->discard();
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

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The codings of a Content-Encoding value in the order listed, or nothing
// when an element is no token or there are more than `most`.
boost::optional<std::vector<std::string>> codingList(const std::string& encoding,
                                                     std::size_t most = maxContentCodings) {
    std::vector<std::string> codings;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = std::min(encoding.find(',', begin), encoding.size());
        const std::size_t next = end + 1;
        while (begin < end && isBlank(encoding[begin])) ++begin;
        while (end > begin && isBlank(encoding[end - 1])) --end;
        if (begin != end) {
            if (!std::all_of(encoding.begin() + begin, encoding.begin() + end, isTokenCharacter) ||
                codings.size() == most)
                return boost::none;
            codings.push_back(encoding.substr(begin, end - begin));
        }
        if (next > encoding.size()) return codings;
        begin = next;
    }
}

}  // namespace

boost::shared_ptr<PipelineStreamImpl> makePipeline(const std::string& encoding,
                                                   boost::shared_ptr<OutputStream> downstream) {
    const auto codings = codingList(encoding);
    if (!codings) return nullptr;

    auto pipeline = boost::make_shared<PipelineStreamImpl>();
    // The coding the sender applied last is undone first.
    for (auto coding = codings->rbegin(); coding != codings->rend(); ++coding) {
        if (boost::algorithm::iequals(*coding, "gzip") ||
            boost::algorithm::iequals(*coding, "x-gzip")) {
            pipeline->push(std::make_unique<ContentDecoder>(true));
        } else if (boost::algorithm::iequals(*coding, "deflate")) {
            pipeline->push(std::make_unique<ContentDecoder>(false));
        } else if (!boost::algorithm::iequals(*coding, "identity")) {
            return nullptr;
        }
    }
    if (downstream) pipeline->setDownstream(std::move(downstream));
    return pipeline;
}

boost::optional<std::vector<std::string>> transferCodingsToUndo(const std::string& value) {
    // Room for a last "chunked"; the pipeline bounds the codings it undoes.
    auto codings = codingList(value, maxContentCodings + 1);
    if (!codings) return boost::none;
    // The parser undid a last "chunked"; applied anywhere else it would be
    // left inside the body.
    if (!codings->empty() && boost::algorithm::iequals(codings->back(), "chunked"))
        codings->pop_back();
    for (const std::string& coding : *codings) {
        if (!boost::algorithm::iequals(coding, "gzip") &&
            !boost::algorithm::iequals(coding, "x-gzip") &&
            !boost::algorithm::iequals(coding, "deflate") &&
            !boost::algorithm::iequals(coding, "identity"))
            return boost::none;
    }
    return codings;
}

boost::shared_ptr<OutputStream> makePipelineStream(const std::string& encoding,
                                                   boost::shared_ptr<OutputStream> downstream) {
    return makePipeline(encoding, std::move(downstream));
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
