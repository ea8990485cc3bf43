/*
 * Keeps the label's text, background and blink colours in members and pushes them into the widget
 * palette through ApplyPalette after each change. Blinking runs on a widget timer: text blinking
 * saves the text and alternates it with an empty string, and background blinking switches the
 * Window colour between the blink colour and the normal background.
 */
#include "app/CLabel.h"

#include <QPalette>
#include <QTimerEvent>

const QColor CLabel::kRed(255, 0, 0);
const QColor CLabel::kDarkGrey(80, 80, 80);
const QColor CLabel::kLightGrey(240, 240, 240);
const QColor CLabel::kBlack(0, 0, 0);
const QColor CLabel::kOlive(180, 180, 0);

CLabel::CLabel(QWidget* parent) : QLabel(parent)
{
    m_textColour = palette().color(QPalette::WindowText);
    m_background = palette().color(QPalette::Button);
    m_blinkColour = m_background;
    setAutoFillBackground(true);
    ApplyPalette();
}

CLabel::~CLabel()
{
    if (m_blinkTimer != 0)
        killTimer(m_blinkTimer);
}

void CLabel::SetTextColour(const QColor& colour)
{
    m_textColour = colour;
    ApplyPalette();
}

void CLabel::SetBackgroundColour(const QColor& colour)
{
    m_background = colour;
    ApplyPalette();
}

void CLabel::SetBlinkColour(const QColor& colour)
{
    m_blinkColour = colour;
    ApplyPalette();
}

QColor CLabel::ShownBackground() const
{
    // Phase 0 shows the blink colour, so a background blink switches to the blink colour as soon
    // as it starts.
    return (m_blinkMode == kBlinkBackground && m_blinkPhase == 0) ? m_blinkColour : m_background;
}

void CLabel::ApplyPalette()
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, m_textColour);
    colours.setColor(QPalette::Window, ShownBackground());
    setPalette(colours);
}

void CLabel::SetFontHeight()
{
    QFont shown = font();
    shown.setPixelSize(14);
    setFont(shown);
    repaint();
}

void CLabel::SetFontBold(bool bold)
{
    QFont shown = font();
    shown.setBold(bold);
    setFont(shown);
}

void CLabel::SetBlink(int mode, int periodMs)
{
    if (m_blinkTimer != 0) {
        killTimer(m_blinkTimer);
        m_blinkTimer = 0;
    }
    // Restores the saved text before a new mode starts; without this, stopping during the empty
    // phase would leave the label blank.
    if (m_blinkMode == kBlinkText)
        setText(m_savedText);
    m_blinkMode = (mode == kBlinkText || mode == kBlinkBackground) ? mode : kBlinkNone;
    m_blinkPhase = 0;
    // The text is saved after the restore, so restarting a text blink saves the real text and not
    // the empty phase.
    if (m_blinkMode == kBlinkText)
        m_savedText = text();
    if (m_blinkMode != kBlinkNone)
        m_blinkTimer = startTimer(periodMs);
    ApplyPalette();
}

void CLabel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_blinkTimer) {
        QLabel::timerEvent(event);
        return;
    }
    m_blinkPhase = m_blinkPhase ? 0 : 1;
    if (m_blinkMode == kBlinkText)
        setText(m_blinkPhase ? QString() : m_savedText);
    else if (m_blinkMode == kBlinkBackground)
        ApplyPalette();
}
