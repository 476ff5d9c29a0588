/*
 * Drawing marks the 32-pixel tiles it touches, and these tests follow the marks from the tile set
 * to the screen. The first tests fill the tile set directly and compare the runs it hands out; the
 * next lets a canvas do the marking. The last ones show a real window, draw through its canvas and
 * check both the regions repainted and the pixels on screen. Those need the event loop to run
 * between drawing and checking, hence the waits.
 */
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <tuple>
#include <vector>

#include "SignLimit.h"
#include "window/PictureWidget.h"

namespace {

using DrawnArea = std::tuple<int, int, int, int>;  // left, top, right, bottom (exclusive)
using TileRun = std::tuple<int, int, int, int>;   // left, top, width, height

// Keeps the runs in the order handed out, which the comparisons depend on. Taking also empties the
// tiles, so a second call yields nothing.
std::vector<TileRun> Taken(DirtyTiles& tiles)
{
    std::vector<TileRun> runs;
    tiles.Take([&](int x, int y, int w, int h) { runs.emplace_back(x, y, w, h); });
    return runs;
}

TEST(DirtyTilesTest, HandsOutTheTilesTouchedAsRunsCutToTheSurface)
{
    struct Case {
        const char* name;
        std::vector<DrawnArea> drawn;
        std::vector<TileRun> runs;
    };
    // Columns 30 to 33 touch tiles 0 and 1, giving one run 64 wide; tiles one above the other stay
    // separate runs. At the far corner 402 / 32 = 12, so the run starts at 384 and is cut to 404 -
    // 384 = 20.
    const std::vector<Case> cases = {
        {"one square", {{0, 0, 4, 4}}, {{0, 0, 32, 32}}},
        {"across a tile border", {{30, 0, 34, 4}}, {{0, 0, 64, 32}}},
        {"down across a border", {{0, 31, 4, 35}}, {{0, 0, 32, 32}, {0, 32, 32, 32}}},
        {"at the far corner", {{402, 400, 404, 404}}, {{384, 384, 20, 20}}},
        {"apart in one row", {{0, 0, 4, 4}, {100, 0, 104, 4}}, {{0, 0, 32, 32}, {96, 0, 32, 32}}},
        {"neighbours merge", {{33, 40, 37, 44}, {0, 40, 4, 44}}, {{0, 32, 64, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirtyTiles tiles;
        tiles.Resize(404, 404);
        EXPECT_TRUE(tiles.Empty());
        for (const auto& [left, top, right, bottom] : c.drawn)
            tiles.Add(left, top, right, bottom);
        EXPECT_FALSE(tiles.Empty());
        EXPECT_EQ(Taken(tiles), c.runs);
        EXPECT_TRUE(tiles.Empty());
        EXPECT_TRUE(Taken(tiles).empty());
    }
}

TEST(DirtyTilesTest, AllOfTheSurfaceComesAsWholeRows)
{
    DirtyTiles tiles;
    tiles.Resize(70, 40);
    tiles.AddAll();
    EXPECT_EQ(Taken(tiles), (std::vector<TileRun>{{0, 0, 70, 32}, {0, 32, 70, 8}}));
}

TEST(DirtyTilesTest, TheCanvasMarksOnlyWhatItDraws)
{
    std::vector<std::uint32_t> pixels(64 * 64);
    PixelCanvas canvas(pixels.data(), 64, 64, 64);
    DirtyTiles tiles;
    tiles.Resize(64, 64);
    canvas.Track(&tiles);
    // What remains is columns 60 to 63 of rows 0 and 1, all inside the tile at 32, 0.
    canvas.Rectangle(60, -3, 70, 2);   // cut at the top and right
    canvas.Rectangle(-9, 10, -1, 20);  // wholly outside: nothing drawn, nothing marked
    EXPECT_EQ(Taken(tiles), (std::vector<TileRun>{{32, 0, 32, 32}}));
    canvas.Track(nullptr);
    canvas.Rectangle(0, 0, 4, 4);
    EXPECT_TRUE(tiles.Empty());
}

// A picture that notes which parts of it are repainted.
class WatchedPicture : public PictureWidget {
public:
    using PictureWidget::PictureWidget;
    QRegion Repainted;
    int Paints = 0;

protected:
    // Regions add up over paints until the test clears them.
    void paintEvent(QPaintEvent* event) override
    {
        Repainted += event->region();
        ++Paints;
        PictureWidget::paintEvent(event);
    }
};

// The mask drops alpha, so opaque black compares equal to 0.
QRgb OnScreen(const QWidget& widget, int x, int y)
{
    const QImage shot = widget.screen()->grabWindow(widget.winId()).toImage();
    return shot.pixel(x, y) & 0xFFFFFFu;
}

TEST(PictureWidgetTest, RepaintsOnlyWhatWasDrawnAndTheScreenFollows)
{
    WatchedPicture picture;
    picture.resize(404, 404);
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));

    PixelCanvas& canvas = picture.Canvas();
    canvas.SetBrushColor(BgrBlack);
    canvas.SetPenColor(BgrBlack);
    canvas.Rectangle(0, 0, 404, 404);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(picture, 403, 403) == 0u; }, SignLimit));

    // Lets late repaints of the full picture arrive before the record is cleared; they would break
    // the bounds check below.
    QTest::qWait(50);
    picture.Repainted = QRegion();
    const int paints = picture.Paints;
    PixelCanvas& again = picture.Canvas();
    again.SetBrushColor(BgrWhite);
    again.SetPenColor(BgrWhite);
    again.Rectangle(200, 200, 204, 204);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(picture, 201, 201) == 0xFFFFFFu; }, SignLimit));
    EXPECT_GT(picture.Paints, paints);
    EXPECT_TRUE(picture.Repainted.contains(QRect(200, 200, 4, 4)));
    // 200 / 32 = 6, so the square lies in the tile starting at 192; a full repaint would fail
    // here.
    EXPECT_TRUE(QRect(192, 192, 32, 32).contains(picture.Repainted.boundingRect()));
    // Inside the repainted tile but outside the square: the earlier black must survive.
    EXPECT_EQ(OnScreen(picture, 199, 199), 0u);

    // Taking the canvas without drawing repaints nothing.
    QTest::qWait(50);
    const int quiet = picture.Paints;
    picture.Canvas();
    QTest::qWait(50);
    EXPECT_EQ(picture.Paints, quiet);
}

}  // namespace
