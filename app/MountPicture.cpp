/*
 * Draws a small side view of a sensor on its mount plate for an integer picture code, with a
 * caption under it. SetPicture stores the code and asks for a repaint only when it changes.
 * paintEvent derives every size from the widget's current rectangle, so the drawing scales with
 * the widget. A code other than the four mount kinds draws and captions the plain mount.
 */
#include "app/MountPicture.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QColor kPlate(110, 110, 120);
const QColor kSensor(230, 160, 40);
const QColor kCollarColour(70, 110, 170);
const QColor kRingColour(30, 30, 30);

} // namespace

MountPicture::MountPicture(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(120, 110);
    // paintEvent fills its whole rectangle with the palette's base colour itself, so Qt need not
    // clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MountPicture::SetPicture(int picture)
{
    if (picture == m_picture)
        return;
    m_picture = picture;
    update();
}

QString MountPicture::Caption(int picture)
{
    switch (picture) {
    case kCollar:
        return "Collar";
    case kInsulatingRing:
        return "Insulating Ring";
    case kCollarAndRing:
        return "Collar + Ring";
    case kInversionRings:
        return "Inversion Rings";
    // kPlain and any unknown code land here.
    default:
        return "No Collar";
    }
}

QSize MountPicture::sizeHint() const { return {140, 130}; }

// The plate across the top (the bottom for inversion rings, where the sensor
// stands on it), the sensor body with its window, and the parts between.
void MountPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());
    painter.setPen(QPen(palette().text().color(), 1));

    // The caption gets a strip one text line plus 4 pixels high at the bottom, and the drawing
    // area is the rest, inset 6 pixels on each side.
    const int captionHeight = fontMetrics().height() + 4;
    const QRectF area = QRectF(rect()).adjusted(6, 6, -6, -6 - captionHeight);
    const double cx = area.center().x();
    const double bodyWidth = area.width() * 0.3;
    const bool inverted = m_picture == kInversionRings;
    const bool collar = m_picture == kCollar || m_picture == kCollarAndRing;
    // Inversion rings set ring here and stack one more ring at 121, so that picture shows two
    // rings and no collar.
    const bool ring = m_picture == kInsulatingRing || m_picture == kCollarAndRing || inverted;

    const double plateHeight = area.height() * 0.1;
    const double plateY = inverted ? area.bottom() - plateHeight : area.top();
    painter.setBrush(kPlate);
    painter.drawRect(QRectF(area.left(), plateY, area.width(), plateHeight));

    // Parts stacked away from the plate: collar, then ring, then the body.
    const double direction = inverted ? -1.0 : 1.0;
    // edge is the side of the stack facing away from the plate. Each stacked part starts there and
    // moves it by its own height, downward normally and upward when inverted.
    double edge = inverted ? plateY : plateY + plateHeight;
    auto stack = [&](double height, double width, const QColor& colour) {
        const double top = inverted ? edge - height : edge;
        painter.setBrush(colour);
        painter.drawRect(QRectF(cx - width / 2, top, width, height));
        edge += direction * height;
    };
    if (collar)
        stack(area.height() * 0.18, bodyWidth * 1.5, kCollarColour);
    if (ring)
        stack(area.height() * 0.06, bodyWidth * 1.3, kRingColour);
    if (inverted)
        stack(area.height() * 0.06, bodyWidth * 1.3, kRingColour);

    // The body fills whatever length is left to the far side of the area: in an area 100 high, a
    // plate of 10, a collar of 18 and a ring of 6 leave a body 66 long.
    const double bodyLength = std::abs((inverted ? area.top() : area.bottom()) - edge);
    const double bodyTop = inverted ? edge - bodyLength : edge;
    painter.setBrush(kSensor);
    painter.drawRoundedRect(QRectF(cx - bodyWidth / 2, bodyTop, bodyWidth, bodyLength), 4, 4);
    // The window at the far end of the body.
    const double windowY = inverted ? bodyTop : bodyTop + bodyLength - 8;
    painter.setBrush(QColor(120, 200, 230));
    // The window is 8 pixels high and inset 3 pixels from each side of the body.
    painter.drawRect(QRectF(cx - bodyWidth / 2 + 3, windowY, bodyWidth - 6, 8));

    painter.drawText(QRectF(rect().left(), rect().bottom() - captionHeight, rect().width(), captionHeight),
                     Qt::AlignCenter, Caption(m_picture));
}
