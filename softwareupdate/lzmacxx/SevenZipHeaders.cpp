/*
 * Works out what a 7z archive declares without decoding any entry. check_headers finds the header
 * through the 32-byte start header, unpacks it for as long as it is itself packed, and hands the
 * plain one to check_plain_header. There read_streams collects the declared sizes, check_streams
 * holds them against the file and the limits, and check_links pairs entries with their sizes. The
 * readers share one Cursor by reference, so sections must be read in the format's order. Malformed
 * input throws Unreadable, which check_headers turns into a verdict.
 */
#include "softwareupdate/lzmacxx/SevenZipHeaders.h"

#include <lzma.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace corvane {
namespace lzmacxx {

namespace {

using Bytes = std::vector<unsigned char>;

// Property ids of the 7z header.
enum : std::uint64_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kAttributes = 0x15,
    // Stands in place of kHeader when the header is itself packed; a streams description of the
    // packed header follows it.
    kEncodedHeader = 0x17,
};

// Counts no update package comes near; they bound the reader's own lists.
constexpr std::uint64_t max_count = 1000000;
constexpr std::uint64_t max_coders = 64;
// A packed header may unpack to another packed one. At most four are parsed, so a plain header can
// sit under three packed layers and nesting cannot go on without end.
constexpr int max_header_levels = 4;

// Thrown by the helpers below and caught in check_headers. A failed allocation is not an
// Unreadable and passes on to the caller.
struct Unreadable {};

// A cursor over header bytes; any read past the end is Unreadable.
class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : at_(data), end_(data + size) {}

