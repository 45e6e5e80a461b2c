// The motion table and the motions behind it. The order of every expression
// below is fixed on purpose: transforms must agree to the last bit between
// runs and builds.
#include "corvane/slideshow2/ken_burns.h"

#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include <cstdlib>
#include <stdexcept>

namespace corvane {
namespace media {
namespace slideshow2 {

// The table creates motions without sizes, so this must run before a transform is asked for. The
// picture sides must not be zero, since the scales divide by them.
void ken_burns_impl::init(std::int32_t target_width, std::int32_t target_height,
                          std::int32_t picture_width, std::int32_t picture_height) {
    W = target_width;
    H = target_height;
    w = picture_width;
    h = picture_height;
}

// Gives the smallest scale at which the picture fills the frame. A picture relatively wider than
// the frame is fitted by height, otherwise by width. For a 1600x900 frame and a 4000x3000 picture,
// 1.33 is below 1.78, so the scale is 1600/4000 = 0.4 and the picture becomes 1600x1200.
double ken_burns_impl::cover_scale() const {
    const double tw = W, th = H, pw = w, ph = h;
    if (pw / ph > tw / th)
        return th / ph;
    return tw / pw;
}

// Splits the overflow evenly between opposite sides: the 1600x1200 picture in a 1600x900 frame
// gets offsets 0 and -150.
ken_burns_transform ken_burns_impl::centred_cover() const {
    const double tw = W, th = H, pw = w, ph = h;
    const double c = cover_scale();
    return ken_burns_transform(c, 0, 0, c, (tw - pw * c) * 0.5, (th - ph * c) * 0.5);
}

// ken_burns_static

std::string ken_burns_static::name() const { return "ken_burns_static"; }

ken_burns_transform ken_burns_static::start_transform() const {
    const double tw = W, th = H, pw = w, ph = h;
    // Makes the same choice as cover_scale(), equal ratios included, where both fit by width.
    const double c = (tw / th < pw / ph) ? th / ph : tw / pw;
    const double tx = (tw - pw * c) * 0.5;
    // A portrait picture hides only a third of its overflow above the frame, which keeps more of
    // its top in view. A 1000x2000 picture in a 1600x900 frame scales to 1600x3200, so ty is
    // -2300/3, about -767, where centring would give -1150.
    const double ty = (w < h) ? (th - c * ph) / 3 : (th - c * ph) * 0.5;
    return ken_burns_transform(c, 0, 0, c, tx, ty);
}

ken_burns_transform ken_burns_static::end_transform() const { return start_transform(); }

// Landscape zoom-outs: a start anchor at `zoom` times the cover scale, moving
// to the centred cover.

namespace {

// Tells which edge or corner of the enlarged picture lines up with the frame at the start.
enum class anchor { lr, rl, tb, bt, center, diag_tl, diag_tr, diag_bl, diag_br };

// The motions differ only in their start; they share the centred cover as their end. With a zoom
// of at least 1 the offsets stay between the frame size minus the scaled size and 0, so no part of
// the frame is left bare.
class ken_burns_landscape_zoom : public ken_burns_impl {
public:
    // The name is kept as a pointer, not copied, so it must outlive the motion; the macro below
    // passes string literals.
    ken_burns_landscape_zoom(anchor where, const char* name, double zoom)
        : where_(where), name_(name), zoom_(zoom) {}

    std::string name() const override { return name_; }

    ken_burns_transform start_transform() const override {
        const double tw = W, th = H, pw = w, ph = h;
        double S;
        // The centre motion multiplies by the zoom before dividing, while the others scale a
        // finished quotient. The two can round differently in the last bit, so they must not be
        // merged.
        if (where_ == anchor::center)
            S = (pw / ph > tw / th) ? (zoom_ * th) / ph : (zoom_ * tw) / pw;
        else
            S = zoom_ * cover_scale();
        double tx = 0, ty = 0;
        // An offset of 0 aligns the left or top edge, and frame minus scaled size aligns the right
        // or bottom one. With a 4000x3000 picture, a 1600x900 frame and zoom 1.1, S is 0.44 and
        // the picture 1760x1320: rl starts at (-160, -210) and diag_br at (-160, -420).
        switch (where_) {
        case anchor::lr:
            tx = 0;
            ty = (th - S * ph) * 0.5;
            break;
        case anchor::rl:
            tx = tw - S * pw;
            ty = (th - S * ph) * 0.5;
            break;
        case anchor::tb:
            tx = (tw - S * pw) * 0.5;
            ty = 0;
            break;
        case anchor::bt:
            tx = (tw - S * pw) * 0.5;
            ty = th - S * ph;
            break;
        case anchor::center:
            tx = (tw - pw * S) * 0.5;
            ty = (th - S * ph) * 0.5;
            break;
        // Both offsets stay at the 0 they were set to above.
        case anchor::diag_tl:
            break;
        case anchor::diag_tr:
            tx = tw - S * pw;
            break;
        case anchor::diag_bl:
            ty = th - S * ph;
            break;
        case anchor::diag_br:
            tx = tw - S * pw;
            ty = th - S * ph;
            break;
        }
        return ken_burns_transform(S, 0, 0, S, tx, ty);
    }

