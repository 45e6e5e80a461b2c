// libjpeg behind jpeg_reader.
//
// libjpeg reports fatal errors through a callback that must not return. Ours
// logs and jumps back (longjmp) to the setjmp of the small guard function
// that made the libjpeg call; that guard returns false and the C++ caller
// throws. The guards and the callbacks libjpeg runs (marker processor, message
// hooks) hold no object with a destructor while libjpeg may jump over them,
// and no exception ever travels through libjpeg's frames: a callback that
// fails parks its exception in the reader and reports suspension instead.
#include "corvane/image/jpeg_reader.h"

#include "corvane/errors.h"
#include "corvane/log.h"

#include <boost/throw_exception.hpp>

#include <chrono>
#include <csetjmp>
#include <exception>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>

namespace corvane {
namespace image {

namespace image_exif {

void parse_image_properties(const std::vector<std::uint8_t>& payload, int& orientation) {
    if (payload.empty())
        return;
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_data_new(), exif_data_unref);
    if (!data)
        return;
    // Loaded as written: libexif's strict mode drops an orientation that
    // sits in the thumbnail directory only.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), payload.data(), static_cast<unsigned int>(payload.size()));
    const ExifIfd order[] = {EXIF_IFD_0, EXIF_IFD_1, EXIF_IFD_EXIF, EXIF_IFD_GPS,
                             EXIF_IFD_INTEROPERABILITY};
    for (ExifIfd ifd : order) {
        ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], EXIF_TAG_ORIENTATION);
        if (!entry)
            continue;
        if (!entry->data || entry->size < 2)
            return;
        const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
        log_info.line("[image_exif::parse_image_properties] EXIF_TAG_ORIENTATION found : ", value);
        orientation = value;
        return;
    }
}

} // namespace image_exif

