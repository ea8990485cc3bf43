#pragma once
// A static text with its own text colour, background, font and blink (the
// sensor-model label of the main window).
//
// Blink modes: 0 none, 1 the text blinks (shown, then empty), 2 the
// background alternates with the blink colour. A click does nothing: the
// label never opens its text as a file or program.

#include <QColor>
#include <QLabel>
#include <QString>

class CLabel : public QLabel {
    Q_OBJECT

public:
    enum BlinkMode { kBlinkNone = 0, kBlinkText = 1, kBlinkBackground = 2 };
    static constexpr int kDefaultBlinkMs = 500;

    // The colours the owner picks from.
    static const QColor kRed, kDarkGrey, kLightGrey, kBlack, kOlive;

    explicit CLabel(QWidget* parent = nullptr);
    ~CLabel() override;

    void SetTextColour(const QColor& colour);
    void SetBackgroundColour(const QColor& colour);
    void SetBlinkColour(const QColor& colour);
    QColor TextColour() const { return m_textColour; }
    QColor BackgroundColour() const { return m_background; }

    // A 14-pixel character height, redrawn at once.
    void SetFontHeight();
    void SetFontBold(bool bold);

    // Starts (mode 1 or 2) or stops (mode 0) blinking; stopping shows the
    // text and the normal background again.
    void SetBlink(int mode, int periodMs = kDefaultBlinkMs);
    int BlinkMode() const { return m_blinkMode; }
    // The colour the background shows now.
    QColor ShownBackground() const;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void ApplyPalette();

    QColor m_textColour;
    QColor m_background;
    QColor m_blinkColour;
    QString m_savedText;
    int m_blinkMode = kBlinkNone;
    int m_blinkPhase = 0;
    int m_blinkTimer = 0;
};
