// JPEG section list; see VQJpegData.h for how it fits.
#include "VQJpegData.h"

#include "VQReplaceFile.h"

#include <libexif/exif-mem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace corvane {
namespace image {

// Splits a JPEG byte stream into a list of sections, lets the EXIF block be swapped, and joins the
// list into a stream again. Parsing appends a section for each marker it accepts and keeps the
// entropy-coded data after the start of scan apart, on the list itself; serializing puts that data
// back behind the first start-of-scan section. EXIF sections hold a libexif object, other segments
// a heap copy of their payload. The list is reference counted through this private part, and the
// last release frees what it holds. The count is a plain integer, so sharing a list between
// threads needs outside locking.
struct _JPEGDataPrivate {
    std::uint32_t ref_count;
    ExifLog* log;
};

namespace {

// Decides in jpeg_data_release whether the generic payload is to be freed. Any other code counts
// as having one, even the 0 of a blank section, whose null data free() accepts.
bool has_payload(std::uint32_t marker) {
    return marker != jpeg_marker_soi && marker != jpeg_marker_eoi && marker != jpeg_marker_app1;
}

// Leaves a null pointer and a zero size, so it can run again on the same list and a failed
// allocation after it leaves no dangling data.
void free_image_data(_JPEGData* list) {
    std::free(list->data);
    list->data = nullptr;
    list->size = 0;
}

struct marker_row {
    std::uint32_t code;
    const char* label;
    const char* caption;
};

// Searched from the top by find_marker, so the order carries no meaning. A code without a row,
// such as 0xD0, yields null and not an empty text.
const marker_row marker_table[] = {
    {0xC0, "SOF0", "Encoding (baseline)"},
    {0xC1, "SOF1", "Encoding (extended sequential)"},
    {0xC2, "SOF2", "Encoding (progressive)"},
    {0xC3, "SOF3", "Encoding (lossless)"},
    {0xC5, "SOF5", "Encoding (differential sequential)"},
    {0xC6, "SOF6", "Encoding (differential progressive)"},
    {0xC7, "SOF7", "Encoding (differential lossless)"},
    {0xC9, "SOF9", "Encoding (extended sequential, arithmetic)"},
    {0xCA, "SOF10", "Encoding (progressive, arithmetic)"},
    {0xCB, "SOF11", "Encoding (lossless, arithmetic)"},
    {0xCD, "SOF13", "Encoding (differential sequential, arithmetic)"},
    {0xCE, "SOF14", "Encoding (differential progressive, arithmetic)"},
    {0xCF, "SOF15", "Encoding (differential lossless, arithmetic)"},
    {0xD8, "SOI", "Start of image"},
    {0xD9, "EOI", "End of image"},
    {0xDA, "SOS", "Start of scan"},
    {0xFE, "COM", "Comment"},
    {0xC4, "DHT", "Define Huffman table"},
    {0xC8, "JPG", "Extension"},
    {0xCC, "DAC", "Define arithmetic coding conditioning"},
    {0xD1, "RST1", "Restart 1"},
    {0xD2, "RST2", "Restart 2"},
    {0xD3, "RST3", "Restart 3"},
    {0xD4, "RST4", "Restart 4"},
    {0xD5, "RST5", "Restart 5"},
    {0xD6, "RST6", "Restart 6"},
    {0xD7, "RST7", "Restart 7"},
    {0xDB, "DQT", "Define quantization table"},
    {0xDC, "DNL", "Define number of lines"},
    {0xDD, "DRI", "Define restart interval"},
    {0xDE, "DHP", "Define hierarchical progression"},
    {0xDF, "EXP", "Expand reference component"},
    {0xE0, "APP0", "Application segment 0"},
    {0xE1, "APP1", "Application segment 1"},
    {0xE2, "APP2", "Application segment 2"},
    {0xE3, "APP3", "Application segment 3"},
    {0xE4, "APP4", "Application segment 4"},
    {0xE5, "APP5", "Application segment 5"},
    {0xE6, "APP6", "Application segment 6"},
    {0xE7, "APP7", "Application segment 7"},
    {0xE8, "APP8", "Application segment 8"},
    {0xE9, "APP9", "Application segment 9"},
    {0xEA, "APP10", "Application segment 10"},
    {0xEB, "APP11", "Application segment 11"},
    {0xEC, "APP12", "Application segment 12"},
    {0xED, "APP13", "Application segment 13"},
    {0xEE, "APP14", "Application segment 14"},
    {0xEF, "APP15", "Application segment 15"},
    {0xF0, "JPG0", "Extension 0"},
    {0xF1, "JPG1", "Extension 1"},
    {0xF2, "JPG2", "Extension 2"},
    {0xF3, "JPG3", "Extension 3"},
    {0xF4, "JPG4", "Extension 4"},
    {0xF5, "JPG5", "Extension 5"},
    {0xF6, "JPG6", "Extension 6"},
    {0xF7, "JPG7", "Extension 7"},
    {0xF8, "JPG8", "Extension 8"},
    {0xF9, "JPG9", "Extension 9"},
    {0xFA, "JPG10", "Extension 10"},
    {0xFB, "JPG11", "Extension 11"},
    {0xFC, "JPG12", "Extension 12"},
    {0xFD, "JPG13", "Extension 13"},
};

const marker_row* find_marker(std::uint32_t code) {
    for (const marker_row& row : marker_table) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

// The serializer's output; a std::bad_alloc from it is turned into a null
// result by jpeg_data_serialize.
class segment_writer {
public:
    void marker(std::uint32_t code) {
        bytes_.push_back(0xFF);
        bytes_.push_back(static_cast<unsigned char>(code));
    }
    // A length field and its payload; false when the payload cannot be
    // described by the 16-bit field (writing a cut length would misplace
    // every following segment).
    bool segment(const unsigned char* data, std::size_t size) {
        // Checked before any byte of the segment is appended, though the caller has already
        // written the marker; a false result therefore means the whole output must be dropped.
        if (size > jpeg_max_segment_payload) return false;
        // The length field counts its own two bytes. A payload of 300 gives 302, or 0x012E, stored
        // high byte first as 01 2E; the parser takes the 2 off again.
        const std::size_t length = size + 2;
        bytes_.push_back(static_cast<unsigned char>(length >> 8));
        bytes_.push_back(static_cast<unsigned char>(length & 0xFF));
        raw(data, size);
        return true;
    }
    void raw(const unsigned char* data, std::size_t size) {
        // An empty segment may come with a null pointer, as from write_exif_segment, so nothing is
        // inserted then.
        if (size != 0) bytes_.insert(bytes_.end(), data, data + size);
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

struct exif_mem_unref_t {
    void operator()(ExifMem* mem) const { exif_mem_unref(mem); }
};

// Writes one APP1 section through libexif; false when libexif produced no
// block or the block is too long for a segment.
bool write_exif_segment(segment_writer& out, ExifData* exif) {
    if (exif == nullptr) {
        // A section whose EXIF object never came to be (a truncated file):
        // an empty segment keeps the stream readable.
        return out.segment(nullptr, 0);
    }
    // Obtained before the block is made, so that a failure here leaves no block without a means to
    // free it.
    std::unique_ptr<ExifMem, exif_mem_unref_t> mem(exif_mem_new_default());
    if (!mem) return false;
    unsigned char* block = nullptr;
    unsigned int block_size = 0;
    exif_data_save_data(exif, &block, &block_size);
    if (block == nullptr) return false;
    bool written = false;
    try {
        written = out.segment(block, block_size);
    } catch (...) {
        // Growing the output may throw std::bad_alloc. The block has no owner object, so it is
        // freed by hand before the exception goes on to jpeg_data_serialize.
        exif_mem_free(mem.get(), block);
        throw;
    }
    exif_mem_free(mem.get(), block);
    return written;
}

}  // namespace

_JPEGData* jpeg_data_create() {
    // The zeroed memory is relied on: null sections, null data and a zero count make a valid empty
    // list, and a null log in the private part means that none is set.
    auto* list = static_cast<_JPEGData*>(std::calloc(1, sizeof(_JPEGData)));
    if (list == nullptr) return nullptr;
    list->priv = static_cast<_JPEGDataPrivate*>(std::calloc(1, sizeof(_JPEGDataPrivate)));
    if (list->priv == nullptr) {
        std::free(list);
        return nullptr;
    }
    // The first reference belongs to the caller, who gives it back with jpeg_data_release.
    list->priv->ref_count = 1;
    return list;
}

// Null means only that the list could not be allocated. Bytes that stop the parser early still
// give a list, with the sections found up to there.
_JPEGData* jpeg_data_from_buffer(const unsigned char* bytes, unsigned size) {
    _JPEGData* list = jpeg_data_create();
    if (list != nullptr) jpeg_data_parse(list, bytes, size);
    return list;
}

// A file that cannot be read gives an empty list, not null, so callers have to look at the count
// to notice it.
_JPEGData* jpeg_data_from_file(const char* path) {
    _JPEGData* list = jpeg_data_create();
    if (list != nullptr) jpeg_data_read_file(list, path);
    return list;
}

void jpeg_data_retain(_JPEGData* list) {
    if (list != nullptr && list->priv != nullptr) ++list->priv->ref_count;
}

void jpeg_data_release(_JPEGData* list) {
    if (list == nullptr || list->priv == nullptr) return;
    // The test sees the count before the decrement: from 2 it returns and leaves 1, from 1 it
    // falls through and frees everything.
    if (list->priv->ref_count-- > 1) return;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        jpeg_section& section = list->sections[i];
        // The marker decides which member of the content is in use, so a section's marker must not
        // be changed without replacing its content too.
        if (section.marker == jpeg_marker_app1) {
            if (section.content.exif != nullptr) exif_data_unref(section.content.exif);
        } else if (has_payload(section.marker)) {
            std::free(section.content.generic.data);
        }
    }
    std::free(list->sections);
    free_image_data(list);
    if (list->priv->log != nullptr) exif_log_unref(list->priv->log);
    std::free(list->priv);
    std::free(list);
}

// Appends one zeroed section. Nothing is returned, so a caller learns of a failure only by
// comparing the count before and after. Growing may move the array, which makes earlier pointers
// and references to sections invalid.
void jpeg_data_add_section(_JPEGData* list) {
    if (list == nullptr || list->count == std::numeric_limits<std::uint32_t>::max()) return;
    const std::size_t new_count = std::size_t(list->count) + 1;
    auto* grown = static_cast<jpeg_section*>(
        list->sections == nullptr ? std::malloc(sizeof(jpeg_section) * new_count)
                                  : std::realloc(list->sections, sizeof(jpeg_section) * new_count));
    // A failed realloc leaves the old block in place, and the list still points to it with its old
    // count.
    if (grown == nullptr) return;
    // Zeroed so that a section whose parsing stops half way has null content, which release and
    // serialize both accept.
    std::memset(&grown[list->count], 0, sizeof(jpeg_section));
    list->sections = grown;
    list->count = static_cast<std::uint32_t>(new_count);
}

// Appends to whatever the list already holds and stops without an error at the first thing it
// cannot read. Sections added before that stay, the last one possibly with its marker alone.
// Payloads and image data are copied, so the caller may free the bytes afterwards.
void jpeg_data_parse(_JPEGData* list, const unsigned char* bytes, unsigned size) {
    if (list == nullptr || bytes == nullptr) return;

    std::uint32_t p = 0;
    while (p < size) {
        // Up to seven fill bytes may precede a marker code; a byte other than
        // 0xFF is taken as the code itself.
        std::uint32_t code_at = p;
        if (bytes[p] == 0xFF) {
            // The second bound keeps the scan inside the buffer. For FF FF D8 the count reaches 2
            // and the code is D8; after seven FF bytes an eighth would be taken as the code and
            // refused by the range check below.
            const std::uint32_t limit = std::min<std::uint32_t>(7, size - p);
            std::uint32_t fill = 0;
            while (fill < limit && bytes[p + fill] == 0xFF) ++fill;
            code_at = p + fill;
            if (code_at >= size) return;
        }
        const std::uint32_t marker = bytes[code_at];
        if (marker < 0xC0 || marker > 0xFE) return;

        const std::uint32_t before = list->count;
        jpeg_data_add_section(list);
        // An unchanged count means the append failed, and the last section would then be an older
        // one that must not be overwritten.
        if (list->count == before) return;
        jpeg_section& section = list->sections[list->count - 1];
        section.marker = marker;

        p = code_at + 1;
        // These two markers stand alone; the bytes after them are the next marker, not a length.
        if (marker == jpeg_marker_soi || marker == jpeg_marker_eoi) continue;

        // The position never exceeds the size here, so the unsigned subtraction cannot wrap. This
        // check also keeps the payload bound below from wrapping.
        if (size - p < 2) return;
        const std::uint32_t length = (std::uint32_t(bytes[p]) << 8) | bytes[p + 1];
        // A length below 2 cannot even cover its own field, and the subtraction that follows would
        // wrap to a huge payload.
        if (length < 2) return;
        const std::uint32_t payload = length - 2;
        if (payload > size - p - 2) return;

        if (marker == jpeg_marker_app1) {
            // libexif is handed the segment from its marker code on (code,
            // length, payload) and finds the "Exif" header itself. Starting at
            // the code rather than at a preceding 0xFF keeps a file that opens
            // with a bare 0xE1 inside the buffer.
            section.content.exif = exif_data_new_from_data(bytes + code_at, length + 1);
        } else if (payload != 0) {
            auto* copy = static_cast<unsigned char*>(std::malloc(payload));
            if (copy == nullptr) return;
            std::memcpy(copy, bytes + p + 2, payload);
            section.content.generic.data = copy;
            section.content.generic.size = payload;
        }
        p += 2 + payload;

        if (marker == jpeg_marker_sos) {
            // Everything up to a closing FF xx pair is entropy-coded data,
            // later scans of a progressive file included.
            std::uint32_t image = size - p;
            // With 1000 bytes and the scan data starting at 600, 400 remain; a closing FF D9 cuts
            // that to 398, and the loop goes on at 998 to read the pair as a marker. Without such
            // a pair the data runs to the end and the loop finishes.
            if (image >= 2 && bytes[size - 2] == 0xFF) image -= 2;
            // The list has room for one block of image data, so data from an earlier parse into
            // the same list is freed first.
            free_image_data(list);
            if (image != 0) {
                list->data = static_cast<unsigned char*>(std::malloc(image));
                if (list->data == nullptr) return;
                std::memcpy(list->data, bytes + p, image);
                list->size = image;
            }
            p += image;
        }
    }
}

void jpeg_data_read_file(_JPEGData* list, const char* path) {
    if (list == nullptr || path == nullptr) return;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rbe"), &std::fclose);
    if (!file) return;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return;
    const long length = std::ftell(file.get());
    // The parser takes an unsigned size, so a longer file is refused here rather than cut by the
    // cast below. Empty files and a failed ftell end here as well.
    if (length <= 0 || static_cast<unsigned long>(length) > std::numeric_limits<unsigned>::max())
        return;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return;
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return;
    }
    // A short read parses nothing, so the list is not filled from a partly read file.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return;
    jpeg_data_parse(list, bytes.data(), static_cast<unsigned>(bytes.size()));
}

// Only the first APP1 section is replaced; later ones keep their content. The list takes its own
// reference, so the caller keeps and releases its own. A null object empties the section but
// leaves it in the list.
void jpeg_data_replace_exif(_JPEGData* list, ExifData* exif) {
    if (list == nullptr) return;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        jpeg_section& section = list->sections[i];
        if (section.marker != jpeg_marker_app1) continue;
        // The new reference is taken before the old one is dropped, so passing the object that is
        // already there does not destroy it.
        if (exif != nullptr) exif_data_ref(exif);
        if (section.content.exif != nullptr) exif_data_unref(section.content.exif);
        section.content.exif = exif;
        return;
    }