    ken_burns_transform end_transform() const override { return centred_cover(); }

private:
    anchor where_;
    const char* name_;
    double zoom_;
};

// Portrait pictures: travel down (top_bottom) or up (bottom_top) the picture.
// In a landscape frame the margins say how much of the top and the bottom
// stays outside the frame at either end.
class ken_burns_portrait_zoom : public ken_burns_impl {
public:
    ken_burns_portrait_zoom(bool top_bottom, double zoom, double top_margin, double bottom_margin)
        : top_bottom_(top_bottom), zoom_(zoom), top_margin_(top_margin),
          bottom_margin_(bottom_margin) {}

    std::string name() const override {
        return top_bottom_ ? "ken_burns_portrait_top_bottom_zoom_out"
                           : "ken_burns_portrait_bottom_top_zoom_out";
    }

    ken_burns_transform start_transform() const override {
        const double tw = W, th = H, pw = w, ph = h;
        // In a portrait frame the margins are ignored and the picture's top or bottom edge sits on
        // the frame's. A square frame takes the path below.
        if (W < H) {
            const double c = cover_scale();
            if (top_bottom_) {
                const double S = zoom_ * c;
                return ken_burns_transform(S, 0, 0, S, (tw - S * pw) * 0.5, 0);
            }
            const double S = c * zoom_;
            return ken_burns_transform(S, 0, 0, S, (tw - pw * S) * 0.5, th - S * ph);
        }
        const double S = (zoom_ * tw) / pw;
        const double tx = (tw - S * pw) * 0.5;
        // A 1000x2000 picture in a 1600x900 frame at zoom 1.1 becomes 1760x3520. With margins 0.1
        // and 0.3, travelling down starts at -352, hiding the top tenth; travelling up starts at
        // 900 - 2464 = -1564, hiding the bottom three tenths.
        const double ty = top_bottom_ ? ((-ph) * S) * top_margin_
                                      : th - (ph * S) * (1 - bottom_margin_);
        return ken_burns_transform(S, 0, 0, S, tx, ty);
    }