namespace gil {

namespace bg = ::boost::gil;

void io_error(const std::string& message, photo_refusal refusal) {
    log_warning.line(message);
    if (refusal == photo_refusal::none) BOOST_THROW_EXCEPTION(errors::failure(message));
    BOOST_THROW_EXCEPTION(errors::failure(message) << errinfo_photo_refusal(refusal));
}

namespace {

struct error_manager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    void (*libjpeg_emit)(j_common_ptr, int);
    bool data_ended; // libjpeg ran out of data and padded the image
};

void log_libjpeg_message(j_common_ptr cinfo) noexcept {
    try {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        log_error.line("[jpeg_reader][libjpeg] message : ", text);
    } catch (...) {
    }
}

void log_fatal() noexcept {
    try {
        log_error.line("[jpeg_reader][libjpeg] fatal error");
    } catch (...) {
    }
}

void reader_output_message(j_common_ptr cinfo) {
    log_libjpeg_message(cinfo);
}

void reader_error_exit(j_common_ptr cinfo) {
    log_fatal();
    (*cinfo->err->output_message)(cinfo);
    error_manager* err = reinterpret_cast<error_manager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// libjpeg's own message routine, after noting the warnings that mean the
// picture is incomplete: libjpeg fills in what is missing and carries on,
// and a photo with a grey band is not a photo read.
void jpeg_emit_message(j_common_ptr cinfo, int msg_level) {
    error_manager* err = reinterpret_cast<error_manager*>(cinfo->err);
    if (msg_level < 0 &&
        (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        err->data_ended = true;
    (*err->libjpeg_emit)(cinfo, msg_level);
}

} // namespace

namespace {

// Guards: each runs one libjpeg step and returns false when libjpeg bailed
// out through reader_error_exit.

bool guarded_create(jpeg_decompress_struct* c, error_manager* err) {
    if (setjmp(err->jump))
        return false;
    jpeg_create_decompress(c);
    return true;
}

bool guarded_stdio_src(jpeg_decompress_struct* c, error_manager* err, std::FILE* f) {
    if (setjmp(err->jump))
        return false;
    jpeg_stdio_src(c, f);
    return true;
}

bool guarded_mem_src(jpeg_decompress_struct* c, error_manager* err, const unsigned char* data,
                     unsigned long size) {
    if (setjmp(err->jump))
        return false;
    jpeg_mem_src(c, data, size);
    return true;
}

bool guarded_set_marker(jpeg_decompress_struct* c, error_manager* err, int code,
                        jpeg_marker_parser_method routine) {
    if (setjmp(err->jump))
        return false;
    jpeg_set_marker_processor(c, code, routine);
    return true;
}

bool guarded_read_header(jpeg_decompress_struct* c, error_manager* err, int* result) {
    if (setjmp(err->jump))
        return false;
    *result = jpeg_read_header(c, TRUE);
    return true;
}

bool guarded_calc_output(jpeg_decompress_struct* c, error_manager* err) {
    if (setjmp(err->jump))
        return false;
    jpeg_calc_output_dimensions(c);
    return true;
}

bool guarded_start(jpeg_decompress_struct* c, error_manager* err) {
    if (setjmp(err->jump))
        return false;
    jpeg_start_decompress(c);
    return true;
}

bool guarded_read_row(jpeg_decompress_struct* c, error_manager* err, JSAMPROW row,
                      JDIMENSION* lines) {
    if (setjmp(err->jump))
        return false;
    JSAMPROW rows[1] = {row};
    *lines = jpeg_read_scanlines(c, rows, 1);
    return true;
}

bool guarded_finish(jpeg_decompress_struct* c, error_manager* err) {
    if (setjmp(err->jump))
        return false;
    jpeg_finish_decompress(c);
    return true;
}

[[noreturn]] void throw_libjpeg_failure() { BOOST_THROW_EXCEPTION(errors::error()); }

// One byte from libjpeg's source manager, refilling its buffer when empty.
bool next_byte(j_decompress_ptr cinfo, std::uint8_t* out) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo))
        return false;
    if (src->bytes_in_buffer == 0)
        return false;
    --src->bytes_in_buffer;
    *out = static_cast<std::uint8_t>(*src->next_input_byte++);
    return true;
}

// What the callbacks reach through client_data.
struct marker_state {
    int orientation = 0;
    // Payload of the APP marker being read; kept here so that nothing with a
    // destructor lives in the marker processor's frame.
    std::vector<std::uint8_t> marker;
    std::exception_ptr pending;
};

// The body of the APP marker processor; runs inside jpeg_read_header.
boolean jpeg_read_app(j_decompress_ptr cinfo, marker_state& state) {
    std::vector<std::uint8_t>& marker = state.marker;
    std::exception_ptr& pending = state.pending;
    if (!cinfo->src) {
        try {
            BOOST_THROW_EXCEPTION(errors::unexpected());
        } catch (...) {
            pending = std::current_exception();
        }
        return FALSE;
    }
    std::uint8_t hi = 0, lo = 0;
    if (!next_byte(cinfo, &hi) || !next_byte(cinfo, &lo))
        return FALSE;
    const unsigned length = hi * 256u + lo;
    if (length > 2) {
        try {
            marker.resize(length - 2);
        } catch (...) {
            pending = std::current_exception();
            return FALSE;
        }
        for (unsigned i = 0; i < length - 2; ++i)
            if (!next_byte(cinfo, &marker[i]))
                return FALSE;
        try {
            image_exif::parse_image_properties(marker, state.orientation);
        } catch (...) {
            pending = std::current_exception();
            return FALSE;
        }
    }
    return TRUE;
}

boolean jpeg_app_marker(j_decompress_ptr cinfo) {
    marker_state* state = static_cast<marker_state*>(cinfo->client_data);
    if (!state)
        return FALSE;
    return jpeg_read_app(cinfo, *state);
}

} // namespace

struct jpeg_reader::impl {
    boost::shared_ptr<std::FILE> file;
    std::unique_ptr<jpeg_decompress_struct, void (*)(jpeg_decompress_struct*)> cinfo{
        nullptr, [](jpeg_decompress_struct* c) {
            jpeg_destroy_decompress(c);
            delete c;
        }};
    error_manager err;
    marker_state state;

    jpeg_decompress_struct* c() { return cinfo.get(); }

    void rethrow_pending() {
        if (state.pending) {
            std::exception_ptr p = state.pending;
            state.pending = nullptr;
            std::rethrow_exception(p);
        }
    }

    // Error manager, client data and decompressor; libjpeg's fatal errors
    // here and below end in corvane::errors::error.
    void create() {
        jpeg_std_error(&err.pub);
        err.pub.error_exit = reader_error_exit;
        err.pub.output_message = reader_output_message;
        err.libjpeg_emit = err.pub.emit_message;
        err.pub.emit_message = jpeg_emit_message;
        err.data_ended = false;
        // Value-initialised so that destroying a half-made decompressor is
        // safe.
        cinfo.reset(new jpeg_decompress_struct());
        cinfo->err = &err.pub;
        cinfo->client_data = &state;
        if (!guarded_create(c(), &err))
            throw_libjpeg_failure();
        // Progressive files keep every coefficient of the photo in memory
        // while decoding: two bytes for each of three full-size components
        // at the pixel limit, plus working room. libjpeg fails beyond this.
        c()->mem->max_memory_to_use = static_cast<long>(6 * max_photo_pixels + (64 << 20));
    }

