// Lossless JPEG rewrite: libjpeg reads the source's DCT coefficients and
// writes them into a fresh stream that carries only the segments the library
// writes itself (JFIF or Adobe header, tables, frame and scan headers).
#include <corvane/image/jpeg_rewrite.h>

#include <corvane/file_utils.h>

#include "VQReplaceFile.h"

#include <boost/shared_ptr.hpp>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include <jpeglib.h>

namespace corvane {
namespace image {

namespace {

// libjpeg leaves through error_exit; it jumps back to the one setjmp of
// transcode(), which only has trivially destructible locals, and the C++
// caller then throws.
struct rewrite_error {
    jpeg_error_mgr pub;
    std::jmp_buf* jump;
};

void rewrite_output_message(j_common_ptr cinfo) {
    // Warnings about damaged but readable data are formatted and dropped.
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
}

void rewrite_error_exit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(*reinterpret_cast<rewrite_error*>(cinfo->err)->jump, 1);
}

void init_error(rewrite_error& error) {
    jpeg_std_error(&error.pub);
    error.pub.error_exit = rewrite_error_exit;
    error.pub.output_message = rewrite_output_message;
    error.jump = nullptr;
}

// Library objects that were created (jpeg_create_*) and must be destroyed.
struct codec_state {
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    rewrite_error in_error;
    rewrite_error out_error;
    bool in_created = false;
    bool out_created = false;
    unsigned char* buffer = nullptr;  // libjpeg's output buffer (malloc)
    unsigned long size = 0;
};

struct codec_state_deleter {
    void operator()(codec_state* state) const {
        if (state->out_created) jpeg_destroy_compress(&state->out);
        if (state->in_created) jpeg_destroy_decompress(&state->in);
        std::free(state->buffer);
        delete state;
    }
};

// Reads the coefficients from `source` and writes them into memory. False
// after any library error; everything it made is owned by `state`.
bool transcode(codec_state* state, FILE* source) {
    std::jmp_buf jump;
    state->in_error.jump = &jump;
    state->out_error.jump = &jump;
    if (setjmp(jump)) return false;

    // A create that fails half way leaves mem null, which destroy accepts.
    state->in.err = &state->in_error.pub;
    state->in_created = true;
    jpeg_create_decompress(&state->in);
    state->out.err = &state->out_error.pub;
    state->out_created = true;
    jpeg_create_compress(&state->out);

    jpeg_stdio_src(&state->in, source);
    jpeg_read_header(&state->in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&state->in);
    // Only the parameters the coefficients need; the rest keeps libjpeg's
    // defaults (sequential, standard Huffman tables).
    jpeg_copy_critical_parameters(&state->in, &state->out);

    jpeg_mem_dest(&state->out, &state->buffer, &state->size);
    jpeg_write_coefficients(&state->out, coefficients);
    jpeg_finish_compress(&state->out);
    jpeg_finish_decompress(&state->in);
    return true;
}

}  // namespace

class JpegRewrite::Impl : private corvane::impl_base {
public:
    bool jpegRewrite(const std::string& source, const std::string& destination) {
        try {
            std::unique_ptr<codec_state, codec_state_deleter> state(new codec_state());
            init_error(state->in_error);
            init_error(state->out_error);
            {
                const FILEPtr file = vq_fopen(source, "rb");
                if (!file || !file.get()) throw std::runtime_error("Invalid file");
                if (!transcode(state.get(), file.get())) throw std::runtime_error("jpeg error");
            }
            // The source is closed and read in full before the destination is
            // touched, which also lets both be the same file.
            if (state->buffer == nullptr || state->size == 0)
                throw std::runtime_error("jpeg error");
            return replace_file_contents(destination, state->buffer, state->size);
        } catch (...) {
            return false;
        }
    }
};

JpegRewrite::JpegRewrite() : impl_(new Impl()) {}
JpegRewrite::~JpegRewrite() = default;

bool JpegRewrite::jpegRewrite(const std::string& source, const std::string& destination) {
    return impl_->jpegRewrite(source, destination);
}

}  // namespace image
}  // namespace corvane
