// EXIF editor: builds an EXIF block with libexif and puts it into a JPEG
// through the section list (VQJpegData.h).
#include <corvane/image/exif_edit.h>

#include <corvane/file_utils.h>
#include <corvane/text_convert.h>

#include "VQJpegData.h"
#include "VQReplaceFile.h"

#include <libexif/exif-content.h>
#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-mem.h>
#include <libexif/exif-tag.h>

#include <codecvt>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <new>
#include <stdexcept>

namespace corvane {
namespace image {

namespace {

struct jpeg_data_deleter {
    void operator()(_JPEGData* list) const { jpeg_data_release(list); }
};
struct exif_data_deleter {
    void operator()(ExifData* exif) const { exif_data_unref(exif); }
};
struct exif_mem_deleter {
    void operator()(ExifMem* mem) const { exif_mem_unref(mem); }
};
struct exif_entry_deleter {
    void operator()(ExifEntry* entry) const { exif_entry_unref(entry); }
};

// "UNICODE" and its NUL: the character-code prefix of a UserComment.
const unsigned char unicode_comment_prefix[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};

// UTF-8 to UTF-16 code units; std::range_error for text that is not UTF-8.
// The standard converter alone lets a cut-off last sequence and encoded
// surrogates through, so the strict foundation check comes first.
std::u16string to_utf16(const std::string& text) {
    if (!text.empty() && corvane::from_utf8(text).empty())
        throw std::range_error("wstring_convert::from_bytes");
    std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> convert;
    return convert.from_bytes(text);
}

}  // namespace

class ExifEdit::Impl : private corvane::impl_base {
public:
    Impl() : exif_(exif_data_new(), exif_data_deleter()) {
        if (!exif_) throw std::bad_alloc();
    }

    void load(const std::string& path) {
        const FILEPtr file = vq_fopen(path, "rb");
        if (!file || !file.get()) throw std::runtime_error("Invalid file");
        const std::vector<unsigned char> bytes = read_file(file.get());
        // A read that stops early (a folder, an I/O error) must not pass for
        // a short photo.
        if (std::ferror(file.get())) throw std::runtime_error("Invalid file");
        if (bytes.empty()) return;
        load_bytes(bytes.data(), bytes.size());
    }

