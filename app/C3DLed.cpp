/*
 * Draws the link-state lamp as a shaded circle in the colour of its state. Blinking runs on a
 * widget timer that flips m_blinkPhase, and ShownColour darkens the lamp while that flag is set.
 * paintEvent draws nothing until LoadStateBitmaps has been called.
 */
#include "app/C3DLed.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTimerEvent>

C3DLed::C3DLed(QWidget* parent) : QWidget(parent) { setMinimumSize(12, 12); }

C3DLed::~C3DLed() { StopBlink(); }

void C3DLed::LoadStateBitmaps()
{
    m_loaded = true;
    update();
}

void C3DLed::SetState(int state)
{
    // The blink timer keeps running across a state change; in state 0 it still ticks, but
    // timerEvent and ShownColour both ignore it.
    m_state = (state >= 0 && state < kStateCount) ? state : 0;
    update();
}

QColor C3DLed::LampColour(int state)
{
    switch (state) {
    case 1:
        return QColor(255, 215, 0); // yellow
    case 2:
        return QColor(0, 200, 0); // green
    case 3:
        return QColor(0, 90, 255); // blue
    case 4:
        return QColor(230, 0, 0); // red
    default:
        return QColor(150, 150, 150); // grey
    }
}

QColor C3DLed::ShownColour() const
{
    const QColor lit = LampColour(m_state);
    return (m_blinkTimer != 0 && m_blinkPhase && m_state != 0) ? lit.darker(300) : lit;
}

void C3DLed::SetBlink()
{
    if (m_state == 0)
        return;
    // Stopping first means repeated calls never leave a second timer running, and the blink
    // restarts in the lit phase.
    StopBlink();
    if (m_blinkOn)
        m_blinkTimer = startTimer(kBlinkPeriodMs);
}

void C3DLed::StopBlink()
{
    if (m_blinkTimer != 0)
        killTimer(m_blinkTimer);
    m_blinkTimer = 0;
    m_blinkPhase = false;
}

void C3DLed::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_blinkTimer) {
        QWidget::timerEvent(event);
        return;
    }
    if (m_state != 0) {
        m_blinkPhase = !m_blinkPhase;
        update();
    }
}

void C3DLed::paintEvent(QPaintEvent*)
{
    if (!m_loaded)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A domed lamp: a highlight towards the top left, the rim darker.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor colour = ShownColour();
    // The highlight sits a fifth of the size up and left of the centre: on a 12×12 control the
    // area is 10 wide, so it moves 2 px each way and the radius is 6.25.
    QRadialGradient dome(area.center() - QPointF(area.width() / 5, area.height() / 5), area.width() / 1.6);
    dome.setColorAt(0.0, colour.lighter(170));
    dome.setColorAt(0.6, colour);
    dome.setColorAt(1.0, colour.darker(160));
    painter.setPen(QPen(colour.darker(220), 1));
    painter.setBrush(dome);
    painter.drawEllipse(area);
}