    // Refuses what cannot be decoded before libjpeg or the caller allocate
    // anything for the pixels.
    void check_decodable() {
        const jpeg_decompress_struct* d = c();
        if (!within_pixel_limit({d->image_width, d->image_height}))
            io_error("[jpeg_reader::apply] : image too large (" + std::to_string(d->image_width) +
                         " x " + std::to_string(d->image_height) + " pixels)",
                     photo_refusal::unsupported);
        if (d->data_precision != 8)
            io_error("[jpeg_reader::apply] : this image file is not supported",
                     photo_refusal::unsupported);
        if (d->out_color_space != JCS_RGB || d->output_components != 3)
            io_error("[jpeg_reader::apply] : input view type does not match the image file",
                     photo_refusal::colour_space);
    }
};

jpeg_reader::jpeg_reader(const boost::shared_ptr<std::FILE>& file) : impl_(new impl) {
    log_trace.line("[jpeg_reader::jpeg_reader]");
    // libjpeg would read from a null stream without looking.
    if (!file || !file.get())
        BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    impl_->file = file;
    impl_->create();
    if (!guarded_stdio_src(impl_->c(), &impl_->err, file.get()))
        throw_libjpeg_failure();
    postConstruct();
}

jpeg_reader::jpeg_reader(const unsigned char* data, unsigned long size) : impl_(new impl) {
    log_trace.line("[jpeg_reader::jpeg_reader]");
    impl_->create();
    if (!guarded_mem_src(impl_->c(), &impl_->err, data, size))
        throw_libjpeg_failure();
    postConstruct();
}

// The decompressor goes first (impl member order), then the stream closes.
jpeg_reader::~jpeg_reader() = default;

// Data that does not even start as a JPEG, or is empty, is no photo at all;
// anything else that stops the header is a damaged one.
static photo_refusal header_refusal(int msg_code) {
    return msg_code == JERR_NO_SOI || msg_code == JERR_INPUT_EMPTY ? photo_refusal::not_jpeg
                                                                   : photo_refusal::damaged;
}

void jpeg_reader::postConstruct() {
    try {
        read_header();
    } catch (const boost::exception& e) {
        attach_refusal(e, header_refusal(impl_->err.pub.msg_code));
        throw;
    }
}

void jpeg_reader::read_header() {
    const int codes[] = {0xE1, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
                         0xE9, 0xEA, 0xEB, 0xEC, 0xEF};
    for (int code : codes)
        if (!guarded_set_marker(impl_->c(), &impl_->err, code, jpeg_app_marker))
            throw_libjpeg_failure();
    int result = 0;
    const bool ok = guarded_read_header(impl_->c(), &impl_->err, &result);
    impl_->rethrow_pending();
    if (!ok)
        throw_libjpeg_failure();
    if (result != JPEG_HEADER_OK) {
        log_warning.line("[jpeg_reader] : invalid jpeg image (header not found)");
        CORVANE_THROW_CALL(errors::error(), result, "jpeg_read_header");
    }
    log_trace.line("[jpeg_reader] : jpeg header found");
    // Greyscale photos are decoded to RGB (libjpeg repeats the grey value);
    // four-component photos keep their colour space and are refused when
    // decoded.
    if (impl_->c()->jpeg_color_space == JCS_GRAYSCALE)
        impl_->c()->out_color_space = JCS_RGB;
    if (!guarded_calc_output(impl_->c(), &impl_->err))
        throw_libjpeg_failure();
}

void jpeg_reader::set_scale(unsigned int numerator, unsigned int denominator) {
    impl_->c()->scale_num = numerator;
    impl_->c()->scale_denom = denominator;
    if (!guarded_calc_output(impl_->c(), &impl_->err))
        throw_libjpeg_failure();
}

jpeg_dimensions jpeg_reader::header_dimensions() const {
    return {impl_->cinfo->image_width, impl_->cinfo->image_height};
}

jpeg_dimensions jpeg_reader::output_dimensions() const {
    return {impl_->cinfo->output_width, impl_->cinfo->output_height};
}

jpeg_dimensions jpeg_reader::oriented_dimensions(int orientation) const {
    if (orientation == -1)
        orientation = impl_->state.orientation;
    const jpeg_dimensions out = output_dimensions();
    if (orientation >= 5 && orientation <= 8)
        return {out.second, out.first};
    return out;
}

