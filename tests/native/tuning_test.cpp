// The tuning window's model (tuning/): where the picture lies on the screen, the slider,
// what a drag sets, the history of changes and the pixel that the mask tests.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "tuning/history.h"
#include "tuning/layout.h"
#include "tuning/playback.h"
#include "tuning/pointing.h"
#include "tuning/tested_pixel.h"
#include "tuning/view.h"

namespace {

// Builds a view with a chosen zoom and pan. A zoom of 0 means fitted to the window, as the cases
// below use it. The pan is written straight into the fields, so hold_pan must come last, to bring
// it into the range that this zoom and window size allow.
TuningView zoomed(int32_t pw, int32_t ph, int32_t vw, int32_t vh, double zoom, double left,
                  double top) {
    TuningView v = make_view(pw, ph, vw, vh);
    v.zoom = zoom;
    v.left = left;
    v.top = top;
    hold_pan(&v);
    return v;
}

// Screen point -> picture point, for fitted and zoomed views; the screen edge of the
// pixel found lies at or left of the point and the next pixel's edge right of it.
struct PointCase {
    const char* what;
    int32_t pw, ph, vw, vh;
    double zoom, left, top;
    int x, y;
    // When this is false the test compares no position, so px and py are mere fillers in those
    // cases.
    bool inside;
    int32_t px, py;
};
// The numbers follow from the scale, the margin and the middle of the screen pixel. 640 x 360 in
// 800 x 600 stays at 1:1 with margins of 80 and 120, so x 719 is column 639. 100 x 50 in 450 x 300
// grows by 4, not 4.5, with margins of 25 and 50, so x 424 gives 399 / 4 = 99. At a quarter, x 799
// gives 799.5 * 4 = 3198, and y 539, below a margin of 30, gives 509.5 * 4 = 2038.
const PointCase kPoints[] = {
    { "1:1 fits, centred: top left",   640, 360, 800, 600, 0, 0, 0,     80, 120, true,    0,   0 },
    { "1:1 fits, last pixel",          640, 360, 800, 600, 0, 0, 0,    719, 479, true,  639, 359 },
    { "1:1 fits, beside the picture",  640, 360, 800, 600, 0, 0, 0,    720, 300, false,   0,   0 },
    { "1:1 fits, above the picture",   640, 360, 800, 600, 0, 0, 0,    300, 119, false,   0,   0 },
    { "one pixel fitted up to 600",      1,   1, 800, 600, 0, 0, 0,    699, 599, true,    0,   0 },
    { "one pixel, beside it",            1,   1, 800, 600, 0, 0, 0,     99, 300, false,   0,   0 },
    { "fitted up by a whole factor",   100,  50, 450, 300, 0, 0, 0,    424, 249, true,   99,  49 },
    { "zoomed, smaller than the view",  64,  48, 800, 600, 4, 0, 0,    272, 204, true,    0,   0 },
    { "zoomed, smaller, left of it",    64,  48, 800, 600, 4, 0, 0,    271, 204, false,   0,   0 },
    { "fitted at half",               1920,1080, 960, 540, 0, 0, 0,    959, 539, true, 1919,1079 },
    { "fitted at half, middle",       1920,1080, 960, 540, 0, 0, 0,    480, 270, true,  961, 541 },
    { "zoom 4, panned",                640, 360, 400, 200, 4, 100, 50,   9,   3, true,  102,  50 },
    { "zoom 1/4, centred down",       3840,2160, 800, 600, 0.25, 0, 0, 799, 539, true, 3198,2038 },
    { "outside the view",              640, 360, 800, 600, 0, 0, 0,     -1,   0, false,   0,   0 },
};

TEST(TuningView, ScreenPointsToPicturePoints) {
    for (const PointCase& c : kPoints) {
        SCOPED_TRACE(c.what);
        const TuningView v = zoomed(c.pw, c.ph, c.vw, c.vh, c.zoom, c.left, c.top);
        // No case expects -7, so a to_picture that returns true without filling in the point fails
        // below.
        PicturePoint p{ -7, -7 };
        ASSERT_EQ(c.inside, to_picture(v, c.x, c.y, &p));
        if (!c.inside)
            continue;
        EXPECT_EQ(c.px, p.x);
        EXPECT_EQ(c.py, p.y);
        EXPECT_LE(screen_x(v, p.x), c.x);
        EXPECT_LE(screen_y(v, p.y), c.y);
        if (view_scale(v) >= 1) {   // below 1:1 several picture pixels share a screen pixel
            // For the last column this asks for the edge one past the picture: column 639 at 1:1
            // gives 640, whose edge is at 720, right of x 719.
            EXPECT_GT(screen_x(v, int64_t{ p.x } + 1), c.x);
            EXPECT_GT(screen_y(v, int64_t{ p.y } + 1), c.y);
        }
    }
}

TEST(TuningView, ZoomKeepsThePointUnderTheCursorAndHoldsThePan) {
    TuningView v = make_view(1920, 1080, 960, 540);   // fitted at half
    PicturePoint before;
    ASSERT_TRUE(to_picture(v, 300, 200, &before));
    // The same view goes through all the scales, in and back out, and each result is compared with
    // the fitted reading, so errors that add up from step to step would show.
    for (double scale : { 1.0, 4.0, 16.0, 2.0 }) {
        SCOPED_TRACE(scale);
        zoom_at(&v, scale, 300, 200);
        PicturePoint after;
        ASSERT_TRUE(to_picture(v, 300, 200, &after));
        // One pixel of slack is needed because the pan is rounded. At 4x the cursor lies 300.5 / 4
        // = 75.125 pixels into the view, and no whole pan puts exactly the same spot back there.
        EXPECT_NEAR(before.x, after.x, 1);
        EXPECT_NEAR(before.y, after.y, 1);
        EXPECT_EQ(v.left, double(int64_t(v.left)));   // whole pixels from 1:1 up
    }
    // Near the picture's end the pan is held: the view shows no room past the last pixel.
    zoom_at(&v, 0, 10, 10);
    zoom_at(&v, 8, 959, 539);
    // At 8x the window is 960 / 8 = 120 picture pixels wide. With a whole pan, column 1919 lies
    // under x 959 only when left is 1920 - 120 = 1800, the furthest it may go.
    PicturePoint corner;
    ASSERT_TRUE(to_picture(v, 959, 539, &corner));
    EXPECT_EQ(1919, corner.x);
    EXPECT_EQ(1079, corner.y);
    zoom_at(&v, 0, 10, 10);
    // Going back to fitted must drop the old pan as well as the zoom; 960 / 1920 gives the scale
    // of 0.5.
    EXPECT_EQ(0, v.left);
    EXPECT_EQ(0.5, view_scale(v));
    // The zoom's bounds and the powers of two.
    EXPECT_EQ(16, next_zoom(16, 1));
    EXPECT_EQ(1.0 / 16, next_zoom(1.0 / 16, -1));
    // A fitted scale need not be a power of two. From 0.6 a step goes to the nearest power on that
    // side, 1 or 0.5, and not to 1.2 or 0.3.
    EXPECT_EQ(1, next_zoom(0.6, 1));
    EXPECT_EQ(0.5, next_zoom(0.6, -1));
    EXPECT_EQ(4, next_zoom(2, 1));
}

TEST(TuningView, KeysZoomAboutTheMiddleAndPanningFollowsTheCursor) {
    TuningView v = make_view(640, 360, 640, 360);
    // The window now shows 160 x 90 picture pixels, so there is room to pan on all sides, which
    // the drag below needs.
    zoom_about_middle(&v, 4);
    PicturePoint middle;
    ASSERT_TRUE(to_picture(v, 320, 180, &middle));
    EXPECT_NEAR(320, middle.x, 1);
    EXPECT_NEAR(180, middle.y, 1);
    // pan_view takes the pan as it was when the drag began and the cursor's whole way since then,
    // so these two are kept and handed to both calls.
    const double left = v.left, top = v.top;
    pan_view(&v, left, top, 40, -20);   // the cursor went right and up by 10 x 5 pixels
    EXPECT_EQ(left - 10, v.left);
    EXPECT_EQ(top + 5, v.top);
    // Counted from the same start as the call before, not from where that one left the view. So
    // long a way right and down is held at the picture's first column and row.
    pan_view(&v, left, top, 100000, 100000);
    EXPECT_EQ(0, v.left);
    EXPECT_EQ(0, v.top);
    resize_view(&v, 2560, 1440);   // the whole picture fits at 4x: no pan left
    EXPECT_EQ(0, v.left);
}

TEST(TuningView, SliderFramesAndSpans) {
    const int32_t w = 540;   // a track of 512 pixels
    ASSERT_EQ(512, slider_track_width(w));
    // The ends and middle of an ordinary clip, a clip of one frame, where there is no distance to
    // divide the track by, and one with far more frames than the track has pixels. There many
    // frames share a pixel, so the last frame is tried, which must still be reachable.
    struct { int32_t length, frame; } thumbs[] = { { 30, 0 }, { 30, 29 }, { 30, 15 },
                                                   { 1, 0 }, { 100000, 99999 } };
    for (auto t : thumbs) {
        SCOPED_TRACE(t.frame);
        const int x = slider_thumb_x(w, t.length, t.frame);
        // slider_thumb_x gives the thumb's left edge, while slider_frame_at takes the cursor's
        // position, which belongs at the thumb's middle. Hence the half width.
        EXPECT_EQ(t.frame, slider_frame_at(w, t.length, x + kThumbWidth / 2));
    }
    // A cursor dragged off either end of the track gives the first or the last frame, not one
    // outside the clip.
    EXPECT_EQ(0, slider_frame_at(w, 30, -100));
    EXPECT_EQ(29, slider_frame_at(w, 30, 10000));
    EXPECT_EQ(0, slider_frame_at(w, 1, 300));
    // A range: from the first frame's thumb to the last one's, held to the clip.
    const SliderSpan s = slider_span(w, 30, 25, 10);
    // The range was given as 25 to 10; the span must come out in order, with frame 10 on the left.
    EXPECT_EQ(slider_thumb_x(w, 30, 10), s.x0);
    EXPECT_EQ(slider_thumb_x(w, 30, 25) + kThumbWidth, s.x1);
    const SliderSpan past = slider_span(w, 30, 20, 1000);
    EXPECT_EQ(slider_thumb_x(w, 30, 29) + kThumbWidth, past.x1);
    // A range wholly outside the clip (frames 0 to 29) gives a span without width. If its ends
    // were just held to the clip, frame 29 or frame 0 would be marked though it is not in the
    // range.
    EXPECT_LE(slider_span(w, 30, 30, 40).x1, slider_span(w, 30, 30, 40).x0);
    EXPECT_LE(slider_span(w, 30, -5, -1).x1, slider_span(w, 30, -5, -1).x0);
}

// Settings with the given frame ranges and a fixed geometry that the tests' numbers rest on: an
// area of 100 x 100 at (100, 50), copied to (300, 200), so 200 to the right and 150 down.
CopySettings ranges(int32_t src0, int32_t src1, int32_t dst0, int32_t dst1) {
    CopySettings s{};
    s.src_start = src0;
    s.src_end = src1;
    s.dst_start = dst0;
    s.dst_end = dst1;
    s.area_left = 100;
    s.area_top = 50;
    s.area_right = 200;
    s.area_bottom = 150;
    s.dst_left = 300;
    s.dst_top = 200;
    return s;
}

// Compares bytes, so a field added to the settings is covered without a change here. Any padding
// counts too, which is why the settings start out zeroed in ranges() and are then copied.
bool same(const CopySettings& a, const CopySettings& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

TEST(TuningPointing, OutlinesAreHitAtEdgesCornersAndInside) {
    const TuningView v = make_view(640, 360, 640, 360);   // 1:1
    const PictureRect r{ 100, 50, 200, 150 };
    // An edge can be caught from a few pixels off: 97 and 203 lie 3 outside the area's 100 to 200
    // and still hit, while x 90 and y 160 lie 10 outside and miss. A corner is the bits of its two
    // edges together.
    struct { int x, y, hit; } cases[] = {
        { 150, 100, HIT_INSIDE }, { 100, 100, HIT_LEFT }, { 97, 100, HIT_LEFT },
        { 203, 100, HIT_RIGHT }, { 150, 50, HIT_TOP }, { 150, 152, HIT_BOTTOM },
        { 101, 51, HIT_LEFT | HIT_TOP }, { 200, 150, HIT_RIGHT | HIT_BOTTOM },
        { 90, 100, HIT_NONE }, { 150, 160, HIT_NONE },
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(c.hit, hit_test(v, r, c.x, c.y));
    }
    // The point lies right on the left edge, but a rectangle whose left and right are equal has
    // nothing to grab.
    EXPECT_EQ(HIT_NONE, hit_test(v, PictureRect{ 5, 5, 5, 9 }, 5, 6));   // empty
}

TEST(TuningPointing, DragsSetTheFieldsTheyMove) {
    // At 1:1 with no margins, screen and picture coordinates are the same, so the cursor positions
    // below can be read as picture pixels.
    const TuningView v = make_view(640, 360, 640, 360);
    const CopySettings s = ranges(0, 9, 20, 29);
    CopySettings out;
    // A new area, dragged right to left and past the picture's edge.
    Pointing d = begin_pointing(v, s, SOURCE_FRAME, 400, 300);
    ASSERT_EQ(DRAG_AREA, d.kind);
    // A stop on the way, outside the picture. It must leave no trace: the result depends on where
    // the drag began and where the cursor was last.
    drag_pointing(&d, v, 1000, 10);
    drag_pointing(&d, v, 350, 320);
    ASSERT_TRUE(finish_pointing(d, s, &out));
    EXPECT_EQ(350, out.area_left);
    EXPECT_EQ(300, out.area_top);
    // The pixels under both ends belong to the area, and right and bottom lie one past the last
    // pixel: columns 350 to 400 give 401, rows 300 to 320 give 321.
    EXPECT_EQ(401, out.area_right);
    EXPECT_EQ(321, out.area_bottom);
    // A click draws nothing.
    d = begin_pointing(v, s, SOURCE_FRAME, 400, 300);
    EXPECT_FALSE(finish_pointing(d, s, &out));
    // The right edge of the area, dragged past its left edge, stops one pixel short.
    d = begin_pointing(v, s, SOURCE_FRAME, 200, 100);
    ASSERT_EQ(DRAG_RESIZE_AREA, d.kind);
    drag_pointing(&d, v, 20, 100);
    ASSERT_TRUE(finish_pointing(d, s, &out));
    EXPECT_EQ(101, out.area_right);
    EXPECT_EQ(100, out.area_left);
    // A corner moves two edges; the others keep the block's values.
    d = begin_pointing(v, s, SOURCE_FRAME, 100, 50);
    drag_pointing(&d, v, 80, 40);
    ASSERT_TRUE(finish_pointing(d, s, &out));
    EXPECT_EQ(80, out.area_left);
    EXPECT_EQ(40, out.area_top);
    EXPECT_EQ(200, out.area_right);
    EXPECT_EQ(150, out.area_bottom);
    // The destination moves with the point grabbed, held inside the picture.
    d = begin_pointing(v, s, DESTINATION_FRAME, 310, 210);
    // The block was grabbed 10 pixels right of and below its corner at (300, 200). With the cursor
    // at (5, 5) the corner would land on (-5, -5), so it is held at 0.
    ASSERT_EQ(DRAG_DESTINATION, d.kind);
    drag_pointing(&d, v, 5, 5);
    ASSERT_TRUE(finish_pointing(d, s, &out));
    EXPECT_EQ(0, out.dst_left);
    EXPECT_EQ(0, out.dst_top);
    // Moving the destination leaves the source area alone.
    EXPECT_EQ(s.area_right, out.area_right);
    // Put back where it was, it changes nothing; outside it, or on another frame, no drag.
    d = begin_pointing(v, s, DESTINATION_FRAME, 310, 210);
    drag_pointing(&d, v, 310, 210);
    EXPECT_FALSE(finish_pointing(d, s, &out));
    EXPECT_EQ(DRAG_NONE, begin_pointing(v, s, DESTINATION_FRAME, 290, 210).kind);
    EXPECT_EQ(DRAG_NONE, begin_pointing(v, s, OTHER_FRAME, 310, 210).kind);
}

TEST(TuningPointing, ResizingOnASmallerClipKeepsTheEdgesNotMoved) {
    // A block for 1920 x 1080 on a 640 x 360 proxy: the area reaches past the picture.
    const TuningView v = make_view(640, 360, 640, 360);
    CopySettings s = ranges(0, 9, 20, 29);
    s.area_right = 1500;
    s.area_bottom = 1000;
    // y 200 is beside the left edge only because the area now reaches down to 1000; the grab is
    // far from the top and bottom edges, so a single edge is caught.
    Pointing d = begin_pointing(v, s, SOURCE_FRAME, 100, 200);
    ASSERT_EQ(DRAG_RESIZE_AREA, d.kind);
    ASSERT_EQ(HIT_LEFT, d.edges);
    drag_pointing(&d, v, 60, 200);
    CopySettings out;
    ASSERT_TRUE(finish_pointing(d, s, &out));
    EXPECT_EQ(60, out.area_left);
    // Holding the whole rectangle to the proxy's picture would cut these to 640 and 360 and spoil
    // the block for the full-size clip. Just the dragged edge may change.
    EXPECT_EQ(1500, out.area_right);
    EXPECT_EQ(1000, out.area_bottom);
}

// Settings that differ in y_range, which serves as a label: it tells which step of the history
// came back. The partner is a second field that can change in the same step.
CopySettings with_y(int32_t y, int32_t partner = 0) {
    CopySettings s = ranges(0, 9, 20, 29);
    s.y_range = y;
    s.cb_range = partner;
    return s;
}

TEST(TuningHistory, UndoAndRedoEveryStep) {
    History h;
    history_start(&h, with_y(0));
    EXPECT_FALSE(history_record(&h, with_y(0)));   // no change, no step
    CopySettings to;
    EXPECT_FALSE(history_undo(&h, &to));
    // All 150 steps are undone below, so this test needs kHistorySteps to be at least 150.
    for (int i = 1; i <= 150; ++i)
        ASSERT_TRUE(history_record(&h, with_y(i)));
    // An undo hands back the settings from before the step: the first gives 149, the last the 0
    // that the history started with.
    for (int i = 149; i >= 0; --i) {
        ASSERT_TRUE(history_undo(&h, &to)) << i;
        ASSERT_TRUE(same(with_y(i), to)) << i;
    }
    EXPECT_FALSE(history_undo(&h, &to));
    for (int i = 1; i <= 150; ++i) {
        ASSERT_TRUE(history_redo(&h, &to)) << i;
        ASSERT_TRUE(same(with_y(i), to)) << i;
    }
    EXPECT_FALSE(history_redo(&h, &to));
    // A new change after undo drops what could be done again.
    history_undo(&h, &to);
    history_undo(&h, &to);
    ASSERT_TRUE(history_record(&h, with_y(500)));
    EXPECT_FALSE(history_redo(&h, &to));
    // The two undos led from 150 to 148, and 500 was recorded on top of that, so 148 comes back
    // and not 149.
    ASSERT_TRUE(history_undo(&h, &to));
    EXPECT_TRUE(same(with_y(148), to));
}

TEST(TuningHistory, KeepsTheNewestStepsOnly) {
    History h;
    history_start(&h, with_y(0));
    // 30 steps more than are kept, so the 30 oldest must go, and with them the way back to the
    // starting settings.
    const int n = int(kHistorySteps) + 30;
    for (int i = 1; i <= n; ++i)
        history_record(&h, with_y(i));
    CopySettings to;
    int undone = 0;
    // The undo that fails must leave the settings untouched, as the check below reads what the
    // last successful one gave: n - kHistorySteps, which is 30.
    while (history_undo(&h, &to))
        ++undone;
    EXPECT_EQ(int(kHistorySteps), undone);
    EXPECT_TRUE(same(with_y(n - int(kHistorySteps)), to));
}

TEST(TuningHistory, TypingIntoOneFieldIsOneStep) {
    // The history tells fields apart by these numbers. A change recorded without one, like the
    // pick below, is a step of its own.
    const uintptr_t y_field = 1, cb_field = 2;
    History h;
    history_start(&h, with_y(40));
    CopySettings pick = with_y(40);
    pick.y_value = 99;
    history_record(&h, pick);                         // Ctrl+click
    CopySettings typed = pick;
    typed.y_range = 2;
    history_record(&h, typed, y_field);               // "2"
    typed.y_range = 20;
    typed.cb_range = 20;                              // the rule moved a partner along
    // Joined to the step before because the field is the same, even though cb_range changed as
    // well. The step now leads from the pick straight to 20, without the 2 in between.
    history_record(&h, typed, y_field);               // "20"
    CopySettings to;
    ASSERT_TRUE(history_undo(&h, &to));
    EXPECT_TRUE(same(pick, to)) << "the typed 20 and its partner go back together";
    ASSERT_TRUE(history_undo(&h, &to));
    EXPECT_TRUE(same(with_y(40), to)) << "then the pick";
    // The first redo brings back the pick, the second the typed values with the partner.
    ASSERT_TRUE(history_redo(&h, &to));
    ASSERT_TRUE(history_redo(&h, &to));
    EXPECT_TRUE(same(typed, to));
    // Leaving the field, or another field, starts a step of its own.
    CopySettings again = typed;
    again.y_range = 7;
    // Without this call the 7 would join the step that typed 20, since the field is the same, and
    // the second undo below would not stop at the typed settings.
    history_end_typing(&h);
    history_record(&h, again, y_field);
    CopySettings other = again;
    other.cb_range = 3;
    history_record(&h, other, cb_field);
    ASSERT_TRUE(history_undo(&h, &to));
    EXPECT_TRUE(same(again, to));
    ASSERT_TRUE(history_undo(&h, &to));
    EXPECT_TRUE(same(typed, to));
    // Typed back to what it held, the step goes.
    history_start(&h, with_y(40));
    history_record(&h, with_y(4), y_field);
    history_record(&h, with_y(40), y_field);
    // With 40 typed back in, the step would change nothing, so it is taken out. The failing undo
    // also shows that history_start dropped the steps recorded earlier in this test.
    EXPECT_FALSE(history_undo(&h, &to));
}

// A clip of frames whose pixel (x, y) of frame f is (f, x, y).
struct Frames {
    int32_t w, h;
    std::vector<std::vector<YcPixel>> pictures;
    std::vector<int32_t> asked;
};
// The frame source handed to tested_pixel. Null stands for a frame that cannot be had: another
// picture size, a number outside the clip, or the damaged one. The pointer leads into the Frames
// object, which must outlive its use.
const YcPixel* fetch(void* context, int32_t frame, int32_t w, int32_t h) {
    Frames* f = static_cast<Frames*>(context);
    f->asked.push_back(frame);
    if (w != f->w || h != f->h || frame < 0 || frame >= int32_t(f->pictures.size()) ||
        frame == 13)
        return nullptr;   // frame 13 is damaged
    return f->pictures[size_t(frame)].data();
}

TEST(TuningTestedPixel, TheMaskTestsTheMappedSourcePixel) {
    Frames f{ 640, 360, {}, {} };
    for (int16_t n = 0; n < 30; ++n) {
        std::vector<YcPixel> p(size_t(640) * 360);
        for (int32_t y = 0; y < 360; ++y)
            for (int32_t x = 0; x < 640; ++x)
                p[size_t(y) * 640 + size_t(x)] = YcPixel{ n, int16_t(x), int16_t(y) };
        f.pictures.push_back(p);
    }
    const FrameFetch frames{ fetch, &f };
    const int32_t stride = 648;
    // No frame of the clip holds -1, so a result of -1 shows that the pixel came from the drawn
    // picture and not from a fetched frame. The rows are 8 pixels longer than the picture.
    std::vector<YcPixel> drawn(size_t(stride) * 360, YcPixel{ -1, -1, -1 });
    const CopySettings s = ranges(0, 9, 20, 29);   // 10 source frames over 10 destination frames
    struct Case {
        const char* what;
        int32_t frame;
        bool source_shown, preview;
        int32_t px, py;
        bool got;
        YcPixel expect;
    };
    // In the first case frame 25 is 5 into the destination range, so source frame 5 is tested, and
    // (310, 205) is 10 and 5 into the destination, so area pixel (110, 55). Outside the
    // destination, or with the source frame already on screen, the drawn pixel counts. With the
    // preview on, a source frame's pixel is read from the clip instead of the drawn picture.
    const Case cases[] = {
        { "destination, inside: the source frame's area", 25, false, false, 310, 205, true,
          { 5, 110, 55 } },
        { "destination, outside: as drawn", 25, false, false, 10, 10, true, { -1, -1, -1 } },
        { "source frame, preview: its own pixel", 3, false, true, 150, 100, true,
          { 3, 150, 100 } },
        { "source frame, no preview: as drawn", 3, false, false, 150, 100, true,
          { -1, -1, -1 } },
        { "the source frame shown: as drawn", 25, true, false, 310, 205, true, { -1, -1, -1 } },
        { "outside the picture", 25, false, false, 640, 0, false, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ShownPicture shown{ drawn.data(), 640, 360, stride, c.frame, c.source_shown,
                                  c.preview };
        // Zeroed because the case outside the picture expects zeros: tested_pixel must leave the
        // pixel alone when it returns false.
        YcPixel p{ 0, 0, 0 };
        ASSERT_EQ(c.got, tested_pixel(s, shown, frames, c.px, c.py, &p));
        EXPECT_EQ(c.expect.y, p.y);
        EXPECT_EQ(c.expect.cb, p.cb);
        EXPECT_EQ(c.expect.cr, p.cr);
    }
    // A source frame that cannot be read gives no pixel.
    CopySettings damaged = s;
    // With a source range of a single frame, destination frame 25 can map to nothing but the
    // damaged frame 13.
    damaged.src_start = damaged.src_end = 13;
    const ShownPicture shown{ drawn.data(), 640, 360, stride, 25, false, false };
    YcPixel p;
    EXPECT_FALSE(tested_pixel(damaged, shown, frames, 310, 205, &p));
    // Without a drawn picture there is no pixel either, even at (1, 1), which lies outside the
    // destination and needs no source frame.
    EXPECT_FALSE(tested_pixel(s, ShownPicture{ nullptr, 640, 360, stride, 25, false, false },
                              frames, 1, 1, &p));
}

TEST(TuningTestedPixel, TheClipsOwnLevels) {
    // Pixels hold 16 steps to each 8-bit level, with chroma signed around 0. For 10 bits the value
    // is divided by 4 and chroma moved up by 512: 16 * 235 + 4 = 3764 gives 941, and -16 * 112 =
    // -1792 gives -448 + 512 = 64. The last case leaves the range on each channel and is held to 0
    // and 1023.
    struct { YcPixel p; int32_t depth, y, cb, cr; } cases[] = {
        { { 16 * 235, 0, 0 }, 8, 235, 128, 128 },
        { { 16 * 235, 0, 0 }, 10, 940, 512, 512 },
        { { 16 * 235 + 4, -16 * 112, 16 * 112 }, 10, 941, 64, 960 },
        { { 16 * 235 + 1, 1, -1 }, 12, 3761, 2049, 2047 },
        { { -40, -16 * 200, 16 * 200 }, 10, 0, 0, 1023 },
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.depth);
        const ClipLevels l = clip_levels(c.p, c.depth);
        EXPECT_EQ(c.y, l.y);
        EXPECT_EQ(c.cb, l.cb);
        EXPECT_EQ(c.cr, l.cr);
    }
}

TEST(TuningTestedPixel, PickedLevelsAreTheSettingsWindowsLevels) {
    const CopySettings s = ranges(0, 9, 20, 29);
    // Levels are rounded down, below zero too: luma 16 * 16 + 15 gives 16, and a cb of -1 gives -1
    // + 128 = 127, where dropping the fraction would give 128. Results outside a byte are held: a
    // cr of 16 * 127 + 16 would be 256 and becomes 255.
    struct { YcPixel p; int32_t y, cb, cr; } cases[] = {
        { { 16 * 235, 0, 0 }, 235, 128, 128 },
        { { 16 * 16 + 15, -16 * 128, 16 * 127 + 15 }, 16, 0, 255 },
        { { -1, -1, -16 * 200 }, 0, 127, 0 },
        { { 16 * 300, 16 * 200, 16 * 127 + 16 }, 255, 255, 255 },
    };
    for (auto c : cases) {
        const CopySettings t = picked_colour(s, c.p);
        EXPECT_EQ(c.y, t.y_value);
        EXPECT_EQ(c.cb, t.cb_value);
        EXPECT_EQ(c.cr, t.cr_value);
        // Picking a colour sets the values and keeps the range that was set around them.
        EXPECT_EQ(s.y_range, t.y_range);
    }
}

TEST(TuningPlayback, RatesTimecodesAndTheFrameDue) {
    // A missing rate, one of zero or one that is no number falls back to 25:1, so that the times
    // worked out from it never divide by zero.
    struct { const char* tags; int32_t num, den; } rates[] = {
        { " F30000:1001 Ip A1:1", 30000, 1001 }, { " F25:1", 25, 1 }, { "", 25, 1 },
        { " F0:1", 25, 1 }, { " Fx:1", 25, 1 }, { " A1:1 F24:1", 24, 1 },
    };
    for (auto r : rates) {
        SCOPED_TRACE(r.tags);
        const FrameRate got = rate_of_tags(r.tags);
        EXPECT_EQ(r.num, got.num);
        EXPECT_EQ(r.den, got.den);
    }
    EXPECT_EQ("0:00:00.000", timecode(0, FrameRate{ 25, 1 }));
    EXPECT_EQ("0:00:01.200", timecode(30, FrameRate{ 25, 1 }));
    // 108000 * 1001 / 30000 = 3603.6 seconds, 3.6 more than at a plain 30 frames a second.
    EXPECT_EQ("1:00:03.600", timecode(108000, FrameRate{ 30000, 1001 }));
    // At 25 frames a second, 0.5 s is 12.5 frames and shows frame 12. Looping over 20 to 29, a
    // start at 20 and 1 s lead to 45, which is 25 past the start and wraps to 20 + 5 = 25. The
    // reversed range runs the same way: 25 + 10 = 35 wraps to 25. A start before the range plays
    // on from there: 5 + 5 = 10.
    struct {
        const char* what;
        int32_t from;
        double seconds;
        int32_t first, last;
        bool loop;
        int32_t expect;
        bool ended;
    } plays[] = {
        { "on time", 0, 0.5, 0, 99, false, 12, false },
        { "late: frames dropped", 0, 2.01, 0, 99, false, 50, false },
        { "stops at the last", 90, 1, 0, 99, false, 99, true },
        { "loops in the range", 20, 1.0, 20, 29, true, 25, false },
        { "loops round", 20, 2.0, 20, 29, true, 20, false },
        { "reversed range", 25, 0.4, 29, 20, true, 25, false },
        { "outside the range, no loop", 5, 0.2, 20, 29, true, 10, false },
    };
    for (auto p : plays) {
        SCOPED_TRACE(p.what);
        // Set to the opposite of what is expected, so playback_frame must write the flag in both
        // cases, not just when playback ends.
        bool ended = !p.ended;
        EXPECT_EQ(p.expect, playback_frame(p.from, p.seconds, FrameRate{ 25, 1 }, p.first,
                                           p.last, p.loop, &ended));
        EXPECT_EQ(p.ended, ended);
    }
}

TEST(TuningLayout, ALineThatComesBackAsItWent) {
    // A negative position must survive, and 0.25 is exact in binary, so the zoom can be compared
    // for equality after its way through text.
    const TuningLayout kept{ -8, 20, 968, 635, true, 0.25 };
    TuningLayout back{};
    ASSERT_TRUE(parse_layout(format_layout(kept), &back));
    EXPECT_EQ(-8, back.left);
    EXPECT_EQ(635, back.height);
    EXPECT_TRUE(back.maximized);
    EXPECT_EQ(0.25, back.zoom);
    // In turn: nothing, too few numbers, something after the last one, a width of 0, a maximized
    // flag that is neither 0 nor 1, a zoom above the limit of 16, and a word in place of a number.
    for (const char* bad : { "", "1 2 3", "0 0 968 635 0 0 extra\n", "0 0 0 635 0 0\n",
                             "0 0 968 635 2 0\n", "0 0 968 635 0 32\n", "x 0 968 635 0 0\n" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_layout(bad, &back));
    }
}

}  // namespace
