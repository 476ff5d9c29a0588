/*
 * Computes where a panel's plotting area and legend go, and supplies the tick text, font and band
 * outline that panels are drawn with. The layout works leftwards from the right rim, so longer
 * legend texts narrow the plotting area while the legend stays at the rim.
 */
#include "experiment/output/PlotFrame.h"

#include <QFontMetricsF>

namespace PlotFrame {

QString Label(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QFont PlainFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

QPolygonF Band(const std::vector<QPointF>& upper, const std::vector<QPointF>& lower)
{
    QPolygonF polygon;
    for (const QPointF& point : upper)
        polygon << point;
    // Walking the lower line backwards keeps the outline from crossing itself: upper a, b and
    // lower c, d give a, b, d, c.
    for (auto point = lower.rbegin(); point != lower.rend(); ++point)
        polygon << *point;
    return polygon;
}

}  // namespace PlotFrame

using namespace PlotFrame;

PanelLayout LayOutPanel(const QStringList& legendTexts, bool rightAxis)
{
    PanelLayout layout;
    layout.Font = PlainFont();
    const QFontMetricsF metrics(layout.Font);
    double widest = 0.0;
    for (const QString& text : legendTexts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    // A pixel to spare against rounding where the text is drawn.
    widest = std::ceil(widest) + 2.0;
    // A widest text of 132 makes the box 200 wide, starting at 780; the area then ends at 766, or
    // at 696 with a right axis.
    const double boxWidth = 3 * LegendPadding + SwatchWidth + widest + LegendPadding;
    const double boxLeft = Width - RightRim - boxWidth;
    const double areaRight = boxLeft - LegendGap - (rightAxis ? RightAxisRoom : 0);
    layout.Area = QRectF(LeftRim, TopRim, areaRight - LeftRim, Height - TopRim - BottomRim);
    layout.Box = QRectF(boxLeft, TopRim, boxWidth,
                        LegendRow * static_cast<double>(legendTexts.size()) + LegendPadding);
    for (qsizetype row = 0; row < legendTexts.size(); ++row)
        layout.Texts.emplace_back(boxLeft + 2 * LegendPadding + SwatchWidth,
                                  TopRim + LegendPadding / 2 + static_cast<double>(row) * LegendRow,
                                  widest, LegendRow);
    return layout;
}
