#pragma once
// The link-state lamp: one of five drawn lamps, stretched over the control,
// optionally blinking every 500 ms (the lamp goes dark in the off phase).
//
//   state 0 grey, 1 yellow, 2 green, 3 blue, 4 red

#include <QColor>
#include <QWidget>

class C3DLed : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStateCount = 5;
    static constexpr int kBlinkPeriodMs = 500;

    explicit C3DLed(QWidget* parent = nullptr);
    ~C3DLed() override;

    // Prepares the five lamps (the drawn form of the state bitmaps).
    void LoadStateBitmaps();

    // The owner sets the state and redraws; a blinking lamp is then
    // restarted with SetBlink. States outside 0..4 draw as state 0.
    void SetState(int state);
    int State() const { return m_state; }
    void SetBlinkOn(bool on) { m_blinkOn = on; }
    bool BlinkOn() const { return m_blinkOn; }
    // Restarts the blink timer for a lit state when blinking is on; state 0
    // never blinks.
    void SetBlink();
    bool BlinkRunning() const { return m_blinkTimer != 0; }
    bool BlinkPhase() const { return m_blinkPhase; }

    static QColor LampColour(int state);
    // What the lamp shows now: its colour, or dark in the blink's off phase.
    QColor ShownColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void StopBlink();

    int m_state = 0;
    bool m_loaded = false;
    bool m_blinkPhase = false;
    bool m_blinkOn = false;
    int m_blinkTimer = 0;
};