    // Ends at the opposite margin from the start, without the zoom. For the same picture the
    // height is 3200, so travelling down ends at 900 - 2240 = -1340 and travelling up at -320. In
    // a portrait frame both directions end centred.
    ken_burns_transform end_transform() const override {
        if (W < H)
            return centred_cover();
        const double tw = W, th = H, pw = w, ph = h;
        const double s = tw / pw;
        if (top_bottom_)
            return ken_burns_transform(s, 0, 0, s, 0, th - (ph * s) * (1 - bottom_margin_));
        return ken_burns_transform(s, 0, 0, s, (tw - pw * s) * 0.5, ((-ph) * s) * top_margin_);
    }

private:
    bool top_bottom_;
    double zoom_;
    double top_margin_;
    double bottom_margin_;
};

// Named classes so that every motion reports its own class name.
#define CORVANE_LANDSCAPE_MOTION(cls, where)                                        \
    class cls : public ken_burns_landscape_zoom {                                   \
    public:                                                                          \
        explicit cls(double zoom) : ken_burns_landscape_zoom(anchor::where, #cls, zoom) {} \
    };

} // namespace

CORVANE_LANDSCAPE_MOTION(ken_burns_landscape_lr_zoom_out, lr)
CORVANE_LANDSCAPE_MOTION(ken_burns_landscape_rl_zoom_out, rl)
CORVANE_LANDSCAPE_MOTION(ken_burns_landscape_tb_zoom_out, tb)
CORVANE_LANDSCAPE_MOTION(ken_burns_landscape_bt_zoom_out, bt)
CORVANE_LANDSCAPE_MOTION(ken_burns_landscape_center_zoom_out, center)
CORVANE_LANDSCAPE_MOTION(ken_burns_landscape_diag_tl_zoom_out, diag_tl)
CORVANE_LANDSCAPE_MOTION(ken_burns_landscape_diag_tr_zoom_out, diag_tr)
CORVANE_LANDSCAPE_MOTION(ken_burns_landscape_diag_bl_zoom_out, diag_bl)
CORVANE_LANDSCAPE_MOTION(ken_burns_landscape_diag_br_zoom_out, diag_br)
#undef CORVANE_LANDSCAPE_MOTION

class ken_burns_portrait_top_bottom_zoom_out : public ken_burns_portrait_zoom {
public:
    // p1 is the top margin and p2 the bottom one, as fractions of the picture height.
    ken_burns_portrait_top_bottom_zoom_out(double zoom, double p1, double p2)
        : ken_burns_portrait_zoom(true, zoom, p1, p2) {}
};

class ken_burns_portrait_bottom_top_zoom_out : public ken_burns_portrait_zoom {
public:
    ken_burns_portrait_bottom_top_zoom_out(double zoom, double p1, double p2)
        : ken_burns_portrait_zoom(false, zoom, p1, p2) {}
};

// ken_burns_face

ken_burns_face::ken_burns_face(std::int32_t zoom_out, double face_x, double face_y, double zoom)
    : zoom_out_(zoom_out), face_x_(face_x), face_y_(face_y), zoom_(zoom) {}

std::string ken_burns_face::name() const { return "ken_burns_face"; }

// Puts the face at half the frame's width and 0.4 of its height, then limits the offsets so that
// the picture still covers the frame. The face position is a fraction of the picture's size. With
// a 2400x1800 scaled picture, a 1600x900 frame and a face at (0.9, 0.5), tx is 800 - 2160 = -1360
// and is limited to -800, while ty = 360 - 900 = -540 stands.
ken_burns_transform ken_burns_face::face_transform() const {
    const double tw = W, th = H, pw = w, ph = h;
    const double S = cover_scale() * zoom_;
    double tx = 0.5 * tw - face_x_ * (pw * S);
    double ty = 0.4 * th - (ph * S) * face_y_;
    if (tw - pw * S > tx)
        tx = tw - pw * S;
    else if (tx > 0)
        tx = 0;
    if (ty < th - ph * S)
        ty = th - ph * S;
    else if (ty > 0)
        ty = 0;
    return ken_burns_transform(S, 0, 0, S, tx, ty);
}

// With zoom_out_ 1 the motion goes from the face to the centred cover, with 0 the other way.
// Another value gives the centred cover at both ends, so nothing moves.
ken_burns_transform ken_burns_face::start_transform() const {
    return zoom_out_ == 1 ? face_transform() : centred_cover();
}

ken_burns_transform ken_burns_face::end_transform() const {
    return zoom_out_ != 0 ? centred_cover() : face_transform();
}

// The table

namespace {

// The arguments are captured by value, so a row stays usable after build_effects() has returned.
// Each call of the function makes a new motion.
template <class T, class... Args>
std::function<ken_burns_ptr()> creator(Args... args) {
    return [=]() -> ken_burns_ptr { return boost::make_shared<T>(args...); };
}

// The second column is the orientation random_ken_burns_effect() matches. Row order counts too:
// that function picks by index, so moving or adding rows changes what a given random sequence
// selects.
std::vector<ken_burns_effect> build_effects() {
    const double zoom = 1.1;
    return {
        {"ls_lr_out", 0, creator<ken_burns_landscape_lr_zoom_out>(zoom)},
        {"ls_rl_out", 0, creator<ken_burns_landscape_rl_zoom_out>(zoom)},
        {"ls_tb_out", 0, creator<ken_burns_landscape_tb_zoom_out>(zoom)},
        {"ls_bt_out", 0, creator<ken_burns_landscape_bt_zoom_out>(zoom)},
        {"ls_center_out", 0, creator<ken_burns_landscape_center_zoom_out>(zoom)},
        {"ls_diag_tl_out", 0, creator<ken_burns_landscape_diag_tl_zoom_out>(zoom)},
        {"ls_diag_tr_out", 0, creator<ken_burns_landscape_diag_tr_zoom_out>(zoom)},
        {"ls_diag_bl_out", 0, creator<ken_burns_landscape_diag_bl_zoom_out>(zoom)},
        {"ls_diag_br_out", 0, creator<ken_burns_landscape_diag_br_zoom_out>(zoom)},
        {"pt_tb_out_1", 1, creator<ken_burns_portrait_top_bottom_zoom_out>(zoom, 0.1, 0.3)},
        {"pt_bt_out_1", 1, creator<ken_burns_portrait_bottom_top_zoom_out>(zoom, 0.1, 0.3)},
        {"pt_bt_out_2", 1, creator<ken_burns_portrait_bottom_top_zoom_out>(zoom, 0.15, 0.35)},
        {"static", 0, creator<ken_burns_static>()},
    };
}

} // namespace

const std::vector<ken_burns_effect>& ken_burns_effects() {
    // Built on the first call and kept for the rest of the run, so references to rows stay valid.
    static const std::vector<ken_burns_effect> effects = build_effects();
    return effects;
}

std::string random_ken_burns_effect(std::int32_t orientation) {
    // Only 0 and 1 have rows; anything else would never be accepted.
    if (orientation != 1)
        orientation = 0;
    const std::vector<ken_burns_effect>& effects = ken_burns_effects();
    // Draws again until a row fits. This ends only because both orientations have a row other than
    // "static"; of 13 rows, 9 suit orientation 0 and 3 suit orientation 1. The number of
    // std::rand() calls used therefore varies.
    for (;;) {
        const std::uint64_t r = static_cast<std::uint64_t>(std::rand());
        const ken_burns_effect& row = effects[r % effects.size()];
        if (row.orientation == orientation && row.name != "static")
            return row.name;
    }
}

// Expects a row name such as "ls_lr_out", not the class name that a motion's name() returns. The
// match is exact, and the new motion still needs init().
ken_burns_ptr create_ken_burns(const std::string& name) {
    for (const ken_burns_effect& row : ken_burns_effects())
        if (row.name == name)
            return row.create();
    BOOST_THROW_EXCEPTION(std::runtime_error("effect not found"));
}

} // namespace slideshow2
} // namespace media
} // namespace corvane