    unsigned char byte() {
        if (at_ == end_) throw Unreadable();
        return *at_++;
    }
    // The size is compared with what is left before the pointer moves, so a huge declared size
    // cannot wrap it. The result points into the cursor's buffer and lasts only as long as that
    // does.
    const unsigned char* take(std::uint64_t size) {
        if (size > static_cast<std::uint64_t>(end_ - at_)) throw Unreadable();
        const unsigned char* start = at_;
        at_ += size;
        return start;
    }
    // 7z's number: the leading one bits of the first byte say how many
    // bytes follow, little-endian, above the first byte's remaining bits.
    std::uint64_t number() {
        // For the bytes 0x81 0x02 the top bit asks for one more byte, giving 2; the next bit is
        // clear, so the remaining low bits (1) go above it: 1 * 256 + 2 = 258. A first byte of
        // 0xFF takes all eight following bytes.
        const unsigned char first = byte();
        std::uint64_t value = 0;
        unsigned char mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const std::uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= std::uint64_t(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // For numbers that size a list or serve as an index: the bound, which is itself allowed, is
    // applied before anything is allocated or looked up.
    std::uint64_t count(std::uint64_t limit) {
        const std::uint64_t value = number();
        if (value > limit) throw Unreadable();
        return value;
    }
    std::uint32_t u32() {
        const unsigned char* p = take(4);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
    std::uint64_t u64() {
        // The low half needs its own statement: within one expression the two reads could run in
        // either order.
        const std::uint64_t low = u32();
        return low | std::uint64_t(u32()) << 32;
    }
    // Bits run from the highest of each byte down, and the field takes whole bytes: 10 flags use
    // two bytes, the last six bits being ignored.
    std::vector<bool> bits(std::uint64_t count) {
        std::vector<bool> out(count);
        unsigned char current = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (i % 8 == 0) current = byte();
            out[i] = (current >> (7 - i % 8)) & 1;
        }
        return out;
    }
    // "all defined" or a bit field, then a CRC for each defined one.
    std::vector<bool> digests(std::uint64_t count) {
        // The CRC values are skipped, not compared. Which ones are defined still matters, because
        // read_streams needs it to know how many follow later.
        std::vector<bool> defined = byte() ? std::vector<bool>(count, true) : bits(count);
        for (const bool is : defined)
            if (is) take(4);
        return defined;
    }

private:
    const unsigned char* at_;
    const unsigned char* end_;
};

// One step of a block's decoding; the stream counts stay at 1 unless the header gives them
// explicitly.
struct Coder {
    Bytes method;
    Bytes properties;
    std::uint64_t in = 1;
    std::uint64_t out = 1;
};

struct Folder {
    std::vector<Coder> coders;
    std::uint64_t packed_streams = 1;
    // Every output of every coder; sizes[main] is the block's output.
    std::vector<std::uint64_t> sizes;
    std::size_t main = 0;
    bool crc = false;

    std::uint64_t size() const { return sizes.empty() ? 0 : sizes[main]; }
};

struct Streams {
    std::uint64_t pack_position = 0;
    std::vector<std::uint64_t> pack_sizes;
    std::vector<Folder> folders;
    // The size of each entry that has content, in order.
    std::vector<std::uint64_t> entry_sizes;
};

// Reads one block's description up to its stream indices. The output sizes stay 0 here: the format
// lists them after the last folder, and read_streams fills them in.
Folder read_folder(Cursor& in) {
    Folder folder;
    const std::uint64_t coders = in.count(max_coders);
    if (coders == 0) throw Unreadable();
    std::uint64_t ins = 0;
    std::uint64_t outs = 0;
    for (std::uint64_t i = 0; i < coders; ++i) {
        // The low four bits give the length of the method id, 0x10 says that stream counts follow,
        // and 0x20 that properties do.
        const unsigned char flags = in.byte();
        // Alternative methods were never written by any packer.
        if (flags & 0x80) throw Unreadable();
        Coder coder;
        const unsigned char* id = in.take(flags & 0x0f);
        coder.method.assign(id, id + (flags & 0x0f));
        if (flags & 0x10) {
            coder.in = in.count(max_coders);
            coder.out = in.count(max_coders);
        }
        if (flags & 0x20) {
            const std::uint64_t size = in.count(1024);
            const unsigned char* properties = in.take(size);
            coder.properties.assign(properties, properties + size);
        }
        ins += coder.in;
        outs += coder.out;
        folder.coders.push_back(std::move(coder));
    }
    // With no output, outs - 1 below would wrap around. The sums themselves cannot overflow, as at
    // most 64 coders add at most 64 each.
    if (outs == 0 || outs > max_coders || ins > max_coders) throw Unreadable();
    std::vector<bool> bound(outs, false);
    // Each pair feeds one coder's output into another's input, so outs - 1 pairs leave an output
    // over, the block's result. Two chained coders with one input and one output each have one
    // pair, and one input remains for packed data.
    for (std::uint64_t pair = 0; pair + 1 < outs; ++pair) {
        in.count(ins - 1);
        bound[in.count(outs - 1)] = true;
    }
    if (ins < outs - 1) throw Unreadable();
    folder.packed_streams = ins - (outs - 1);
    if (folder.packed_streams == 0) throw Unreadable();
    // A single packed stream has no index in the header; several have one each, read here only to
    // move past them and check their range.
    if (folder.packed_streams > 1)
        for (std::uint64_t i = 0; i < folder.packed_streams; ++i) in.count(ins - 1);
    folder.sizes.assign(outs, 0);
    for (std::size_t i = 0; i < bound.size(); ++i)
        if (!bound[i]) folder.main = i;
    return folder;
}

// Each section is optional but their order is fixed: the id just read tells whether the next
// section is there. The closing kEnd is consumed, so the caller goes on with the id after the
// whole description.
Streams read_streams(Cursor& in) {
    Streams streams;
    std::uint64_t id = in.number();
    if (id == kPackInfo) {
        streams.pack_position = in.number();
        streams.pack_sizes.assign(in.count(max_count), 0);
        for (id = in.number(); id != kEnd; id = in.number()) {
            if (id == kSize)
                for (auto& size : streams.pack_sizes) size = in.number();
            else if (id == kCRC)
                in.digests(streams.pack_sizes.size());
            else
                throw Unreadable();
        }
        id = in.number();
    }
    if (id == kUnpackInfo) {
        if (in.number() != kFolder) throw Unreadable();
        const std::uint64_t folders = in.count(max_count);
        if (in.byte() != 0) throw Unreadable();  // folders kept elsewhere
        for (std::uint64_t i = 0; i < folders; ++i) streams.folders.push_back(read_folder(in));
        if (in.number() != kCodersUnpackSize) throw Unreadable();
        // The sizes come in one run over all folders, as many for each as it has outputs.
        for (Folder& folder : streams.folders)
            for (auto& size : folder.sizes) size = in.number();
        for (id = in.number(); id != kEnd; id = in.number()) {
            if (id != kCRC) throw Unreadable();
            const std::vector<bool> defined = in.digests(streams.folders.size());
            for (std::size_t i = 0; i < defined.size(); ++i) streams.folders[i].crc = defined[i];
        }
        id = in.number();
    }
    // Without an explicit count a block holds exactly one entry.
    std::vector<std::uint64_t> per_folder(streams.folders.size(), 1);
    bool sized = false;
    if (id == kSubStreamsInfo) {
        id = in.number();
        if (id == kNumUnpackStream) {
            std::uint64_t total = 0;
            for (auto& count : per_folder) {
                count = in.count(max_count);
                total += count;
                if (total > max_count) throw Unreadable();
            }
            id = in.number();
        }
        if (id == kSize) {
            for (std::size_t f = 0; f < per_folder.size(); ++f) {
                if (per_folder[f] == 0) continue;
                std::uint64_t sum = 0;
                // The last entry's size is not stored but is the remainder: a block of 100 with
                // three entries stores 30 and 50, which leaves 20. Refusing a size above the
                // remainder keeps the subtraction from wrapping.
                for (std::uint64_t s = 1; s < per_folder[f]; ++s) {
                    const std::uint64_t size = in.number();
                    if (size > streams.folders[f].size() - sum) throw Unreadable();
                    sum += size;
                    streams.entry_sizes.push_back(size);
                }
                streams.entry_sizes.push_back(streams.folders[f].size() - sum);
            }
            sized = true;
            id = in.number();
        }
        if (id == kCRC) {
            std::uint64_t unknown = 0;
            // A block with a single entry and a CRC of its own has none repeated here. Blocks of 1
            // entry with a CRC, 3 entries, and 1 entry without a CRC give 0 + 3 + 1 = 4.
            for (std::size_t f = 0; f < per_folder.size(); ++f)
                if (per_folder[f] != 1 || !streams.folders[f].crc) unknown += per_folder[f];
            in.digests(unknown);
            id = in.number();
        }
        if (id != kEnd) throw Unreadable();
        id = in.number();
    }
    // With no sizes listed, a lone entry takes its block's whole output; for several entries the
    // split would be unknown.
    if (!sized) {
        for (std::size_t f = 0; f < per_folder.size(); ++f) {
            if (per_folder[f] > 1) throw Unreadable();
            if (per_folder[f] == 1) streams.entry_sizes.push_back(streams.folders[f].size());
        }
    }
    if (id != kEnd) throw Unreadable();
    return streams;
}

std::string over_limit(const package::Limits& limits) {
    return "refused package: it unpacks to more than " + std::to_string(limits.max_bytes) +
           " bytes";
}

// The packed streams lie within the file (libarchive sizes buffers from
// their declared sizes too), and the blocks' outputs, each of them and all
// together, within the limit.
HeaderCheck check_streams(const Streams& streams, std::uint64_t file_size,
                          const package::Limits& limits) {
    // Positions count from the end of the 32-byte start header. The caller has already read those
    // bytes, so file_size - 32 cannot wrap. In a file of 132 bytes, a position of 40 leaves 60 for
    // the packed streams.
    std::uint64_t end = streams.pack_position;
    if (end > file_size - 32) throw Unreadable();
    for (const std::uint64_t size : streams.pack_sizes) {
        if (size > file_size - 32 - end) throw Unreadable();
        end += size;
    }
    std::uint64_t total = 0;
    for (const Folder& folder : streams.folders) {
        // Outputs passed between coders are checked one by one too, since the total counts only
        // each block's final output.
        for (const std::uint64_t size : folder.sizes)
            if (size > limits.max_bytes) return {HeaderCheck::OverLimits, over_limit(limits)};
        total += folder.size();
        if (total > limits.max_bytes) return {HeaderCheck::OverLimits, over_limit(limits)};
    }
    return {};
}

// Links (a POSIX mode in the upper half of an entry's attributes) carry
// their target as content: it is read whole with the entry's header.
HeaderCheck check_links(Cursor& in, const Streams& streams) {
    const std::uint64_t files = in.count(max_count);
    std::vector<bool> empty(files, false);
    std::vector<std::uint32_t> attributes(files, 0);
    for (std::uint64_t type = in.number(); type != kEnd; type = in.number()) {
        const std::uint64_t size = in.number();
        // Each property gets a cursor over just its own bytes: kinds not handled here are skipped
        // whole, and a damaged one cannot read into the next.
        Cursor property(in.take(size), size);
        if (type == kEmptyStream) {
            empty = property.bits(files);
        } else if (type == kAttributes) {
            const std::vector<bool> defined =
                property.byte() ? std::vector<bool>(files, true) : property.bits(files);
            // A nonzero byte means the attributes are kept in another stream, which is not read
            // here.
            if (property.byte() != 0) throw Unreadable();
            for (std::uint64_t i = 0; i < files; ++i)
                if (defined[i]) attributes[i] = property.u32();
        }
    }
    // Matching waits until all properties are read, as it needs both the empty flags and the
    // attributes. Entries flagged empty own no size, so the index moves only for the others.
    std::size_t stream = 0;
    for (std::uint64_t i = 0; i < files; ++i) {
        if (empty[i]) continue;
        if (stream >= streams.entry_sizes.size()) throw Unreadable();
        const std::uint64_t size = streams.entry_sizes[stream++];
        // An attribute word of 0xA1FF0000 has the upper half 0xA1FF; its type bits, 0xA000, mark a
        // link.
        if (((attributes[i] >> 16) & S_IFMT) == S_IFLNK && size > max_link_bytes)
            return {HeaderCheck::OverLimits,
                    "refused package: a link declares " + std::to_string(size) + " bytes"};
    }
    return {};
}

// Expects the kHeader id to have been read already. The first check that does not fit ends the
// walk, and its verdict is passed up unchanged.
HeaderCheck check_plain_header(Cursor& in, std::uint64_t file_size, const package::Limits& limits) {
    std::uint64_t id = in.number();
    if (id == kArchiveProperties) {
        for (std::uint64_t type = in.number(); type != kEnd; type = in.number())
            in.take(in.number());
        id = in.number();
    }
    if (id == kAdditionalStreamsInfo) {
        const HeaderCheck additional = check_streams(read_streams(in), file_size, limits);
        if (additional.verdict != HeaderCheck::Fits) return additional;
        id = in.number();
    }
    // Stays empty when the archive has no main streams; an entry that claims content then makes
    // check_links throw.
    Streams main;
    if (id == kMainStreamsInfo) {
        main = read_streams(in);
        const HeaderCheck sizes = check_streams(main, file_size, limits);
        if (sizes.verdict != HeaderCheck::Fits) return sizes;
        id = in.number();
    }
    if (id == kFilesInfo) {
        const HeaderCheck links = check_links(in, main);
        if (links.verdict != HeaderCheck::Fits) return links;
        id = in.number();
    }
    if (id != kEnd) throw Unreadable();
    return {};
}

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// The buffer is allocated before the read, so callers must bound the size first. A short read
// counts as unreadable rather than returning fewer bytes.
Bytes read_at(std::FILE* file, std::uint64_t offset, std::uint64_t size) {
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) throw Unreadable();
    Bytes bytes(size);
    if (size != 0 && std::fread(bytes.data(), 1, size, file) != size) throw Unreadable();
    return bytes;
}

// liblzma allocates the decoded options with malloc when given no allocator and leaves freeing
// them to the caller; this does so on every way out, exceptions included.
struct FilterOptions {
    void* options = nullptr;
    ~FilterOptions() { std::free(options); }
};

// Unpacks a packed header: stored, LZMA or LZMA2, one coder.
Bytes unpack_header(const Folder& folder, const Bytes& packed) {
    // The declared size is bounded before it sizes the output buffer.
    const std::uint64_t size = folder.size();
    if (folder.coders.size() != 1 || size > max_header_bytes) throw Unreadable();
    const Coder& coder = folder.coders[0];
    if (coder.method == Bytes{0x00}) {
        if (packed.size() < size) throw Unreadable();
        return Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    }
    // The second element ends the filter chain, as liblzma requires.
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (coder.method == Bytes{0x03, 0x01, 0x01})
        filters[0].id = LZMA_FILTER_LZMA1;
    else if (coder.method == Bytes{0x21})
        filters[0].id = LZMA_FILTER_LZMA2;
    else
        throw Unreadable();
    FilterOptions options;
    if (lzma_properties_decode(&filters[0], nullptr, coder.properties.data(),
                               coder.properties.size()) != LZMA_OK)
        throw Unreadable();
    options.options = filters[0].options;
    // No output is farther back than its start: a dictionary larger than
    // the output is never needed.
    auto* lzma = static_cast<lzma_options_lzma*>(filters[0].options);
    // With a declared dictionary of 64 MiB, a 5000-byte header gets one of 5000 and a 300-byte
    // header one of 4096, the smallest liblzma supports. The size was bounded above, so the cast
    // loses nothing.
    if (lzma->dict_size > size)
        lzma->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(size, 4096));
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) throw Unreadable();
    Bytes out(size);
    stream.next_in = packed.data();
    stream.avail_in = packed.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    // The loop ends once the output is full, because LZMA data in 7z usually has no end marker.
    // Input that runs out early makes lzma_code return an error, which ends it as well.
    lzma_ret result = LZMA_OK;
    while (stream.avail_out > 0 && result == LZMA_OK) result = lzma_code(&stream, LZMA_FINISH);
    // Comes before the checks, so that the decoder's memory is released also when they throw.
    lzma_end(&stream);
    if (stream.avail_out != 0 || (result != LZMA_OK && result != LZMA_STREAM_END))
        throw Unreadable();
    return out;
}

}  // namespace

