// Keeps the media target non-empty while its sources are being added.
namespace corvane::media::detail {
void media_anchor() {}
} // namespace corvane::media::detail
