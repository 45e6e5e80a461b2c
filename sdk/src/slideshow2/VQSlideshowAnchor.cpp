// Keeps the slideshow target non-empty while its sources are being added.
namespace corvane::media::slideshow2::detail {
void slideshow_anchor() {}
} // namespace corvane::media::slideshow2::detail