HeaderCheck check_headers(const std::string& path, const package::Limits& limits) {
    try {
        const FilePtr file(std::fopen(path.c_str(), "rb"));
        if (!file) throw Unreadable();
        if (fseeko(file.get(), 0, SEEK_END) != 0) throw Unreadable();
        const auto file_size = static_cast<std::uint64_t>(ftello(file.get()));
        Bytes start = read_at(file.get(), 0, 32);
        static const unsigned char signature[] = {'7', 'z', 0xbc, 0xaf, 0x27, 0x1c};
        if (std::memcmp(start.data(), signature, sizeof signature) != 0) throw Unreadable();
        // Within these 20 bytes the first eight are the header's offset, counted from the end of
        // the start header, and the next eight its size; the last four are left unread.
        Cursor fields(start.data() + 12, 20);
        const std::uint64_t offset = fields.u64();
        const std::uint64_t size = fields.u64();
        if (size == 0) return {};  // no entries
        // Each comparison makes the subtraction in the next one valid. In a file of 100 bytes with
        // an offset of 40, 60 bytes remain, and after the 32 of the start header a size of up to
        // 28 is accepted.
        if (size > max_header_bytes || offset > file_size || 32 > file_size - offset ||
            size > file_size - offset - 32)
            throw Unreadable();
        Bytes header = read_at(file.get(), 32 + offset, size);
        for (int level = 0; level < max_header_levels; ++level) {
            Cursor in(header.data(), header.size());
            const std::uint64_t id = in.number();
            if (id == kHeader) return check_plain_header(in, file_size, limits);
            if (id != kEncodedHeader) throw Unreadable();
            const Streams packed = read_streams(in);
            // A packed header must be a single block; its first packed stream is the one that gets
            // read.
            if (packed.folders.size() != 1 || packed.pack_sizes.empty()) throw Unreadable();
            const std::uint64_t at = packed.pack_position;
            const std::uint64_t length = packed.pack_sizes[0];
            if (length > max_header_bytes || at > file_size || 32 > file_size - at ||
                length > file_size - at - 32)
                throw Unreadable();
            // Replacing the buffer invalidates the cursor, which is made anew on the next pass.
            // The folder passed in holds its own copies of the coder's properties.
            header = unpack_header(packed.folders[0], read_at(file.get(), 32 + at, length));
        }
        // Reached when the last permitted level was still a packed header.
        throw Unreadable();
    } catch (const Unreadable&) {
        return {HeaderCheck::Unreadable, "the headers cannot be read"};
    }
}

}  // namespace lzmacxx
}  // namespace corvane
