// Haar cascade face detection over OpenCV 4.
//
// The cascade comes as XML text. The current format is read straight from
// an in-memory FileStorage; the old format is left to OpenCV's file loader,
// which still converts it, through a temporary file.
#include "corvane/image/facedetect_backend.h"

#include <boost/filesystem.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class CustomCascadeClassifier : public cv::CascadeClassifier {
public:
    ~CustomCascadeClassifier() = default;

    // 0 when a cascade was loaded, -4 when the storage holds no element.
    // Throws (OpenCV's or a standard error) for anything else.
    int load_from_text(const std::string& xml) {
        cv::FileStorage storage(
            xml, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_XML);
        if (!storage.isOpened()) throw std::runtime_error("cascade storage not opened");
        const cv::FileNode node = storage.getFirstTopLevelNode();
        if (node.empty()) return -4;
        if (read(node)) return 0;
        storage.release();
        if (load_old_format(xml)) return 0;
        throw std::runtime_error("not a cascade");
    }

private:
    // OpenCV converts old-format cascades only when it loads them from a file.
    bool load_old_format(const std::string& xml) {
        namespace fs = boost::filesystem;
        const fs::path path =
            fs::temp_directory_path() / fs::unique_path("corvane-cascade-%%%%-%%%%-%%%%.xml");
        struct remover {
            fs::path path;
            ~remover() {
                boost::system::error_code ec;
                fs::remove(path, ec);
            }
        } cleanup{path};
        {
            std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
            out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
            if (!out) return false;
        }
        return load(path.string());
    }
};

}  // namespace

struct corvane_facedetect_context {
    std::string xml;
    // Guards the cascade: parsed once, then used by one detection at a time
    // (OpenCV's classifier keeps per-image state while it detects).
    std::mutex lock;
    bool parsed = false;
    int parse_result = 0;
    std::unique_ptr<CustomCascadeClassifier> cascade;
};

int corvane_facedetect_create(corvane_facedetect_context** context, const char* xml) {
    if (!context) return -1;
    try {
        std::unique_ptr<corvane_facedetect_context> made(new corvane_facedetect_context);
        if (xml) made->xml = xml;
        *context = made.release();
        return 0;
    } catch (...) {
        return -3;
    }
}

int corvane_facedetect_destroy(corvane_facedetect_context** context) {
    if (!context) return -1;
    delete *context;
    *context = nullptr;
    return 0;
}

int corvane_facedetect_detect(corvane_facedetect_context* context, unsigned char* pixels, int width,
                              int height, double* x, double* y) {
    if (!context) return -1;
    try {
        if (!pixels || width <= 0 || height <= 0) throw std::invalid_argument("no picture");
        cv::Mat grey(height, width, CV_8UC1, pixels, static_cast<std::size_t>(width));
        cv::equalizeHist(grey, grey);

        std::lock_guard<std::mutex> guard(context->lock);
        if (!context->parsed) {
            context->parsed = true;
            try {
                std::unique_ptr<CustomCascadeClassifier> cascade(new CustomCascadeClassifier);
                context->parse_result = cascade->load_from_text(context->xml);
                if (context->parse_result == 0) context->cascade = std::move(cascade);
            } catch (...) {
                context->parse_result = -3;
            }
        }
        if (context->parse_result != 0) return context->parse_result;

        std::vector<cv::Rect> faces;
        context->cascade->detectMultiScale(grey, faces, 1.1, 2, 0, cv::Size(10, 10), cv::Size());
        if (faces.empty()) return -2;
        // The first in OpenCV's order, not the largest.
        const cv::Rect& face = faces.front();
        if (x) *x = (face.x + 0.5 * face.width) / width;
        if (y) *y = (face.y + 0.5 * face.height) / height;
        return 0;
    } catch (...) {
        return -3;
    }
}