    void load(const unsigned char* bytes, int count) {
        load_bytes(bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
    }

    void setArtist(const std::string& text) { set_ascii(EXIF_TAG_ARTIST, text); }
    void setDescription(const std::string& text) { set_ascii(EXIF_TAG_IMAGE_DESCRIPTION, text); }

    void setComment(const std::string& text) {
        const std::u16string units = to_utf16(text);
        std::vector<unsigned char> bytes(unicode_comment_prefix, unicode_comment_prefix + 8);
        for (char16_t unit : units) {
            bytes.push_back(static_cast<unsigned char>(unit >> 8));
            bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        }
        set_entry(EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT, EXIF_FORMAT_UNDEFINED, bytes);
    }

    void setXPComment(const std::string& text) {
        set_entry(EXIF_IFD_0, EXIF_TAG_XP_COMMENT, EXIF_FORMAT_UNDEFINED, xp_bytes(text));
    }
    void setXPAuthor(const std::string& text) {
        set_entry(EXIF_IFD_0, EXIF_TAG_XP_AUTHOR, EXIF_FORMAT_BYTE, xp_bytes(text));
    }
    void setXPKeywords(const std::string& text) {
        set_entry(EXIF_IFD_0, EXIF_TAG_XP_KEYWORDS, EXIF_FORMAT_BYTE, xp_bytes(text));
    }

    std::vector<unsigned char> data() {
        std::vector<unsigned char> result;
        // A failed load leaves an empty list; serializing it would only give
        // a stray marker, never a photo.
        if (!jpeg_ || jpeg_->count == 0) return result;
        jpeg_data_replace_exif(jpeg_.get(), exif_.get());
        unsigned char* bytes = nullptr;
        std::uint32_t size = 0;
        jpeg_data_serialize(jpeg_.get(), &bytes, &size);
        if (bytes == nullptr) return result;
        std::unique_ptr<unsigned char, void (*)(void*)> owner(bytes, &std::free);
        result.assign(bytes, bytes + size);
        return result;
    }

    bool save(const std::string& path) {
        // Build everything before touching the file: an empty result means
        // there is nothing sound to write.
        const std::vector<unsigned char> bytes = data();
        if (bytes.empty()) return false;
        return replace_file_contents(path, bytes.data(), bytes.size());
    }

private:
    void load_bytes(const unsigned char* bytes, std::size_t size) {
        if (size > std::numeric_limits<unsigned>::max())
            throw std::runtime_error("Can't load jpeg");
        std::shared_ptr<_JPEGData> list(jpeg_data_from_buffer(bytes, static_cast<unsigned>(size)),
                                        jpeg_data_deleter());
        if (!list) throw std::bad_alloc();
        jpeg_ = list;
        if (jpeg_->count == 0) throw std::runtime_error("Can't load jpeg");
    }

    static std::vector<unsigned char> xp_bytes(const std::string& text) {
        const std::u16string units = to_utf16(text);
        std::vector<unsigned char> bytes;
        bytes.reserve(units.size() * 2);
        for (char16_t unit : units) {
            bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
            bytes.push_back(static_cast<unsigned char>(unit >> 8));
        }
        return bytes;
    }

    void set_ascii(ExifTag tag, const std::string& text) {
        set_entry(EXIF_IFD_0, tag, EXIF_FORMAT_ASCII,
                  std::vector<unsigned char>(text.begin(), text.end()));
    }

    // Puts one entry with `bytes` as its data (count = byte length) into the
    // IFD, replacing an entry of the same tag: libexif keeps one entry per tag
    // and would refuse a second one.
    void set_entry(ExifIfd ifd, ExifTag tag, ExifFormat format,
                   const std::vector<unsigned char>& bytes) {
        ExifContent* content = exif_->ifd[ifd];
        std::unique_ptr<ExifMem, exif_mem_deleter> mem(exif_mem_new_default());
        if (!mem) throw std::bad_alloc();
        std::unique_ptr<ExifEntry, exif_entry_deleter> entry(exif_entry_new_mem(mem.get()));
        if (!entry) throw std::bad_alloc();
        if (!bytes.empty()) {
            entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem.get(), bytes.size()));
            if (entry->data == nullptr) throw std::bad_alloc();
            std::memcpy(entry->data, bytes.data(), bytes.size());
        }
        entry->size = static_cast<unsigned int>(bytes.size());
        entry->components = bytes.size();
        entry->tag = tag;
        entry->format = format;

        if (ExifEntry* old = exif_content_get_entry(content, tag)) {
            exif_content_remove_entry(content, old);
        }
        exif_content_add_entry(content, entry.get());
        if (entry->parent != content) throw std::bad_alloc();
    }

    std::shared_ptr<_JPEGData> jpeg_;
    std::shared_ptr<ExifData> exif_;
};

ExifEdit::ExifEdit() : impl_(new Impl()) {}
ExifEdit::~ExifEdit() = default;

void ExifEdit::load(const std::string& path) {
    impl_->load(path);
}
void ExifEdit::load(const unsigned char* bytes, int count) {
    impl_->load(bytes, count);
}
void ExifEdit::setArtist(const std::string& text) {
    impl_->setArtist(text);
}
void ExifEdit::setDescription(const std::string& text) {
    impl_->setDescription(text);
}
void ExifEdit::setComment(const std::string& text) {
    impl_->setComment(text);
}
void ExifEdit::setXPComment(const std::string& text) {
    impl_->setXPComment(text);
}
void ExifEdit::setXPAuthor(const std::string& text) {
    impl_->setXPAuthor(text);
}
void ExifEdit::setXPKeywords(const std::string& text) {
    impl_->setXPKeywords(text);
}
std::vector<unsigned char> ExifEdit::data() {
    return impl_->data();
}
bool ExifEdit::save(const std::string& path) {
    return impl_->save(path);
}

}  // namespace image
}  // namespace corvane