int jpeg_reader::orientation() const { return impl_->state.orientation; }

template <class View>
void jpeg_reader::decode_into(const View& view) {
    impl_->check_decodable();
    try {
        decode_rows(view);
    } catch (const boost::exception& e) {
        attach_refusal(e, photo_refusal::damaged);
        throw;
    }
}

template <class View>
void jpeg_reader::decode_rows(const View& view) {
    jpeg_decompress_struct* c = impl_->c();
    if (static_cast<std::uint64_t>(view.width()) != c->output_width ||
        static_cast<std::uint64_t>(view.height()) != c->output_height)
        io_error("[jpeg_reader::apply] : input view dimensions do not match the image file");
    if (!guarded_start(c, &impl_->err)) throw_libjpeg_failure();

    const auto started = std::chrono::steady_clock::now();
    std::vector<JSAMPLE> row(static_cast<std::size_t>(c->output_width) * 3);
    const std::ptrdiff_t width = view.width();
    for (std::ptrdiff_t y = 0; y < view.height(); ++y) {
        JDIMENSION lines = 0;
        if (!guarded_read_row(c, &impl_->err, row.data(), &lines))
            throw_libjpeg_failure();
        if (lines != 1 || impl_->err.data_ended)
            io_error("[jpeg_reader::apply] : fail to read JPEG file");
        auto out = view.row_begin(y);
        const JSAMPLE* in = row.data();
        for (std::ptrdiff_t x = 0; x < width; ++x, in += 3)
            out[x] = bg::rgb8_pixel_t(in[0], in[1], in[2]);
    }
    if (!guarded_finish(c, &impl_->err))
        throw_libjpeg_failure();
    if (impl_->err.data_ended)
        io_error("[jpeg_reader::apply] : fail to read JPEG file");
    if (!log_trace.is_null()) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        log_trace.line("[jpeg_reader::apply] time ", took.count(), "s wall");
    }
}

void jpeg_reader::apply(const bg::rgb8_view_t& view) { decode_into(view); }

void jpeg_reader::apply(const bg::rgb8_step_view_t& view) { decode_into(view); }

void jpeg_reader::apply(bg::rgb8_image_t& image, int orientation) {
    if (orientation == -1)
        orientation = impl_->state.orientation;
    if (orientation < 2 || orientation > 8)
        orientation = 1;
    impl_->check_decodable();
    const jpeg_dimensions out = output_dimensions();
    const std::ptrdiff_t W = out.first, H = out.second;
    const bool turned = orientation >= 5;
    const std::ptrdiff_t iw = turned ? H : W, ih = turned ? W : H;
    if (image.width() != iw || image.height() != ih)
        image.recreate(iw, ih);
    if (W == 0 || H == 0) {
        decode_into(bg::view(image));
        return;
    }
    auto whole = bg::view(image);
    bg::rgb8_pixel_t* base = &whole(0, 0);
    auto at = [base](std::ptrdiff_t bytes) {
        return reinterpret_cast<bg::rgb8_pixel_t*>(reinterpret_cast<std::uint8_t*>(base) + bytes);
    };
    const std::ptrdiff_t R = whole.pixels().row_size();
    const bg::point_t size(W, H);
    auto packed = [&](std::ptrdiff_t start, std::ptrdiff_t row_step) {
        return bg::rgb8_view_t(size, bg::rgb8_loc_t(at(start), row_step));
    };
    auto stepped = [&](std::ptrdiff_t start, std::ptrdiff_t pixel_step, std::ptrdiff_t row_step) {
        return bg::rgb8_step_view_t(
            size, bg::rgb8_step_loc_t(bg::rgb8_step_ptr_t(at(start), pixel_step), row_step));
    };
    switch (orientation) {
    case 2:
        decode_into(stepped(3 * (W - 1), -3, R));
        break;
    case 3:
        decode_into(stepped((H - 1) * R + 3 * (W - 1), -3, -R));
        break;
    case 4:
        decode_into(packed((H - 1) * R, -R));
        break;
    case 5:
        decode_into(stepped(0, R, 3));
        break;
    case 6:
        decode_into(stepped(3 * (H - 1), R, -3));
        break;
    case 7:
        decode_into(stepped((W - 1) * R + 3 * (H - 1), -R, -3));
        break;
    case 8:
        decode_into(stepped((W - 1) * R, -R, 3));
        break;
    default:
        decode_into(whole);
        break;
    }
}

} // namespace gil
} // namespace image
} // namespace corvane