    jpeg_data_add_section(list);
    if (list->count < 2) return;
    // The appended slot at the end gives the room: when three sections have become four, the two
    // at 1 and 2 move to 2 and 3, and the new one goes behind the first section, which stays in
    // front.
    std::memmove(&list->sections[2], &list->sections[1], sizeof(jpeg_section) * (list->count - 2));
    jpeg_section& inserted = list->sections[1];
    std::memset(&inserted, 0, sizeof(jpeg_section));
    inserted.marker = jpeg_marker_app1;
    inserted.content.exif = exif;
    if (exif != nullptr) exif_data_ref(exif);
}

// The result carries a reference of its own, which the caller must drop with exif_data_unref. The
// search ends at the first APP1 section, even if that one holds no EXIF object.
ExifData* jpeg_data_exif(_JPEGData* list) {
    if (list == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        if (list->sections[i].marker != jpeg_marker_app1) continue;
        ExifData* exif = list->sections[i].content.exif;
        if (exif != nullptr) exif_data_ref(exif);
        return exif;
    }
    return nullptr;
}

// On success the caller owns a malloc'd buffer and frees it with free(). Failure shows as a zero
// size; most early returns leave the buffer pointer as it was, so callers should set it to null
// beforehand, as jpeg_data_write_file does.
void jpeg_data_serialize(_JPEGData* list, unsigned char** out, std::uint32_t* out_size) {
    if (list == nullptr || out == nullptr || out_size == nullptr) return;
    *out_size = 0;
    if (list->count == 0) return;

    try {
        segment_writer writer;
        bool image_written = false;
        for (std::uint32_t i = 0; i < list->count; ++i) {
            const jpeg_section& section = list->sections[i];
            // A blank section (left by an EXIF insertion into an empty list)
            // is written like any other: FF 00 00 02.
            writer.marker(section.marker);
            if (section.marker == jpeg_marker_soi || section.marker == jpeg_marker_eoi) continue;
            if (section.marker == jpeg_marker_app1) {
                if (!write_exif_segment(writer, section.content.exif)) return;
                continue;
            }
            if (!writer.segment(section.content.generic.data, section.content.generic.size)) return;
            // The list holds a single block of image data, with later scans inside it, so it is
            // written once even if more than one start-of-scan section is present.
            if (section.marker == jpeg_marker_sos && !image_written) {
                writer.raw(list->data, list->size);
                image_written = true;
            }
        }

        const std::vector<unsigned char>& bytes = writer.bytes();
        if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return;
        auto* buffer = static_cast<unsigned char*>(std::malloc(bytes.size()));
        if (buffer == nullptr) return;
        std::memcpy(buffer, bytes.data(), bytes.size());
        *out = buffer;
        *out_size = static_cast<std::uint32_t>(bytes.size());
    } catch (const std::bad_alloc&) {
        *out = nullptr;
    }
}

bool jpeg_data_write_file(_JPEGData* list, const char* path) {
    if (list == nullptr || path == nullptr) return false;
    unsigned char* bytes = nullptr;
    std::uint32_t size = 0;
    jpeg_data_serialize(list, &bytes, &size);
    // An empty list or a failed serialization ends here, before the file at the path is touched.
    if (bytes == nullptr) return false;
    std::unique_ptr<unsigned char, void (*)(void*)> owner(bytes, &std::free);
    return replace_file_contents(path, bytes, size);
}

void jpeg_data_set_log(_JPEGData* list, ExifLog* log) {
    if (list == nullptr || list->priv == nullptr) return;
    // Referenced before the old log is released, so setting the same log again keeps it alive.
    // Null just drops the current one.
    if (log != nullptr) exif_log_ref(log);
    if (list->priv->log != nullptr) exif_log_unref(list->priv->log);
    list->priv->log = log;
}

void jpeg_data_print(_JPEGData* list) {
    if (list == nullptr) return;
    std::printf("Dumping JPEG data (%u bytes of data)...\n", unsigned(list->size));
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const jpeg_section& section = list->sections[i];
        const char* label = jpeg_marker_label(section.marker);
        const char* caption = jpeg_marker_caption(section.marker);
        std::printf("Section %u (marker 0x%x - %s):\n", unsigned(i), unsigned(section.marker),
                    label != nullptr ? label : "");
        std::printf("  Description: %s\n", caption != nullptr ? caption : "");
        if (section.marker == jpeg_marker_soi || section.marker == jpeg_marker_eoi) continue;
        if (section.marker == jpeg_marker_app1) {
            if (section.content.exif != nullptr) exif_data_dump(section.content.exif);
            continue;
        }
        std::printf("  Size: %u\n", unsigned(section.content.generic.size));
        std::printf("  Unknown content.\n");
    }
}

// The text is static and must not be freed. Unknown codes give null, which jpeg_data_print
// replaces with an empty string before it reaches printf.
const char* jpeg_marker_label(std::uint32_t marker) {
    const marker_row* row = find_marker(marker);
    return row != nullptr ? row->label : nullptr;
}

const char* jpeg_marker_caption(std::uint32_t marker) {
    const marker_row* row = find_marker(marker);
    return row != nullptr ? row->caption : nullptr;
}

}  // namespace image
}  // namespace corvane
