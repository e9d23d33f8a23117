// Pictures fitted onto a label's printed area as print-scaling asks.
#include <gtest/gtest.h>

#include "filters/picture_fit.h"
#include "labels/label_image.h"

namespace {

using app::Scaling;

// A 24 x 50 mm label: 320 dots across, 708 - 2 x 14 = 680 along.
constexpr int kLength = 708;
constexpr int kMargin = 14;

const labels::TapeGeometry& Tape24() { return *labels::FindTape(24); }

TEST(PictureFit, SizesByScaling) {
    struct Case {
        int width, height;
        Scaling scaling;
        int wantWidth, wantHeight;  // along the feed, across the tape
    };
    const Case cases[] = {
        // Taller than the label once turned: shrunk until it is as long as the printed area.
        {340, 850, Scaling::Auto, 680, 272},
        {340, 850, Scaling::Fit, 680, 272},
        {850, 340, Scaling::Auto, 680, 272},
        // Wider than the tape prints, short enough: shrunk across.
        {500, 400, Scaling::Auto, 400, 320},
        // Smaller than the printed area: dot for dot, unless fit or fill.
        {100, 50, Scaling::Auto, 100, 50},
        {100, 50, Scaling::None, 100, 50},
        {100, 50, Scaling::Fit, 640, 320},
        {100, 50, Scaling::Fill, 680, 320},
        // Too large and none: cropped to the printed area.
        {2000, 300, Scaling::None, 680, 300},
        {340, 850, Scaling::None, 680, 320},
        {340, 850, Scaling::Fill, 680, 320},
    };
    for (const Case& c : cases) {
        const labels::GreyImage fitted =
            app::FitPicture(labels::GreyImage(c.width, c.height), Tape24(), kLength, kMargin, c.scaling);
        EXPECT_EQ(fitted.width, c.wantWidth) << c.width << " x " << c.height << " scaling " << int(c.scaling);
        EXPECT_EQ(fitted.height, c.wantHeight)
            << c.width << " x " << c.height << " scaling " << int(c.scaling);
    }
}

TEST(PictureFit, ThePrintedAreaStaysDotForDotAndNoneCropsTheMiddle) {
    // One dot a column, along the printed area's length once turned.
    labels::GreyImage area(320, 680);
    for (int y = 0; y < 680; y += 2) area.At(y % 320, y) = 0;
    const labels::GreyImage fitted = app::FitPicture(area, Tape24(), kLength, kMargin, Scaling::Auto);
    const labels::GreyImage turned = labels::RotateClockwise(area);
    ASSERT_EQ(fitted.width, turned.width);
    EXPECT_EQ(fitted.pixels, turned.pixels);

    // 1000 dots along: none keeps dots 160 to 839, unscaled.
    labels::GreyImage wide(1000, 100);
    wide.At(159, 50) = 0;
    wide.At(160, 50) = 0;
    wide.At(839, 10) = 0;
    wide.At(840, 10) = 0;
    const labels::GreyImage cropped = app::FitPicture(wide, Tape24(), kLength, kMargin, Scaling::None);
    ASSERT_EQ(cropped.width, 680);
    int black = 0;
    for (std::uint8_t p : cropped.pixels) black += p == 0;
    EXPECT_EQ(black, 2);
    EXPECT_EQ(cropped.At(0, 50), 0);
    EXPECT_EQ(cropped.At(679, 10), 0);
}

}  // namespace
