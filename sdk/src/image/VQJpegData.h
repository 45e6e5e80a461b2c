// JPEG section list: a JPEG file held in memory, split into its marker
// segments without decoding any pixel.
//
// The EXIF editor loads a photo into a list, swaps the APP1 (EXIF) content
// for a block it built with libexif and serializes the list back into bytes.
// APP1 segments are held as libexif ExifData objects; every other segment
// keeps a copy of its payload; the entropy-coded data after the first
// start-of-scan header travels as one opaque block.
//
// This is a C-style module: a plain structure, free functions over it,
// malloc/free memory and a reference count. The input bytes are treated as
// untrusted: parsing never reads outside them and stops silently at the
// first malformed point, keeping the sections found so far. A list belongs
// to one thread at a time.
#pragma once

#include <libexif/exif-data.h>
#include <libexif/exif-log.h>

#include <cstdint>

namespace corvane {
namespace image {

enum : std::uint32_t {
    jpeg_marker_sof0 = 0xC0,
    jpeg_marker_soi = 0xD8,
    jpeg_marker_eoi = 0xD9,
    jpeg_marker_sos = 0xDA,
    jpeg_marker_app0 = 0xE0,
    jpeg_marker_app1 = 0xE1,
    jpeg_marker_com = 0xFE,
};

// The largest payload a segment's 16-bit length field can describe.
constexpr std::uint32_t jpeg_max_segment_payload = 0xFFFF - 2;

struct jpeg_section_payload {
    unsigned char* data;  // malloc'ed copy of the bytes after the length field
    std::uint32_t size;
};

// What a section holds depends on its marker: nothing for SOI and EOI, an
// ExifData reference (may be null) for APP1, a payload for all others.
union jpeg_section_content {
    jpeg_section_payload generic;
    ExifData* exif;
};

struct jpeg_section {
    std::uint32_t marker;  // the byte after 0xFF, 0xC0..0xFE (0 in a blank section)
    jpeg_section_content content;
};

struct _JPEGDataPrivate;

struct _JPEGData {
    jpeg_section* sections;  // file order; null while empty
    std::uint32_t count;
    unsigned char* data;  // bytes after the SOS header up to the closing EOI; may be null
    std::uint32_t size;
    _JPEGDataPrivate* priv;
};

// A new empty list holding one reference; null when memory is short.
_JPEGData* jpeg_data_create();
// jpeg_data_create followed by jpeg_data_parse; the list may be empty when
// nothing could be parsed.
_JPEGData* jpeg_data_from_buffer(const unsigned char* bytes, unsigned size);
// jpeg_data_create followed by jpeg_data_read_file.
_JPEGData* jpeg_data_from_file(const char* path);

void jpeg_data_retain(_JPEGData* list);
// Drops one reference; the last one frees the sections, payloads, EXIF
// references, image data and log reference. Null is ignored.
void jpeg_data_release(_JPEGData* list);

// Appends the segments found in the bytes (the list is not cleared first).
// Null arguments do nothing. Never reads outside [bytes, bytes + size).
void jpeg_data_parse(_JPEGData* list, const unsigned char* bytes, unsigned size);
// Reads the whole file and parses it; nothing happens when it cannot be read.
void jpeg_data_read_file(_JPEGData* list, const char* path);

// Appends one zeroed section; on memory shortage the list is unchanged.
void jpeg_data_add_section(_JPEGData* list);

// Makes exif the content of the first APP1 section, or inserts a new APP1
// section after the first section when there is none. The list takes its
// own reference to exif.
void jpeg_data_replace_exif(_JPEGData* list, ExifData* exif);
// The first APP1 section's EXIF object with a reference added for the
// caller, or null.
ExifData* jpeg_data_exif(_JPEGData* list);

// Writes the list into a new malloc'ed buffer the caller frees with free().
// The caller passes *out as null; *out stays null when nothing could be
// produced: no sections, a blank section, memory shortage, an EXIF object
// libexif could not save, or a segment too long for its 16-bit length field.
void jpeg_data_serialize(_JPEGData* list, unsigned char** out, std::uint32_t* out_size);
// Serializes the list and puts the bytes at path through a temporary file
// renamed over it, so an existing file is replaced whole or not at all.
bool jpeg_data_write_file(_JPEGData* list, const char* path);

void jpeg_data_set_log(_JPEGData* list, ExifLog* log);
// Dumps the sections to standard output.
void jpeg_data_print(_JPEGData* list);

// Short name ("SOF0", "APP1", ...) and description of a marker code; null
// for codes without a name.
const char* jpeg_marker_label(std::uint32_t marker);
const char* jpeg_marker_caption(std::uint32_t marker);

}  // namespace image
}  // namespace corvane
