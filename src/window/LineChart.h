#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <vector>

#include "window/PixelCanvas.h"
#include "window/RepaintPacer.h"

class LineChart;

// One primary scale of a chart: the data values at its two ends.
class ChartScale {
public:
    explicit ChartScale(LineChart& owner) : Owner(owner) {}

    double RangeLow() const { return Low; }
    double RangeHigh() const { return High; }
    // Each setting recomputes the chart's mapping and repaints the whole chart.
    void SetRangeLow(double value);
    void SetRangeHigh(double value);

private:
    LineChart& Owner;
    double Low = 0.0;
    double High = 1.0;
};

enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot, Clear };

enum class ChartElementKind { Move, Line };

// An element of the drawing list: a move sets the pen position, a line draws from the pen
// position to its point. Colour, pen style and width are those in force when it was added.
struct ChartElement {
    ChartElementKind Kind = ChartElementKind::Move;
    double X = 0.0;
    double Y = 0.0;
    BgrColor Color = BgrBlack;
    LineStyle PenStyle = LineStyle::Solid;
    int LineWidth = 1;
};

// A two-dimensional chart: a plotting area inside fixed rims, a horizontal scale below it and
// a vertical one at its left, a title above it, and an ordered drawing list that is rendered
// into an off-screen image of the plotting area and copied to the screen.
class LineChart : public QWidget {
    Q_OBJECT
public:
    explicit LineChart(QWidget* parent = nullptr);

    ChartScale XScale{*this};
    ChartScale YScale{*this};

    // Rims of the plotting area, in pixels from the left, right, top and bottom edges.
    static constexpr int LRim = 50;
    static constexpr int RRim = 20;
    static constexpr int TRim = 20;
    static constexpr int BRim = 40;
    static constexpr int TitleOffset = 16;

    void SetCaption(const QString& caption);
    const QString& Caption() const { return Title; }

    BgrColor DataColor() const { return CurrentColor; }
    void SetDataColor(BgrColor color) { CurrentColor = color; }
    LineStyle PenStyle() const { return CurrentPenStyle; }
    void SetPenStyle(LineStyle style) { CurrentPenStyle = style; }
    int LineWidth() const { return CurrentLineWidth; }
    void SetLineWidth(int width) { CurrentLineWidth = width; }

    // Empties the drawing list and blanks the off-screen plot; the screen keeps what it shows.
    void ClearDrawing();
    void MovePenTo(double x, double y);
    void DrawLineTo(double x, double y);
    // Brings the plot on screen up to date with the whole list, in one piece.
    void ShowDrawing();

    const std::vector<ChartElement>& Drawing() const { return Elements; }

    // The plotting area, frame included, in the chart's coordinates.
    QRect PlotRect() const;
    // Data to chart pixels, unrounded (may lie far outside the chart, or be NaN for an empty
    // range).
    QPointF MapToPixel(double x, double y) const;

    // Renders the list into the off-screen plot now; the screen is not touched.
    void RenderDrawing();
    const QImage& PlotImage() const { return Plot; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ChartScale;
    void ScaleChanged();
    void Append(ChartElementKind kind, double x, double y);
    void BlankPlot();
    void DrawFrame();
    void DrawLine(const ChartElement& element, QPoint start, QPoint end);
    void DrawScales(QPainter& painter) const;
    void DrawTitle(QPainter& painter) const;

    QString Title;
    QFont ScaleFont;
    QColor WindColor;
    QColor ChartColor = Qt::white;
    QColor ChartFrameColor = Qt::black;
    BgrColor CurrentColor = BgrBlack;
    LineStyle CurrentPenStyle = LineStyle::Solid;
    int CurrentLineWidth = 1;
    std::vector<ChartElement> Elements;
    QImage Plot;
    // The off-screen plot lags behind the list and must be rendered before it is shown.
    bool PlotStale = true;
    RepaintPacer Pacer{*this};
};

// Tahoma at the given pixel height where it is installed, else the system's sans serif.
QFont InterfaceFont(int pixelHeight);
