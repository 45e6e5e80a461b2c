// JPEG writer into memory and the scaled thumbnail writer; see
// corvane/image/jpeg_writer.h.
#include "corvane/image/jpeg_writer.h"

#include <corvane/errors.h>
#include <corvane/log.h>

#include <boost/make_shared.hpp>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace corvane {
namespace image {
namespace gil {

namespace {

struct writer_error {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void writer_output_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    log_error.line("[jpeg_reader][libjpeg] message : ", text);
}

// Leaves libjpeg by a jump: no exception may cross its C frames. The caller
// throws once it is back in its own frame.
void writer_error_exit(j_common_ptr cinfo) {
    log_error.line("[jpeg_reader][libjpeg] fatal error");
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<writer_error*>(cinfo->err)->jump, 1);
}

// The compressor and libjpeg's output buffer; both go on every way out.
struct compressor {
    jpeg_compress_struct cinfo;
    writer_error error;
    bool created = false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

struct compressor_deleter {
    void operator()(compressor* c) const {
        if (c->created) jpeg_destroy_compress(&c->cinfo);
        std::free(c->buffer);
        delete c;
    }
};

enum class compress_result { done, fatal_error, row_refused };

// Everything that may end in libjpeg's error exit. Only trivially
// destructible locals live here, so the jump skips no destructor.
compress_result compress(compressor* c, const boost::gil::rgb8c_view_t& view, int quality,
                         bool progressive, JSAMPLE* row) {
    if (setjmp(c->error.jump)) return compress_result::fatal_error;

    c->cinfo.err = jpeg_std_error(&c->error.pub);
    c->error.pub.error_exit = writer_error_exit;
    c->error.pub.output_message = writer_output_message;
    c->created = true;  // a create that fails half way leaves mem null, which destroy accepts
    jpeg_create_compress(&c->cinfo);

    // No buffer and a zero size: libjpeg allocates and grows its own.
    jpeg_mem_dest(&c->cinfo, &c->buffer, &c->size);
    c->cinfo.image_width = static_cast<JDIMENSION>(view.width());
    c->cinfo.image_height = static_cast<JDIMENSION>(view.height());
    c->cinfo.input_components = 3;
    c->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c->cinfo);
    jpeg_set_quality(&c->cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c->cinfo);
    jpeg_start_compress(&c->cinfo, TRUE);

    for (std::ptrdiff_t y = 0; y < view.height(); ++y) {
        JSAMPLE* out = row;
        for (auto it = view.row_begin(y), end = view.row_end(y); it != end; ++it) {
            *out++ = boost::gil::at_c<0>(*it);
            *out++ = boost::gil::at_c<1>(*it);
            *out++ = boost::gil::at_c<2>(*it);
        }
        JSAMPROW rows[1] = {row};
        if (jpeg_write_scanlines(&c->cinfo, rows, 1) != 1) return compress_result::row_refused;
    }
    jpeg_finish_compress(&c->cinfo);
    return compress_result::done;
}

}  // namespace

void jpeg_writer::write_image(const boost::gil::rgb8c_view_t& view, std::vector<unsigned char>& out,
                              int quality, bool progressive) {
    std::unique_ptr<compressor, compressor_deleter> c(new compressor());
    std::vector<JSAMPLE> row(static_cast<std::size_t>(view.width()) * 3 + 1);

    switch (compress(c.get(), view, quality, progressive, row.data())) {
        case compress_result::fatal_error:
            BOOST_THROW_EXCEPTION(corvane::errors::error());
        case compress_result::row_refused:
            io_error("write_image: fail to write file");
        case compress_result::done:
            break;
    }
    out.assign(c->buffer, c->buffer + c->size);
}

void jpeg_writer::io_error(const std::string& message) {
    log_warning.line(message);
    BOOST_THROW_EXCEPTION(corvane::errors::failure(message));
}

void save_scaled_jpeg(const photo_desc& source, photo_desc& destination, unsigned target,
                      int quality, fit_mode fit, const std::map<std::string, std::string>& options,
                      double blur) {
    boost::gil::rgb8_image_t image;
    {
        // Dropped before encoding, so its decoder is gone by then.
        read_photo reader;
        reader.open(source);
        reader.read_scaled(image, target, fit, blur);
    }

    const auto option = options.find("progressive");
    const bool progressive = option != options.end() && option->second == "1";
    const photo_bytes_ptr bytes = boost::make_shared<photo_bytes>();
    jpeg_writer::write_image(boost::gil::const_view(image), *bytes, quality, progressive);
    destination.set_data(bytes);
}

}  // namespace gil
}  // namespace image
}  // namespace corvane
